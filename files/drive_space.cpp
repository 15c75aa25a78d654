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

#include "console/console_line.h"
#include "job/sort_params.h"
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

// Moves a name (a kNameSize field) to another drive.
void set_file_name_drive(char* name, char drive) {
    if (has_drive(name)) {
        name[0] = drive;
        return;
    }
    const size_t length = std::strlen(name);
    if (length + 2 >= static_cast<size_t>(kNameSize)) return;
    std::memmove(name + 2, name, length + 1);
    name[0] = drive;
    name[1] = ':';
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
void take_output_reply(char reply, char& drive, char* name) {
    if (reply >= 'A' && reply <= 'Z') {
        drive = reply;
        set_file_name_drive(name, reply);
    }
}

}  // namespace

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

void prompt_output_disk(char& drive, int64_t needed, char* name, int hard_disk) {
    if (hard_disk == 0) {
        std::fputs(output_prompt(drive, hard_disk).c_str(), stdout);
        take_output_reply(read_reply(), drive, name);
    }
    for (;;) {
        const int64_t allocated = existing_size(name);
        if (check_drive_space(drive, needed - allocated, allocated, name)) return;
        std::fputs(output_prompt(drive, hard_disk).c_str(), stdout);
        take_output_reply(read_reply(), drive, name);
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

int place_final_output(int strings, char drive, int merge_order, int output_base) {
    if (strings > merge_order) return 0;
    char* output = sort_params.output_name;
    char* slot = sort_params.work_names[output_base];
    if (sort_params.hard_disk != 0 && is_drive_letter(output[0])) {
        const int64_t needed = job_output_bytes() - existing_size(output);
        if (drive_free_space(file_name_drive(output)) >= needed) {
            std::snprintf(slot, kNameSize, "%s", output);
            return 1;
        }
    }
    const char level1 = sort_params.level1_drive;
    const char level2 = sort_params.level2_drive;
    const char output_drive =
        (output[0] == '*' || output[0] == ':') ? output[0] : file_name_drive(output);
    if (level1 != level2 && (drive == level1 || drive == level2) &&
        (output_drive == level1 || output_drive == level2) && output_drive != drive) {
        return 0;
    }
    if (output[0] == '*') output[0] = kCurrentDrive;
    std::snprintf(slot, kNameSize, "%s", output);
    if (output[0] == ':') return 1;
    char agreed = file_name_drive(output);
    prompt_output_disk(agreed, job_output_bytes(), slot, sort_params.hard_disk);
    set_file_name_drive(output, agreed);
    return 1;
}

char file_name_drive(const char* name) {
    return has_drive(name) ? upper(name[0]) : kCurrentDrive;
}

int64_t job_output_bytes() {
    int64_t bytes = sort_params.bytes_read;
    if (bytes >= INT32_MAX && sort_params.input_name[0] != ':') {
        const int64_t input_size = platform_file_size(sort_params.input_name);
        if (input_size > bytes) bytes = input_size;
    }
    return bytes;
}
