// The job dialog: menu, files, drives, record format and the hand-over to the keys.
//
// One straight sequence of questions, each asked through the reply reader (so typed-ahead,
// argument and reply-file answers are taken without showing the question) and each asked
// again until its reply is accepted: the menu, then either the merge inputs or the two work
// drives and the sort input, then the output, the record layout (a dBase table's own, or the
// format question) and the keys. Sort inputs are examined here: their size picks the number of
// level-1 work files, and a name containing ".DBF" is checked for a dBase header.
//
// A sort input that cannot be found ends the dialog with status 8, unless its name was typed
// at the keyboard of a terminal: then the person there sees the error and is asked again, and
// whatever else that line held is dropped. A scripted job still stops, as nobody would answer.
//
// File names are kept in 256-byte fields. A reply that would not fit its field together with
// the drive letter put in front of it is refused with a message and asked for again, rather
// than cut: a cut name would read or overwrite some other file.
#include "dialog/job_dialog.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "console/ask.h"
#include "dbase/dbase_header.h"
#include "dialog/file_name.h"
#include "dialog/help_file.h"
#include "dialog/key_dialog.h"
#include "dialog/reply_input.h"
#include "job/settings.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/file_io.h"

uint8_t* screen_save = nullptr;
uint16_t screen_save_length = 0;
const char** field_names = nullptr;
uint16_t field_name_count = 0;

namespace {

// Inputs up to this size are spread over 9 level-1 work files, larger ones over 8.
constexpr int64_t kNineWayMergeLimit = 12960000;
constexpr int kFormatRow = 16;  // rows above are left to a dBase field list

constexpr const char* kMenuPrompt =
    "Enter:\n\n\tS to sort a file.\n"
    "\tH to sort a file using a modified HeapSort\n"
    "\tQ to sort a file using a modified QuickSort\n"
    "\tM to merge 2 - 5 files\n\t? for help\n\tX to QUIT: ";
constexpr const char* kFileChoices = ",\n:X--User Exit, ?--File Selector, ^C--QUIT: ";

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// True when the reply, once its drive is in front, fits a name field with its NUL.
bool name_fits(const char* reply) {
    size_t length = std::strlen(reply);
    if (reply[0] == '?') return true;  // the selector's answer replaces it
    bool has_drive = reply[0] == ':' || (length >= 2 && reply[1] == ':');
    return length + (has_drive ? 0 : 2) <= kNameSize - 1;
}

// Asks for a file name until it fits, stores it in field and, unless it names a user exit,
// brings it into its full form (showing it when the selector chose it).
void ask_file_name(const char* prompt, char* field) {
    const char* reply = ask(prompt);
    while (!name_fits(reply)) {
        std::puts("\nSorry, a file name may have at most 255 characters, drive letter included.");
        refuse_reply(reply);
        reply = ask(prompt);
    }
    std::snprintf(field, kNameSize, "%s", reply);
    if (field[0] == ':') return;
    bool picked = field[0] == '?';
    resolve_file_name(field);
    if (picked) std::puts(field);
}

void allocate_working_storage() {
    screen_save = new (std::nothrow) uint8_t[kScreenSaveSize];
    field_names = new (std::nothrow) const char*[kMaxFieldNames]();
    if (screen_save == nullptr || field_names == nullptr) {
        std::fputs("\nInsufficient Memory!\n\nPlease press RETURN\n", stderr);
        end_after_return();
    }
    screen_save_length = kScreenSaveSize;
    field_name_count = 0;
}

void release_working_storage() {
    delete[] screen_save;
    delete[] field_names;
    screen_save = nullptr;
    field_names = nullptr;
    screen_save_length = 0;
    field_name_count = 0;
}

char ask_menu() {
    for (;;) {
        const char* reply = ask(kMenuPrompt);
        char choice = upper(reply[0]);
        if (std::strchr("SMQH?X", choice) != nullptr && choice != '\0') return choice;
        refuse_reply(reply);
    }
}

void ask_merge_files() {
    int count = 0;
    for (;;) {
        const char* reply = ask("Enter number of input files (1-5) or ^C to QUIT: ");
        count = reply_number(reply);
        if (count >= 1 && count <= 5) break;
        refuse_reply(reply);
    }
    sort_params.merge_order = static_cast<uint8_t>(count);
    sort_params.string_count = static_cast<int16_t>(count);
    for (int i = 1; i <= count; ++i) {
        char title[32];
        std::snprintf(title, sizeof title, "Select Merge File %d", i);
        setenv("TITLE", title, 1);
        char prompt[96];
        std::snprintf(prompt, sizeof prompt, "ENTER NAME OF INPUT FILE %d%s", i, kFileChoices);
        ask_file_name(prompt, sort_params.work_names[i]);
        sort_params.string_counts[i - 1] = kUnknownStringCount;
    }
    sort_params.input_name[0] = sort_params.work_names[1][0];
    sort_params.input_name[1] = '\0';
    sort_params.file_type = 0;
}

char ask_work_drive(const char* prompt) {
    for (;;) {
        const char* reply = ask(prompt);
        char drive = upper(reply[0]);
        if (drive >= 'A' && drive <= 'Z') return drive;
        // '?' asks for the help; anything else is a slip, shown the help too.
        const bool help = reply[0] == '?';
        char refused[kNameSize];
        std::snprintf(refused, sizeof refused, "%s", reply);
        show_merge_drive_help();
        if (!help) refuse_reply(refused);
    }
}

void ask_sort_input(uint8_t* dbase3_header) {
    sort_params.level1_drive =
        ask_work_drive("What drive should be used for level 1 merge files (? for help): ");
    sort_params.level2_drive =
        ask_work_drive("What drive should be used for level 2 merge files (? for help): ");
    setenv("TITLE", "Select file to SORT", 1);
    char prompt[96];
    std::snprintf(prompt, sizeof prompt, "ENTER NAME OF INPUT FILE  %s", kFileChoices);
    int64_t size;
    for (;;) {
        ask_file_name(prompt, sort_params.input_name);
        if (sort_params.input_name[0] == ':') {
            sort_params.merge_order = 5;
            sort_params.file_type = 0;
            return;
        }
        size = platform_file_size(sort_params.input_name);
        if (size >= 0) break;
        std::fprintf(stderr, "%s: %s\n", sort_params.input_name, std::strerror(errno));
        if (!last_reply_typed_at_terminal()) {
            std::puts("\n\nPlease press RETURN\n");
            end_after_return();
        }
        // The rest of the line was typed for the questions after this one: they are shown.
        const char no_replies[] = {kReplaceReplies, '\0'};
        ask(no_replies);
    }
    sort_params.merge_order = size <= kNineWayMergeLimit ? 9 : 8;
    read_dbase_header(sort_params.input_name, sort_params.file_type, dbase3_header);
}

}  // namespace

void show_merge_drive_help() {
    std::puts("This program can only sort a limited amount of data at a time.  If you have ");
    std::puts("to sort more data than will fit in memory, the data is sorted in chunks and ");
    std::puts("written to a merge file.  After all the data has been sorted, the merge files");
    std::puts("are combined to create a fully sorted output file.\n");
    std::puts("Please tell the program what disk drives should be used for merge files");
    std::puts("by typing in a drive letter (A,B,C ...).\n");
    std::puts("If you have are using a PC with two floppy disks and no hard disk,");
    std::puts("place your level 1 merge files on which ever drive does NOT contain");
    std::puts("your input file.  Place your level 2 merge files on the other drive.\n");
    std::puts("If your PC has a hard disk, use the drive letter for the hard disk");
    std::puts("for both level 1 and level 2 merge files.");
}

int ask_record_format() {
    const uint8_t blank_cell[2] = {' ', 0x07};
    vio_scroll_up(0, 0, kScreenRows - 1, kScreenColumns - 1, kScreenRows, blank_cell);
    vio_set_cur_pos(kFormatRow, 0);
    for (;;) {
        const char* reply =
            ask("ENTER FORMAT OF INPUT FILE (F[ixed], V[ariable], D[elimited], ^C to QUIT: ");
        char format = upper(reply[0]);
        if (format == 'V') return 0;
        if (format == 'D') return -1;
        if (format == 'F') {
            for (;;) {
                const char* length_reply = ask("Enter RECORD LENGTH (1-4096), ^C to QUIT: ");
                int length = reply_number(length_reply);
                if (length >= 1 && length <= 4096) return length;
                refuse_reply(length_reply);
            }
        }
        refuse_reply(reply);
    }
}

void run_job_dialog(uint8_t* dbase3_header) {
    allocate_working_storage();
    if (quiet_mode == 0) {
        std::puts("Multiple replies may be typed on a single line.");
        std::puts("Separate each reply with one or more spaces.");
    }

    char choice = ask_menu();
    if (choice == '?') {
        show_help_file(kHelpFileName);
        end_program(0);
    }
    if (choice == 'X') end_program(0);
    sort_params.method = static_cast<char>(choice - 'A' + 'a');
    sort_params.record_length = 0;
    sort_params.level1_drive = 'A';
    sort_params.level2_drive = 'B';

    if (sort_params.method == 'm')
        ask_merge_files();
    else
        ask_sort_input(dbase3_header);

    setenv("TITLE", "Select name of Output File", 1);
    ask_file_name("ENTER NAME OF OUTPUT FILE\n:X--User Exit, ?--File Selector, ^C--QUIT: ",
                  sort_params.output_name);

    if (sort_params.file_type == 2) {
        sort_params.record_length =
            static_cast<int16_t>(list_dbase2_fields(sort_params.dbase2_header));
        field_name_count = static_cast<uint16_t>(
            build_dbase2_name_table(sort_params.dbase2_header, field_names));
    } else if (is_dbase3_version(sort_params.file_type)) {
        sort_params.record_length =
            static_cast<int16_t>(list_dbase3_fields(dbase3_header, 0, last_field_index));
        field_name_count =
            static_cast<uint16_t>(build_dbase3_name_table(dbase3_header, field_names));
    } else {
        sort_params.record_length = static_cast<int16_t>(ask_record_format());
    }

    ask_keys(dbase3_header);
    release_working_storage();
}
