// A child program for the launch tests: writes its argument vector one "[argument]" line each, after an
// "argc=N" line, to standard output or to the file named by QV_ARGV_OUT, and "stderr" to standard error.
// QV_ARGV_WAIT makes it wait for a signal; QV_ARGV_EXIT is its exit status.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    const char *outname = std::getenv("QV_ARGV_OUT");
    FILE *out = outname ? std::fopen(outname, "w") : stdout;
    if (!out) return 99;
    std::fprintf(out, "argc=%d\n", argc);
    for (int i = 0; i < argc; i++)
        std::fprintf(out, "[%s]\n", argv[i]);
    std::fflush(out);
    if (out != stdout) std::fclose(out);
    std::fputs("stderr\n", stderr);
    if (std::getenv("QV_ARGV_WAIT")) pause();
    const char *status = std::getenv("QV_ARGV_EXIT");
    return status ? std::atoi(status) : 0;
}
