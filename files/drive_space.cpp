// Free-space checks of work and output drives, the media prompts, and the final-pass decision.
//
// Every prompt here reads its own line from standard input (not through the reply reader):
// the user answers with a drive letter, or changes the disk and presses Return to try the same
// drive again; only the first character of the line counts. The prompts return only when the
// drive has room. Ctrl+C / Ctrl+Break end the program as the prompt says; when standard input
// has ended nobody can answer, so the run stops with a message instead of asking forever.
//
// Names normally carry their drive ("D:OUT.DAT"). A name without one lies on the current drive;
// when the user moves such a name to another drive, the drive is put in front of it.
#include "files/drive_space.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console_line.h"
#include "platform/exit.h"
#include "platform/file_io.h"
#include "platform/file_names.h"

namespace {

// Room for one reply line; only its first character counts.
constexpr int kReplyRoom = 128;

bool is_drive_letter(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

char upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool has_drive(const char* name) {
    return is_drive_letter(name[0]) && name[1] == ':';
}

// Size of an existing file, 0 when there is none.
int64_t existing_size(const char* name) {
    if (name[0] == '\0') return 0;
    const int64_t size = platform_file_size(name);
    return size > 0 ? size : 0;
}

// One reply line from standard input; its first character upper-cased ('\0' for an empty one).
char read_reply() {
    char line[kReplyRoom];
    if (!read_console_line(line, sizeof line)) fail_replies_ended();
    return upper(line[0]);
}

std::string output_prompt(char drive, int hard_disk) {
    std::string text;
    if (hard_disk == 0) {
        text = "Mount the output disk on drive ";
        text += drive;
        text += " and press RETURN. -OR-\r\n";
    }
    text += "Enter a new disk drive letter for the output file -OR-\r\n";
    text += "Press BREAK to quit ORDAX without writing the output file.: ";
    return text;
}

// Takes a drive letter reply into drive and name; any other reply keeps them.
void take_output_reply(char reply, char& drive, char* name, size_t room) {
    if (reply >= 'A' && reply <= 'Z') {
        drive = reply;
        set_file_name_drive(name, room, reply);
    }
}

}  // namespace

void set_file_name_drive(char* name, size_t room, char drive) {
    if (has_drive(name)) {
        name[0] = drive;
        return;
    }
    const size_t length = std::strlen(name);
    if (length + 2 >= room) return;
    std::memmove(name + 2, name, length + 1);
    name[0] = drive;
    name[1] = ':';
}

int check_drive_space(char drive, int64_t needed, int64_t allocated, const char* name) {
    const int64_t free_bytes = drive_free_space(drive);
    if (free_bytes >= needed) return 1;
    if (allocated > 0) {
        std::fprintf(stderr, "%s is allocated at %lld bytes.\n", name,
                     static_cast<long long>(allocated));
    }
    std::fprintf(stderr, "Not enough space on drive %c.\n", drive);
    std::fprintf(stderr, "You need %lld bytes and have only %lld bytes.\n",
                 static_cast<long long>(needed), static_cast<long long>(free_bytes));
    return 0;
}

void prompt_output_disk(char& drive, int64_t needed, char* name, size_t room, int hard_disk) {
    if (hard_disk == 0) {
        std::fputs(output_prompt(drive, hard_disk).c_str(), stdout);
        take_output_reply(read_reply(), drive, name, room);
    }
    for (;;) {
        const int64_t allocated = existing_size(name);
        if (check_drive_space(drive, needed - allocated, allocated, name)) return;
        std::fputs(output_prompt(drive, hard_disk).c_str(), stdout);
        take_output_reply(read_reply(), drive, name, room);
    }
}

void prompt_work_disk(char& drive, int64_t needed, int hard_disk,
                      const std::vector<std::string>& reused) {
    // The need on the drive of the moment, less what the work files there will give back.
    auto need_on = [&](char on) {
        int64_t need = needed;
        for (const std::string& name : reused) need -= existing_size((std::string(1, on) + ":" + name).c_str());
        return need;
    };
    if (hard_disk != 0) {
        while (!check_drive_space(drive, need_on(drive), 0, "")) {
            std::fputs("Enter new drive letter for merge work files or press BREAK to quit: ",
                       stdout);
            const char reply = read_reply();
            if (reply >= 'A' && reply <= 'Z') drive = reply;
        }
        return;
    }
    std::string message = "\a\r\nReplace diskette on drive ";
    message += drive;
    message += " with a merge work disk.\r\nThis disk will hold merge work files.\r\n";
    message += "Does drive ";
    message += drive;
    message += " contain a merge work disk? (Y or N): ";
    while (!check_drive_space(drive, need_on(drive), 0, "")) {
        std::printf("%s\n", message.c_str());
        read_reply();
    }
}

char file_name_drive(const char* name) {
    return has_drive(name) ? upper(name[0]) : kCurrentDrive;
}
