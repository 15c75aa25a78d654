// The help screens: a text file shown one page of 22 lines at a time.
//
// The file is looked for in the working directory first, so that a user's own help wins, then
// beside the program (a build tree), then in the installed share folder, which the build gives
// relative to the program's folder (ORDAX_HELP_FROM_PROGRAM, "../share/ordax" for the usual
// layout): an installed or unpacked tree shows its help from any directory.
// The file is read as text (CR LF counts as one line end) and shown 7-bit: every byte has its
// top bit cleared. A form feed starts a new page, and so does the 22nd line end of a page,
// which is replaced by the page prompt; after the prompt one line of standard input is read
// and dropped (it never goes to the pending replies).
#include "dialog/help_file.h"

#include <cstdio>
#include <string>

#include "platform/file_io.h"
#include "platform/local_files.h"
#include "platform/spawn.h"

namespace {

constexpr int kPageLines = 22;      // lines shown before the page prompt
constexpr int kReadChunk = 4096;    // bytes taken from the file per read
constexpr char kFormFeed = '\x0C';

int open_help_file(const char* name) {
    int file = open_local_file(name);
    if (file >= 0) return file;
    std::string program_folder = executable_directory();
    if (program_folder.empty()) return -1;
    for (std::string folder : {program_folder, program_folder + "/" + ORDAX_HELP_FROM_PROGRAM}) {
        file = platform_open_read((folder + "/" + name).c_str());
        if (file >= 0) return file;
    }
    return -1;
}

void wait_for_page_return() {
    std::fputs("\n\nPlease Press Return", stdout);
    std::fflush(stdout);
    char line[256];
    std::fgets(line, sizeof line, stdin);
}

}  // namespace

void show_help_file(const char* name) {
    int file = open_help_file(name);
    if (file < 0) {
        std::fprintf(stderr, "Help not available.\nIs the file: %s on your logged drive?\n", name);
        return;
    }
    int line = 1;
    bool after_cr = false;  // a CR of the file waits to see whether a line feed follows
    char chunk[kReadChunk];
    int64_t got;
    while ((got = platform_read(file, chunk, kReadChunk)) > 0) {
        for (int64_t i = 0; i < got; ++i) {
            if (after_cr && chunk[i] != '\n') std::putchar('\r');
            after_cr = chunk[i] == '\r';
            if (after_cr) continue;
            char c = static_cast<char>(chunk[i] & 0x7F);
            if (c == '\n') {
                if (line >= kPageLines) c = kFormFeed;
                ++line;
            }
            if (c == kFormFeed) {
                wait_for_page_return();
                line = 1;
            } else {
                std::putchar(c);
            }
        }
    }
    if (after_cr) std::putchar('\r');
    platform_close(file);
}
