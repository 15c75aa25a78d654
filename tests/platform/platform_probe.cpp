// A small program the platform tests start: it records its arguments, writes through the
// file layer, or ends with a chosen status.
//   platform_probe args <file> <argument>...   writes each argument and a line end to <file>
//   platform_probe write <name> <count>        writes <count> blocks of 100 bytes to <name>,
//                                              then prints each write's result on stdout
//   platform_probe exit <status>               ends with <status>
//   platform_probe screen <file>               draws a test screen on the console, writes the
//                                              model's rows as UTF-8 to <file>, waits for a key
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/file_io.h"

namespace {

// Streamed lines that scroll, tabs, carriage returns, and a framed, coloured VIO window.
void draw_test_screen() {
    for (int i = 0; i < 30; ++i) std::printf("line %d\tcol 8\n", i);
    std::printf("progress 10%%\rprogress 99%%\n");
    const char top[] = "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xBB";
    const char side[] = "\xBA \xB1\xB2\xDB\x82 \xBA";
    const char bottom[] = "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xBC";
    vio_wrt_char_str_att(top, 8, 3, 60, 0x1E);
    vio_wrt_char_str_att(side, 8, 4, 60, 0x1F);
    vio_wrt_char_str_att(bottom, 8, 5, 60, 0x1E);
    std::printf("Press a key: ");
}

void write_model_rows(const char* name) {
    std::string text;
    for (int row = 0; row < kScreenRows; ++row) {
        std::string line;
        for (int column = 0; column < kScreenColumns; ++column)
            append_utf8(line, cp437_to_unicode(screen_char(row, column)));
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    }
    FILE* out = std::fopen(name, "w");
    if (out == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
}

}  // namespace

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
    if (argc == 3 && std::strcmp(argv[1], "screen") == 0) {
        console_start();
        draw_test_screen();
        write_model_rows(argv[2]);
        int key = read_key();
        console_restore();
        return key == 'q' ? 0 : 3;
    }
    return 2;
}
