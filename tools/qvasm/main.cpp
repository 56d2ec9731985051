// qvasm: reads assembler text (or, with -d, a chunk), reports the first error with its line (or byte), and
// prints the listing or writes the chunk, an applet, a packed applet or a linked executable.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/qvasm/appletwriter.h"
#include "tools/qvasm/asm.h"
#include "tools/qvasm/asmchunk.h"

namespace {

// What the command line asks for.
struct qvasmoptions {
    const char *input = nullptr;
    const char *chunk = nullptr;  // -o: the file to write
    bool checkonly = false;
    bool disassemble = false;           // -d: the input is a chunk
    const char *description = nullptr;  // -a: the applet description
    const char *format = nullptr;       // -f: chunk, qva, qvz or exe
    const char *player = nullptr;       // -p: the player to link
    std::vector<const char *> plugins;  // -l: plug-ins to link
    bool packplugins = false;           // -z: pack the linked applet and plug-ins
};

constexpr const char *USAGE =
    "usage: qvasm [-c] [-d] [-o OUT] [-a DESC] [-f chunk|qva|qvz|exe] [-p PLAYER] [-l PLUGIN]... [-z] FILE\n"
    "  reads the assembler text FILE (\"-\" for standard input) and prints its listing\n"
    "  -c         check only: print nothing unless there is an error\n"
    "  -d         FILE is a chunk: disassemble it (the listing assembles to the same chunk)\n"
    "  -o OUT     write the chunk (or the -f output) to OUT (\"-\" for standard output) instead of the "
    "listing\n"
    "  -a DESC    the applet description file (sections of the applet; see README.md); implies -f qva\n"
    "  -f FORMAT  what -o writes: chunk (default), qva (applet), qvz (packed applet), exe (linked "
    "executable)\n"
    "  -p PLAYER  the player executable that -f exe copies\n"
    "  -l PLUGIN  a plug-in file to link into the executable, named by its file name without extension\n"
    "  -z         pack what -f exe links: the applet and the plug-ins\n";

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
        } else if (std::strcmp(argv[i], "-a") == 0 && i + 1 < argc && !opt.description) {
            opt.description = argv[++i];
        } else if (std::strcmp(argv[i], "-f") == 0 && i + 1 < argc && !opt.format) {
            opt.format = argv[++i];
        } else if (std::strcmp(argv[i], "-p") == 0 && i + 1 < argc && !opt.player) {
            opt.player = argv[++i];
        } else if (std::strcmp(argv[i], "-l") == 0 && i + 1 < argc) {
            opt.plugins.push_back(argv[++i]);
        } else if (std::strcmp(argv[i], "-z") == 0) {
            opt.packplugins = true;
        } else if ((argv[i][0] != '-' || argv[i][1] == 0) && !opt.input) {
            opt.input = argv[i];
        } else {
            return false;
        }
    }
    if (!opt.format) opt.format = opt.description ? "qva" : "chunk";
    const std::string format = opt.format;
    if (format != "chunk" && format != "qva" && format != "qvz" && format != "exe") return false;
    if ((format == "exe") != (opt.player != nullptr)) return false;
    if ((!opt.plugins.empty() || opt.packplugins) && format != "exe") return false;
    if (format != "chunk" && !opt.chunk) return false;
    return opt.input != nullptr;
}

// The folder of a file name, for the files an applet description names.
std::string FolderOf(const char *name) {
    std::string s = name;
    size_t slash = s.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : s.substr(0, slash);
}

// The base name without its extension: a linked plug-in's name.
std::string PluginName(const char *path) {
    std::string s = path;
    size_t slash = s.rfind('/');
    if (slash != std::string::npos) s.erase(0, slash + 1);
    size_t dot = s.rfind('.');
    if (dot != std::string::npos && dot > 0) s.erase(dot);
    return s;
}

// The bytes the -f format asks for; 0, or the exit status after reporting.
int BuildOutput(const qvasmoptions &opt, const std::string &chunk, std::string &out) {
    const std::string format = opt.format;
    if (format == "chunk") {
        out = chunk;
        return 0;
    }
    std::string description;
    if (opt.description && !ReadAll(opt.description, description)) {
        std::fprintf(stderr, "qvasm: cannot read %s: %s\n", opt.description, std::strerror(errno));
        return 2;
    }
    qv::appletimage image;
    qv::asmerror err;
    if (qv::BuildApplet(description, chunk, opt.description ? FolderOf(opt.description) : ".", image, err) !=
        0) {
        std::fprintf(stderr, "%s:%d: %s\n", opt.description, err.line, err.message.c_str());
        return 1;
    }
    bool packed = format == "qvz" || (format == "exe" && opt.packplugins);
    std::string container = packed ? qv::PackedApplet(image) : qv::PlainApplet(image);
    if (format != "exe") {
        out = container;
        return 0;
    }
    std::string player;
    if (!ReadAll(opt.player, player)) {
        std::fprintf(stderr, "qvasm: cannot read %s: %s\n", opt.player, std::strerror(errno));
        return 2;
    }
    std::vector<qv::linkedplugin> plugins;
    for (const char *path : opt.plugins) {
        qv::linkedplugin p{PluginName(path), {}};
        if (!ReadAll(path, p.data)) {
            std::fprintf(stderr, "qvasm: cannot read %s: %s\n", path, std::strerror(errno));
            return 2;
        }
        plugins.push_back(std::move(p));
    }
    std::string message;
    char *real = realpath(opt.player, nullptr);
    std::string folder = real ? FolderOf(real) : std::string();
    std::free(real);
    if (!qv::LinkExecutable(player, container, plugins, opt.packplugins, out, message) ||
        !qv::RecordPlayerFolder(out, folder, message)) {
        std::fprintf(stderr, "qvasm: %s\n", message.c_str());
        return 1;
    }
    return 0;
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
        std::string bytes;
        if (int status = BuildOutput(opt, qv::WriteChunk(main), bytes)) return status;
        if (!WriteAll(opt.chunk, bytes)) {
            std::fprintf(stderr, "qvasm: cannot write %s: %s\n", opt.chunk, std::strerror(errno));
            return 2;
        }
        if (std::strcmp(opt.format, "exe") == 0 && std::strcmp(opt.chunk, "-") != 0) chmod(opt.chunk, 0755);
    } else if (!opt.checkonly) {
        std::fputs(qv::PrintAsm(main).c_str(), stdout);
    }
    return 0;
}
