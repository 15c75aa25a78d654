// The dBase header reader, listings and lookups on any table file, in the dialog's order:
// read_dbase_header, the field list (which checks the record length), the name table, the
// paging of the dBase III family list, then a lookup of every field by its own name and of a
// name no table can hold.
//
// Damaged tables may end the run (the reader's and the list's refusals); anything that returns
// must be sound: after a dBase III family header is read, the bytes of the 9400-byte buffer
// past the header's own length are poisoned, so AddressSanitizer stops any listing or lookup
// that walks beyond what was read; the name table points at the descriptors in order; and a
// lookup finds the first field of that name (in any case) at its running start, inside the
// record the header declares, with the type the lookup maps it to (a memo field and an
// unknown name refused).
#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "console/ask.h"
#include "dbase/dbase_header.h"
#include "fuzz/fuzz_support.h"
#include "job/settings.h"

using fuzz_support::exit_code_of;

namespace {

constexpr int kNameBytes = 11;  // name field of a descriptor, NUL padded (or full)

// One descriptor as the header lays it out.
struct Field {
    const uint8_t* name;
    char type;
    int length;
};

// The fields of a header: descriptors of `size` bytes from `first`, at most `limit`, up to the
// 0x0D mark; the type letter at offset 11, the length byte at `length_offset`.
std::vector<Field> fields_of(const uint8_t* header, int first, int size, int limit,
                             int length_offset) {
    std::vector<Field> fields;
    for (int i = 0; i < limit; ++i) {
        const uint8_t* descriptor = header + first + size * i;
        if (descriptor[0] == 0x0D) break;
        fields.push_back({descriptor, static_cast<char>(descriptor[11]), descriptor[length_offset]});
    }
    return fields;
}

int name_length(const uint8_t* name) {
    int length = 0;
    while (length < kNameBytes && name[length] != 0) ++length;
    return length;
}

uint8_t ascii_upper(uint8_t c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// Names match ignoring the case of ASCII letters, as the lookups take them.
bool same_name(const uint8_t* a, const uint8_t* b) {
    int length = name_length(a);
    if (length != name_length(b)) return false;
    for (int i = 0; i < length; ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

int read_u16(const uint8_t* bytes) { return bytes[0] | (bytes[1] << 8); }

// The record length a list returned: one deletion byte and the fields, as the header says.
void check_record_length(int record_length, const std::vector<Field>& fields, int declared) {
    int sum = 1;
    for (const Field& field : fields) sum += field.length;
    FUZZ_CHECK(record_length == sum);
    FUZZ_CHECK(record_length == declared);
}

void check_name_table(const std::vector<Field>& fields, int count, const char** names) {
    FUZZ_CHECK(count == static_cast<int>(fields.size()));
    for (int i = 0; i < count; ++i)
        FUZZ_CHECK(names[i] == reinterpret_cast<const char*>(fields[static_cast<size_t>(i)].name));
    FUZZ_CHECK(names[count] == nullptr);
}

using Lookup = void (*)(const uint8_t*, const char*, int&, int&, char&);

// Looks every field up by its own name and checks the answer against the first field of that
// name; map is the lookup's type mapping, with 0 for a type it refuses.
void check_lookups(const uint8_t* header, Lookup lookup, const std::vector<Field>& fields,
                   int record_length, char (*map)(char)) {
    for (const Field& field : fields) {
        int length = name_length(field.name);
        if (length == 0) continue;  // no reply is empty
        char name[kNameBytes + 1];
        std::memcpy(name, field.name, static_cast<size_t>(length));
        name[length] = 0;

        int expected_start = 2;
        const Field* first = nullptr;
        for (const Field& candidate : fields) {
            if (same_name(candidate.name, field.name)) {
                first = &candidate;
                break;
            }
            expected_start += candidate.length;
        }
        ask("\xFF" "ok");  // the reply to a refusal's "Press RETURN"
        int start = 0;
        int found_length = 0;
        char type = 1;
        lookup(header, name, start, found_length, type);
        char mapped = map(first->type);
        if (mapped == 0 && first->type != 0) {
            FUZZ_CHECK(start == -1 && found_length == 0 && type == 0);
            continue;
        }
        FUZZ_CHECK(start == expected_start);
        FUZZ_CHECK(found_length == first->length);
        FUZZ_CHECK(type == mapped);
        FUZZ_CHECK(start >= 2 && start + found_length - 1 <= record_length);
    }
    ask("\xFF" "ok");
    int start = 0;
    int length = 1;
    char type = 1;
    lookup(header, "NOSUCHFIELD1", start, length, type);  // longer than any name field
    FUZZ_CHECK(start == -1 && length == 0 && type == 0);
}

char dbase2_type(char letter) { return letter == 'L' ? 'T' : letter; }

char dbase3_type(char letter) {
    switch (letter) {
        case 'D': return 'C';
        case 'F': return 'N';
        case 'L': return 'T';
        case 'M': return 0;
        default: return letter;
    }
}

void check_dbase2_table() {
    uint8_t* header = sort_params.dbase2_header;
    int record_length = 0;
    if (exit_code_of([&] { record_length = list_dbase2_fields(header); }) >= 0) return;
    std::vector<Field> fields = fields_of(header, 8, 16, 32, 12);
    check_record_length(record_length, fields, read_u16(header + 6));

    const char* names[kMaxFieldNames];
    check_name_table(fields, build_dbase2_name_table(header, names), names);
    FUZZ_CHECK(exit_code_of([&] {
                   check_lookups(header, find_dbase2_field, fields, record_length, dbase2_type);
               }) < 0);
}

void check_dbase3_table(uint8_t* header) {
    int last_field_index = -2;
    int record_length = 0;
    if (exit_code_of([&] { record_length = list_dbase3_fields(header, 0, last_field_index); }) >= 0)
        return;
    std::vector<Field> fields = fields_of(header, 32, 32, 128, 16);
    check_record_length(record_length, fields, read_u16(header + 10));
    FUZZ_CHECK(last_field_index == static_cast<int>(fields.size()) - 1);

    const char* names[kMaxFieldNames];
    check_name_table(fields, build_dbase3_name_table(header, names), names);

    // Paging forward ends on the last page, and back from there on the first.
    int top = 0;
    for (;;) {
        int next = dbase3_next_page_start(top, last_field_index);
        if (next == top) break;
        FUZZ_CHECK(next > top && next <= last_field_index);
        FUZZ_CHECK(list_dbase3_fields(header, next, last_field_index) == record_length);
        top = next;
    }
    while (top > 0) {
        int previous = dbase3_previous_page_start(top);
        FUZZ_CHECK(previous < top && previous >= 0);
        FUZZ_CHECK(list_dbase3_fields(header, previous, last_field_index) == record_length);
        top = previous;
    }
    FUZZ_CHECK(exit_code_of([&] {
                   check_lookups(header, find_dbase3_field, fields, record_length, dbase3_type);
               }) < 0);
}

fuzz_support::ScratchFile* table = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::quiet_standard_input();
    static fuzz_support::ScratchFile file("FUZZ.DBF");
    table = &file;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    table->write(data, size);
    std::memset(&sort_params, 0, sizeof sort_params);
    quiet_mode = 0;
    dbase3_record_length = 0;
    std::vector<uint8_t> header(kDbase3HeaderSize, 0);

    const int descriptors = fuzz_support::lowest_free_descriptor();
    uint8_t file_type = 0xEE;
    if (exit_code_of([&] {
            read_dbase_header(table->os2_name().c_str(), file_type, header.data());
        }) >= 0)
        return 0;
    FUZZ_CHECK(fuzz_support::lowest_free_descriptor() == descriptors);
    const uint8_t version = size > 0 ? data[0] : 0;
    const bool table_version = version == 0x02 || is_dbase3_version(version);
    FUZZ_CHECK(file_type == (table_version ? version : 0));

    if (file_type == 0x02) {
        check_dbase2_table();
    } else if (is_dbase3_version(file_type)) {
        const int header_length = read_u16(header.data() + 8);
        FUZZ_CHECK(header_length <= kDbase3HeaderSize && header_length <= static_cast<int>(size));
        ASAN_POISON_MEMORY_REGION(header.data() + header_length,
                                  static_cast<size_t>(kDbase3HeaderSize - header_length));
        check_dbase3_table(header.data());
        ASAN_UNPOISON_MEMORY_REGION(header.data(), kDbase3HeaderSize);
    }
    return 0;
}
