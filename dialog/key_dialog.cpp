// The key field dialog: position, length, type and sequence of each sort key.
//
// Keys are asked one after the other until a position of 0 or the 31st key. The position
// question has four forms: a starting position for fixed and variable records (checked against
// the record length), a field number for delimited records (whose keys need no length), and
// for dBase tables a field name or position, where a name found in the header supplies the
// length and type as well. A dBase reply '?' opens the field picker over a saved copy of the
// screen, which is put back afterwards. A dBase III reply '-', '+' or empty pages the field
// list shown above row 16, by the page starts of the list itself (its first page holds the
// deletion flag and 35 fields, later pages 36), so every field shows on some page.
#include "dialog/key_dialog.h"

#include <cstdio>
#include <cstring>

#include "console/ask.h"
#include "dbase/dbase_header.h"
#include "dialog/field_picker.h"
#include "dialog/job_dialog.h"
#include "dialog/reply_input.h"
#include "job/sort_params.h"
#include "platform/console.h"

int list_top = 0;
int last_field_index = 0;

namespace {

constexpr int kKeyRow = 16;         // first screen row of the key questions
constexpr int kMaxPosition = 4096;  // largest position or field number
constexpr int kReplyRoom = 1024;    // a reply is never longer than the reply buffer
constexpr int kFieldNameBytes = 11; // a header's name field, which may lack its NUL when full

// One letter of the type question.
struct KeyTypeLetter {
    char typed;        // letter the user types (either case)
    char stored;       // type code kept in the key
    const char* help;  // its line in the help list
};

constexpr KeyTypeLetter kKeyTypes[] = {
    {'B', 'B', "\tB -- for a binary field."},
    {'C', 'C', "\tC -- for a character field."},
    {'D', 'D', "\tD -- for a double precision IEEE format floating number."},
    {'F', 'F', "\tF -- for a single precision IEEE format floating number."},
    {'I', 'H', "\tI -- for a  two byte binary integer."},
    {'L', 'L', "\tL -- for a four byte binary integer."},
    {'N', '9', "\tN -- for an ASCII format numeric field (decimals allowed)."},
    {'P', 'P', "\tP -- for an IBM Mainframe style Packed Decimal field."},
    {'T', 'T', "\tT -- for a dBase Logical (True or False) field."},
    {'U', 'U', "\tU -- for a character compare where case is ignored."},
    {'X', 'X', "\tX -- for user defined field type X."},
    {'Y', 'Y', "\tY -- for user defined field type Y."},
    {'Z', 'Z', "\tZ -- for user defined field type Z."},
};

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

void clear_key_area() {
    const uint8_t blank_cell[2] = {' ', 0x07};
    vio_scroll_up(kKeyRow, 0, kScreenRows - 1, kScreenColumns - 1, kScreenRows, blank_cell);
    vio_set_cur_pos(kKeyRow, 0);
}

// The field picker over the saved screen; leaves the chosen name (or nothing) in reply.
void pick_field(char* reply, const char* too_small_message) {
    int length = screen_save_length;
    vio_read_cell_str(screen_save, length, 0, 0);
    int chosen = pick_from_list(field_names, field_name_count, 10, 1, 55, 22, 78,
                                "Select a Field", 0x07, 0x70, 0x0F, 0x02);
    if (chosen < -1) {
        std::fputs(too_small_message, stderr);
        end_after_return();
    }
    if (chosen == -1)
        reply[0] = '\0';
    else
        std::snprintf(reply, kReplyRoom, "%.*s", kFieldNameBytes, field_names[chosen]);
    vio_wrt_cell_str(screen_save, length, 0, 0);
    upper_case_name(reply);
    std::fputs(reply, stdout);
}

int ask_dbase2_position(uint8_t* dbase2_header, int& length, char& type, int key_number) {
    char prompt[96];
    std::snprintf(prompt, sizeof prompt,
                  "Field %5d\n\tEnter field name or startion position (1-1024): ", key_number);
    char reply[kReplyRoom];
    std::snprintf(reply, sizeof reply, "%s", ask(prompt));
    upper_case_name(reply);
    const bool picked = reply[0] == '?';
    if (picked) pick_field(reply, "\nUnable to display Field List.\n\nPlease Press RETURN.");
    if (is_digit(reply[0])) return reply_number(reply);
    int start = -1;
    find_dbase2_field(dbase2_header, reply, start, length, type);
    // A name picked from the list was chosen at the keyboard, never given ahead.
    if (start < 0 && !picked) refuse_reply(reply);
    return start;
}

bool pages_field_list(const char* reply) {
    return reply[0] == '\0' || reply[0] == '-' || reply[0] == '+';
}

void page_field_list(const char* reply, uint8_t* dbase3_header) {
    bool back = reply[0] == '-' || (reply[0] != '\0' && reply[1] == kScanPageUp);
    list_top = back ? dbase3_previous_page_start(list_top)
                    : dbase3_next_page_start(list_top, last_field_index);
    list_dbase3_fields(dbase3_header, list_top, last_field_index);
    clear_key_area();
}

int ask_dbase3_position(uint8_t* dbase3_header, int& length, char& type, int key_number) {
    char prompt[192];
    std::snprintf(prompt, sizeof prompt,
                  "Field %5d\n\tEnter field name or starting position (1-4096),\n"
                  "\t\t0 when done, ? for Field List:\n"
                  "\tEnter -,+ followed by RETURN to scroll field display: ",
                  key_number);
    const char* answer = ask(prompt);
    while (pages_field_list(answer)) {
        page_field_list(answer, dbase3_header);
        answer = ask(prompt);
    }
    char reply[kReplyRoom];
    std::snprintf(reply, sizeof reply, "%s", answer);
    upper_case_name(reply);
    const bool picked = reply[0] == '?';
    if (picked) pick_field(reply, "\nUnable to display Field List!\n\nPlease press RETURN\n");
    if (is_digit(reply[0])) return reply_number(reply);
    int start = -1;
    find_dbase3_field(dbase3_header, reply, start, length, type);
    // A name picked from the list was chosen at the keyboard, never given ahead.
    if (start < 0 && !picked) refuse_reply(reply);
    return start;
}

// True when a position reply is a number (blanks and a sign allowed before the digits) or
// empty, which reads as 0: a word ("hp", a field name) is no position.
bool is_position_number(const char* reply) {
    while (*reply == ' ' || *reply == '\t') ++reply;
    if (*reply == '\0') return true;
    if (*reply == '+' || *reply == '-') ++reply;
    if (!is_digit(*reply)) return false;
    while (is_digit(*reply)) ++reply;
    return *reply == '\0';
}

// A position reply that is a number in range, or -1 after refusing it.
int checked_position(const char* reply, int highest) {
    if (!is_position_number(reply)) {
        std::puts("\nSorry, the position must be a number.");
        refuse_reply(reply);
        return -1;
    }
    const int position = reply_number(reply);
    if (position < 0 || position > highest) {
        refuse_reply(reply);
        return -1;
    }
    return position;
}

int ask_plain_position(int key_number, int record_length) {
    char prompt[96];
    std::snprintf(prompt, sizeof prompt,
                  "Field %5d\n\tEnter starting position (1-4096) or 0 when done: ", key_number);
    char reply[kReplyRoom];
    std::snprintf(reply, sizeof reply, "%s", ask(prompt));
    if (!is_position_number(reply)) return checked_position(reply, kMaxPosition);
    int position = reply_number(reply);
    if (position > kMaxPosition || (record_length > 0 && position > record_length)) {
        std::puts("\nSorry, field starting position exceeds record length\n");
        refuse_reply(reply);
        ask("\nPress RETURN to continue...");
        return -1;
    }
    return position;
}

}  // namespace

int ask_key_position(uint8_t* dbase2_header, uint8_t* dbase3_header, int& length, char& type,
                     int key_number, int record_length) {
    for (;;) {
        clear_key_area();
        int position;
        if (sort_params.file_type == 2) {
            position = ask_dbase2_position(dbase2_header, length, type, key_number);
        } else if (is_dbase3_version(sort_params.file_type)) {
            position = ask_dbase3_position(dbase3_header, length, type, key_number);
        } else if (record_length == -1) {
            char prompt[80];
            std::snprintf(prompt, sizeof prompt,
                          "Field %5d\n\tEnter field number (from 1), 0 when done: ", key_number);
            char reply[kReplyRoom];
            std::snprintf(reply, sizeof reply, "%s", ask(prompt));
            position = checked_position(reply, kMaxPosition);
            length = -1;
        } else {
            position = ask_plain_position(key_number, record_length);
        }
        if (position >= 0 && position <= kMaxPosition) return position;
    }
}

char ask_key_type() {
    char reply[kReplyRoom];
    std::snprintf(reply, sizeof reply, "%s",
                  ask("\tEnter field type(B,C,D,F,I,L,N,P,U,X,Y,Z or ? for help): "));
    char letter = upper(reply[0]);
    for (const KeyTypeLetter& key_type : kKeyTypes)
        if (letter == key_type.typed) return key_type.stored;
    std::puts("I don't understand your answer.  Please specify: ");
    for (const KeyTypeLetter& key_type : kKeyTypes) std::puts(key_type.help);
    std::puts("\nRefer to documentation on user defined field types.");
    // '?' asks for the list just shown; anything else is a type nobody can correct.
    if (reply[0] != '?') refuse_reply(reply);
    return 0;
}

void ask_keys(uint8_t* dbase3_header) {
    sort_params.key_slots = 1;
    for (;;) {
        int length = 0;
        char type = 0;
        int position = ask_key_position(sort_params.dbase2_header, dbase3_header, length, type,
                                        sort_params.key_slots, sort_params.record_length);
        if (position <= 0 && sort_params.key_slots == 1) {
            // A job without a key would write its records in no order at all.
            std::puts("\nSorry, a sort needs at least one key.");
            refuse_reply("0");
            continue;
        }
        if (position <= 0) break;
        int entry = sort_params.key_slots - 1;
        sort_params.keys[entry].start = static_cast<int16_t>(position - 1);
        while (length == 0) {
            const char* reply = ask("\tEnter field length (1-255): ");
            int answer = reply_number(reply);
            if (answer >= 1 && answer <= 255)
                length = answer;
            else
                refuse_reply(reply);
        }
        sort_params.keys[entry].length = static_cast<uint8_t>(length);
        while (type == 0) type = ask_key_type();
        sort_params.keys[entry].type = type;
        char sequence = 0;
        for (;;) {
            const char* reply = ask("\tEnter Sort sequence(A,D): ");
            sequence = upper(reply[0]);
            if (sequence == 'A' || sequence == 'D') break;
            refuse_reply(reply);
        }
        sort_params.keys[entry].order = static_cast<int16_t>(sequence == 'A' ? -1 : 1);
        sort_params.key_slots += 1;
        if (sort_params.key_slots >= kMaxKeys + 1) break;
    }
}
