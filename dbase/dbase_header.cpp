// dBase tables: recognising a sort input as a table, listing and searching its fields.
//
// A table is recognised by ".DBF" in its name and its version byte. A dBase II header (521
// bytes, 32 descriptors of 16 bytes from offset 8) lives inside sort_params; a dBase III family
// header (32 bytes, then descriptors of 32 bytes up to a 0x0D mark, at most 128) is loaded into
// the driver's 9400-byte buffer. Such a header is checked as it is loaded: it must fit the
// buffer, be read whole, and its length word must hold the descriptors up to their mark, so
// nothing later walks past what was read.
//
// Field names are found ignoring the case of their letters; the listing and the field picker
// show them as the table stores them.
//
// The listings clear the screen through the VIO calls and then print plain lines on standard
// output (the console model lays them out on a terminal). The dBase III list pages: a page
// holds 12 rows of 3 entries, the first page starting with the deletion-flag entry. The record
// length found by the first dBase III listing is kept for the rest of the run, as the field
// layout does not change.
#include "dbase/dbase_header.h"

#include <cstdio>
#include <cstring>

#include "console/ask.h"
#include "console/console_reporter.h"
#include "files/file_access.h"
#include "job/settings.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/file_io.h"

int dbase3_record_length = 0;

namespace {

constexpr int kDbase2Descriptors = 32;        // slots of a dBase II header
constexpr int kDbase2DescriptorSize = 16;
constexpr int kDbase2FirstDescriptor = 8;
constexpr int kDbase3MaxDescriptors = 128;    // descriptors read from a dBase III family header
constexpr int kDbase3DescriptorSize = 32;
constexpr int kDbase3FirstDescriptor = 32;
constexpr int kNameBytes = 11;                // name field of a descriptor, NUL padded
constexpr int kNameCell = 10;                 // characters of a listed name
constexpr uint8_t kEndOfDescriptors = 0x0D;
constexpr int kPageRows = 12;                 // rows of three entries on one list page
constexpr int kFirstPageFields = kPageRows * 3 - 1;  // the deletion entry takes one place
constexpr int kPageFields = kPageRows * 3;

const char kListHeader[] =
    "Field Name Typ Strt Len | Field Name Typ Strt Len | Field Name Typ Strt Len";

int dbase3_last_field_index = -1;  // index of the last field, cached with the record length

int read_u16(const uint8_t* bytes) { return bytes[0] | (bytes[1] << 8); }

[[noreturn]] void fail_with_return_prompt(const char* message) {
    std::fputs(message, stderr);
    std::fputs("\n\nPlease press RETURN\n", stderr);
    std::getchar();
    end_program(8);
}

[[noreturn]] void refuse_header(const char* name, const char* reason) {
    std::fprintf(stderr, "dBase header of %s %s.  Sort terminated.", name, reason);
    fail_with_return_prompt("");
}

void clear_screen() {
    const uint8_t blank[2] = {' ', 0x07};
    vio_set_cur_pos(0, 0);
    vio_scroll_up(0, 0, kScreenRows - 1, kScreenColumns - 1, kScreenRows + 1, blank);
}

// The name of a descriptor, as a count of characters: names fill at most the 11-byte field.
int name_length(const uint8_t* descriptor) {
    int length = 0;
    while (length < kNameBytes && descriptor[length] != 0) ++length;
    return length;
}

char ascii_upper(uint8_t c) {
    return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

// Names match ignoring the case of ASCII letters: the dialog hands over its reply in upper
// case, while the tools of today mostly write names in lower case (pop_est, name).
bool name_matches(const uint8_t* descriptor, const char* name) {
    int length = name_length(descriptor);
    if (static_cast<int>(std::strlen(name)) != length) return false;
    for (int i = 0; i < length; ++i)
        if (ascii_upper(descriptor[i]) != ascii_upper(static_cast<uint8_t>(name[i]))) return false;
    return true;
}

// The name cell of a listing: the name's characters over ten blanks.
void name_cell(const uint8_t* descriptor, char* cell) {
    std::memset(cell, ' ', kNameCell);
    int length = name_length(descriptor);
    if (length > kNameCell) length = kNameCell;
    std::memcpy(cell, descriptor, static_cast<size_t>(length));
    cell[kNameCell] = 0;
}

const uint8_t* dbase2_descriptor(const uint8_t* header, int index) {
    return header + kDbase2FirstDescriptor + kDbase2DescriptorSize * index;
}

const uint8_t* dbase3_descriptor(const uint8_t* header, int index) {
    return header + kDbase3FirstDescriptor + kDbase3DescriptorSize * index;
}

int dbase2_field_count(const uint8_t* header) {
    int count = 0;
    while (count < kDbase2Descriptors && dbase2_descriptor(header, count)[0] != kEndOfDescriptors)
        ++count;
    return count;
}

int dbase3_field_count(const uint8_t* header) {
    int count = 0;
    while (count < kDbase3MaxDescriptors &&
           dbase3_descriptor(header, count)[0] != kEndOfDescriptors)
        ++count;
    return count;
}

// True when the header's own length holds every descriptor up to the end mark (or all 128).
bool descriptors_fit(const uint8_t* header, int header_length) {
    for (int i = 0; i < kDbase3MaxDescriptors; ++i) {
        int position = kDbase3FirstDescriptor + kDbase3DescriptorSize * i;
        if (position >= header_length) return false;
        if (header[position] == kEndOfDescriptors) return true;
        if (position + kDbase3DescriptorSize > header_length) return false;
    }
    return true;
}

void print_repeated(char c, int count) {
    for (int i = 0; i < count; ++i) std::putchar(c);
}

}  // namespace

void read_dbase_header(const char* name, uint8_t& file_type, uint8_t* dbase3_header) {
    file_type = 0;
    if (std::strstr(name, ".DBF") == nullptr) return;
    // A FIFO or a device is no table; the sort phase refuses it as an input.
    const char* refusal = nullptr;
    int fd = platform_open_regular_file(name, &refusal);
    if (refusal != nullptr) return;
    if (fd < 0) {
        std::fprintf(stderr, "Unable to open %s", name);
        fail_with_return_prompt("");
    }
    uint8_t version = 0;
    if (read_or_fail(fd, &version, 1, name, console_reporter()) != 1) version = 0;
    file_type = version;
    if (version == 0x02) {
        read_or_fail(fd, sort_params.dbase2_header + 1, kDbase2HeaderSize - 1, name,
                     console_reporter());
    } else if (is_dbase3_version(version)) {
        dbase3_header[0] = version;
        if (read_or_fail(fd, dbase3_header + 1, kDbase3FirstDescriptor - 1, name,
                         console_reporter()) != kDbase3FirstDescriptor - 1) {
            platform_close(fd);
            refuse_header(name, "is cut short");
        }
        int header_length = read_u16(dbase3_header + 8);
        if (header_length > kDbase3HeaderSize) {
            platform_close(fd);
            refuse_header(name, "is longer than 9400 bytes");
        }
        int rest = header_length - kDbase3FirstDescriptor;
        if (rest > 0 && read_or_fail(fd, dbase3_header + kDbase3FirstDescriptor, rest, name,
                                     console_reporter()) != rest) {
            platform_close(fd);
            refuse_header(name, "is cut short");
        }
        if (!descriptors_fit(dbase3_header, header_length)) {
            platform_close(fd);
            refuse_header(name, "does not hold its field descriptors");
        }
    } else {
        file_type = 0;
    }
    platform_close(fd);
}

int list_dbase2_fields(const uint8_t* dbase2_header) {
    clear_screen();
    std::printf("%s\n", kListHeader);
    std::printf("DELETE IND  C  0001 001");
    int column = 1;
    int start = 2;
    char cell[kNameCell + 1];
    int count = dbase2_field_count(dbase2_header);
    for (int i = 0; i < count; ++i) {
        const uint8_t* descriptor = dbase2_descriptor(dbase2_header, i);
        if (column == 3) {
            std::putchar('\n');
            column = 1;
        } else {
            std::printf(" | ");
            ++column;
        }
        char type = static_cast<char>(descriptor[11]);
        if (type == 'L') type = 'T';
        name_cell(descriptor, cell);
        std::printf("%s  %c  %3d %2d", cell, type, start, descriptor[12]);
        start += descriptor[12];
    }
    std::putchar('\n');
    int record_length = start - 1;
    if (record_length != read_u16(dbase2_header + 6))
        fail_with_return_prompt("Logic error while processing dBase header.  Sort terminated.\n");
    return record_length;
}

int list_dbase3_fields(const uint8_t* dbase3_header, int first, int& last_field_index) {
    clear_screen();
    if (quiet_mode == 0) std::printf("%s\n", kListHeader);
    int count = dbase3_field_count(dbase3_header);
    if (dbase3_record_length == 0) {
        int record_length = 1;
        for (int i = 0; i < count; ++i) record_length += dbase3_descriptor(dbase3_header, i)[16];
        if (record_length != read_u16(dbase3_header + 10))
            fail_with_return_prompt("Logic error while processing dBase header.  Sort terminated.");
        dbase3_record_length = record_length;
        dbase3_last_field_index = count - 1;
    }
    last_field_index = dbase3_last_field_index;
    int start = 2;
    for (int i = 0; i < first && i < count; ++i) start += dbase3_descriptor(dbase3_header, i)[16];
    if (quiet_mode != 0) return dbase3_record_length;

    print_repeated('-', 75);
    int column;
    if (first > 0) {
        std::printf("PgUp-");
        column = 0;
    } else {
        std::printf("-----DELETE IND  C  0001 001");
        column = 1;
    }
    int rows = 2;
    int shown_to = first;
    char cell[kNameCell + 1];
    for (int i = first; i < count; ++i) {
        if (column == 3) {
            ++rows;
            if (rows == kPageRows + 2) break;
            std::putchar('\n');
            column = 1;
        } else {
            if (column != 0) std::printf(" | ");
            ++column;
        }
        const uint8_t* descriptor = dbase3_descriptor(dbase3_header, i);
        char type = static_cast<char>(descriptor[11]);
        if (type == 'D') type = 'C';
        if (type == 'L') type = 'T';
        name_cell(descriptor, cell);
        std::printf("%s  %c  %4d  %2d", cell, type, start, descriptor[16]);
        start += descriptor[16];
        shown_to = i + 1;
    }
    std::putchar('\n');
    print_repeated('=', 75);
    std::printf("%s\n", shown_to < count ? "PgDn=" : "=====");
    return dbase3_record_length;
}

void find_dbase2_field(const uint8_t* dbase2_header, const char* name, int& start, int& length,
                       char& type) {
    int position = 2;
    int count = dbase2_field_count(dbase2_header);
    for (int i = 0; i < count; ++i) {
        const uint8_t* descriptor = dbase2_descriptor(dbase2_header, i);
        if (name_matches(descriptor, name)) {
            start = position;
            length = descriptor[12];
            type = static_cast<char>(descriptor[11]);
            if (type == 'L') type = 'T';
            return;
        }
        position += descriptor[12];
    }
    start = -1;
    length = 0;
    type = 0;
}

void find_dbase3_field(const uint8_t* dbase3_header, const char* name, int& start, int& length,
                       char& type) {
    int position = 2;
    int count = dbase3_field_count(dbase3_header);
    for (int i = 0; i < count; ++i) {
        const uint8_t* descriptor = dbase3_descriptor(dbase3_header, i);
        if (!name_matches(descriptor, name)) {
            position += descriptor[16];
            continue;
        }
        char letter = static_cast<char>(descriptor[11]);
        if (letter == 'M') {
            std::printf("Sorry, I can't compare memo fields!\n");
            ask("\r\nPress RETURN to continue...");
            start = -1;
            length = 0;
            type = 0;
            return;
        }
        start = position;
        length = descriptor[16];
        type = letter == 'D' ? 'C' : letter == 'F' ? 'N' : letter == 'L' ? 'T' : letter;
        return;
    }
    std::printf("Sorry, I can't find the field!\n");
    ask("\r\nPress RETURN to try again...");
    start = -1;
    length = 0;
    type = 0;
}

int build_dbase2_name_table(const uint8_t* dbase2_header, const char** field_names) {
    int count = dbase2_field_count(dbase2_header);
    for (int i = 0; i < count; ++i)
        field_names[i] = reinterpret_cast<const char*>(dbase2_descriptor(dbase2_header, i));
    field_names[count] = nullptr;
    return count;
}

int build_dbase3_name_table(const uint8_t* dbase3_header, const char** field_names) {
    int count = dbase3_field_count(dbase3_header);
    for (int i = 0; i < count; ++i)
        field_names[i] = reinterpret_cast<const char*>(dbase3_descriptor(dbase3_header, i));
    field_names[count] = nullptr;
    return count;
}

int dbase3_next_page_start(int list_top, int last_field_index) {
    int next = list_top < kFirstPageFields ? kFirstPageFields : list_top + kPageFields;
    return next > last_field_index ? list_top : next;
}

int dbase3_previous_page_start(int list_top) {
    return list_top <= kFirstPageFields ? 0 : list_top - kPageFields;
}

bool memo_file_name(const char* table_name, uint8_t version, char* out) {
    out[0] = 0;
    const char* extension = version == 0x83 ? "DBT" : version == 0xF5 ? "FPT" : nullptr;
    if (extension == nullptr) return false;
    size_t length = std::strlen(table_name);
    if (table_name[0] == ':') {
        if (length >= kNameSize) return false;
        std::memcpy(out, table_name, length + 1);
        return true;
    }
    // The extension is what follows the last dot of the last path component.
    size_t stem = length;
    for (size_t i = length; i > 0; --i) {
        char c = table_name[i - 1];
        if (c == '\\' || c == '/' || c == ':') break;
        if (c == '.') {
            stem = i - 1;
            break;
        }
    }
    if (stem + 4 >= static_cast<size_t>(kNameSize)) return false;
    std::memcpy(out, table_name, stem);
    out[stem] = '.';
    std::memcpy(out + stem + 1, extension, 4);
    return true;
}
