// A small program the platform tests start: it records its arguments, writes through the
// file layer, or ends with a chosen status.
//   platform_probe args <file> <argument>...   writes each argument and a line end to <file>
//   platform_probe write <name> <count>        writes <count> blocks of 100 bytes to <name>,
//                                              then prints each write's result on stdout
//   platform_probe exit <status>               ends with <status>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file_io.h"

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "args") == 0) {
        FILE* out = std::fopen(argv[2], "w");
        if (out == nullptr) return 2;
        for (int i = 3; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
        std::fclose(out);
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "write") == 0) {
        int fd = platform_create(argv[2]);
        if (fd < 0) return 2;
        char block[100];
        std::memset(block, 'w', sizeof block);
        int count = std::atoi(argv[3]);
        for (int i = 0; i < count; ++i) {
            errno = 0;
            int64_t written = platform_write(fd, block, sizeof block);
            std::printf("%lld %s\n", static_cast<long long>(written), written == 100 ? "ok" : std::strerror(errno));
        }
        platform_close(fd);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "exit") == 0) return std::atoi(argv[2]);
    return 2;
}
