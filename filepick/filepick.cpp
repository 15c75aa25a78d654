// filepick: lists the files of the working directory that match a mask and writes the one the
// user chooses, with CR LF, into a work file.
//
// Command line: filepick MASK [ARGUMENTS...] WORK_FILE, as the dialog starts it
// ("filepick *.* , , , , , , , filepick.$$$"); the arguments between the mask and the work file
// carry nothing. The mask matches names without regard to case, with '*' for any run of
// characters and '?' for one character; "*.*" matches every file, with or without a dot, as
// on the console this program stands in for. The caption comes from TITLE. The list is the
// field picker's window over the whole screen: arrows, PgUp, PgDn, Home and End move, Enter
// chooses, ESC confirmed by a second ESC cancels. A cancel, or a directory without a matching
// file, writes nothing, so the caller finds no work file.
//
// Exit status: 0 a name was written; 1 cancelled or nothing to choose; 2 usage or write error.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "dialog/field_picker.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/file_io.h"
#include "platform/standard_options.h"

namespace {

const char kDefaultCaption[] = "Select a File";

const char kUsage[] =
    "Usage: filepick MASK [ARGUMENT]... WORK_FILE\n"
    "Lists the files of the working directory that match MASK (* any run of characters, ? one\n"
    "character, case ignored; *.* every file) and writes the name chosen, with CR LF, into\n"
    "WORK_FILE.  ORDAXOS2 starts it for a ? answer to a file name question.\n"
    "  Up, Down, PgUp, PgDn, Home, End move; Enter chooses; Esc, then Esc again, cancels.\n"
    "  The caption is the TITLE environment entry.\n"
    "  --help     show this text and end\n"
    "  --version  show the version and end\n"
    "Exit status: 0 a name was written, 1 cancelled or no file matches, 2 a usage or write\n"
    "error.  See filepick(1).\n";

bool same_letter(char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
}

bool matches_mask(const char* mask, const char* name) {
    if (*mask == 0) return *name == 0;
    if (*mask == '*') {
        for (const char* rest = name;; ++rest) {
            if (matches_mask(mask + 1, rest)) return true;
            if (*rest == 0) return false;
        }
    }
    if (*name == 0) return false;
    if (*mask == '?' || same_letter(*mask, *name)) return matches_mask(mask + 1, name + 1);
    return false;
}

bool name_wanted(const std::string& mask, const std::string& name) {
    if (mask == "*.*" || mask == "*") return true;
    return matches_mask(mask.c_str(), name.c_str());
}

bool before_ignoring_case(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int x = std::toupper(static_cast<unsigned char>(a[i]));
        int y = std::toupper(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y;
    }
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

std::vector<std::string> matching_files(const std::string& mask) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(".", error)) {
        std::error_code kind_error;
        if (!entry.is_regular_file(kind_error)) continue;
        std::string name = entry.path().filename().string();
        if (name_wanted(mask, name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end(), before_ignoring_case);
    return names;
}

void clear_whole_screen() {
    const uint8_t blank[2] = {' ', 0x07};
    vio_scroll_up(0, 0, kScreenRows - 1, kScreenColumns - 1, kScreenRows + 1, blank);
    vio_set_cur_pos(0, 0);
}

}  // namespace

int main(int argc, char** argv) {
    // Keys are taken one byte at a time, so that input meant for the program that started us
    // (its replies after the keys) stays unread.
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    answer_help_or_version(argv, 1, argc, "filepick", kUsage);
    if (argc < 3) fatal(2, "usage: filepick MASK [ARGUMENTS...] WORK_FILE\n");
    std::string mask = argv[1];
    const char* work_file = argv[argc - 1];

    std::vector<std::string> names = matching_files(mask);
    if (names.empty()) fatal(1, "No files match %s\n", mask.c_str());

    std::vector<const char*> items;
    for (const std::string& name : names) items.push_back(name.c_str());
    const char* caption = std::getenv("TITLE");
    if (caption == nullptr || *caption == 0) caption = kDefaultCaption;

    console_start();
    int chosen = pick_from_list(items.data(), static_cast<int>(items.size()), kScreenColumns - 2,
                                0, 0, kScreenRows - 1, kScreenColumns - 1, caption, 0x07, 0x70,
                                0x0F, 0x02);
    clear_whole_screen();
    if (chosen < 0) end_program(1);

    std::string answer = names[static_cast<size_t>(chosen)] + "\r\n";
    int fd = platform_create_private(work_file);
    if (fd < 0) fatal_with_system_error(2, "filepick: cannot create %s: ", work_file);
    int64_t written = platform_write(fd, answer.data(), static_cast<int64_t>(answer.size()));
    platform_close(fd);
    if (written != static_cast<int64_t>(answer.size()))
        fatal_with_system_error(2, "filepick: cannot write %s: ", work_file);
    end_program(0);
}
