// qvasm: reads assembler text (or, with -d, a chunk), reports the first error with its line (or byte), and
// prints the listing or writes the chunk.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/qvasm/asm.h"
#include "tools/qvasm/asmchunk.h"

namespace {

// What the command line asks for; writers of applets will add their outputs here.
struct qvasmoptions {
    const char *input = nullptr;
    const char *chunk = nullptr;  // -o: the chunk file to write
    bool checkonly = false;
    bool disassemble = false;  // -d: the input is a chunk
};

constexpr const char *USAGE =
    "usage: qvasm [-c] [-d] [-o CHUNK] FILE\n"
    "  reads the assembler text FILE (\"-\" for standard input) and prints its listing\n"
    "  -c        check only: print nothing unless there is an error\n"
    "  -d        FILE is a chunk: disassemble it (the listing assembles to the same chunk)\n"
    "  -o CHUNK  write the assembled chunk to CHUNK (\"-\" for standard output) instead of the listing\n";

bool ReadAll(const char *name, std::string &text) {
    FILE *f = std::strcmp(name, "-") == 0 ? stdin : std::fopen(name, "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    const bool ok = !std::ferror(f);
    if (f != stdin) std::fclose(f);
    return ok;
}

bool WriteAll(const char *name, const std::string &bytes) {
    FILE *f = std::strcmp(name, "-") == 0 ? stdout : std::fopen(name, "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = (f == stdout ? std::fflush(f) : std::fclose(f)) == 0 && ok;
    return ok;
}

bool ParseOptions(int argc, char **argv, qvasmoptions &opt) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-c") == 0) {
            opt.checkonly = true;
        } else if (std::strcmp(argv[i], "-d") == 0) {
            opt.disassemble = true;
        } else if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc && !opt.chunk) {
            opt.chunk = argv[++i];
        } else if ((argv[i][0] != '-' || argv[i][1] == 0) && !opt.input) {
            opt.input = argv[i];
        } else {
            return false;
        }
    }
    return opt.input != nullptr;
}

}  // namespace

int main(int argc, char **argv) {
    qvasmoptions opt;
    if (!ParseOptions(argc, argv, opt)) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    std::string text;
    if (!ReadAll(opt.input, text)) {
        std::fprintf(stderr, "qvasm: cannot read %s: %s\n", opt.input, std::strerror(errno));
        return 2;
    }
    qv::asmfunction main;
    qv::asmerror err;
    if (opt.disassemble) {
        if (qv::ReadChunk(text, main, err) != 0) {
            std::fprintf(stderr, "%s: %s\n", opt.input, err.message.c_str());
            return 1;
        }
    } else if (qv::ParseAsm(text, main, err) != 0) {
        std::fprintf(stderr, "%s:%d: %s\n", opt.input, err.line, err.message.c_str());
        return 1;
    }
    if (opt.chunk) {
        if (!WriteAll(opt.chunk, qv::WriteChunk(main))) {
            std::fprintf(stderr, "qvasm: cannot write %s: %s\n", opt.chunk, std::strerror(errno));
            return 2;
        }
    } else if (!opt.checkonly) {
        std::fputs(qv::PrintAsm(main).c_str(), stdout);
    }
    return 0;
}
