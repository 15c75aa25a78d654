// Finding and preparing the fields of delimited records, with their two warnings.
//
// Fields are separated by commas; a field that begins with a double quote or an apostrophe
// runs to the next occurrence of that character, commas included, and the characters between
// its closing quote and the next comma belong to no field. A record that ends with a comma
// has an empty last field that stands for every higher field number.
#include "records/delimited_fields.h"

#include <cstdio>
#include <cstring>

namespace {

bool is_quote(char c) {
    return c == '"' || c == '\'';
}

char* missing_field(char* record, int field_number, int* field_length) {
    std::printf("Warning field %d not present in the following record:\n", field_number);
    std::fputs(record, stdout);
    std::fputc('\n', stdout);
    *field_length = 0;
    return nullptr;
}

}  // namespace

char* locate_delimited_field(char* record, int field_number, int* field_length) {
    char* p = record;
    if (field_number > 0 && *p != '\0') {
        for (int skipped = 0; skipped < field_number; ++skipped) {
            char* from = p;
            if (is_quote(*p)) {
                from = std::strchr(p + 1, *p);
                if (from == nullptr) return missing_field(record, field_number, field_length);
            }
            char* comma = std::strchr(from, ',');
            if (comma == nullptr) return missing_field(record, field_number, field_length);
            p = comma + 1;
            if (*p == '\0') break;
        }
    }
    char* begin = p;
    char* end;
    if (is_quote(*p)) {
        begin = p + 1;
        end = std::strchr(begin, *p);
    } else {
        end = std::strchr(p, ',');
    }
    if (end == nullptr) end = begin + std::strlen(begin);
    *field_length = static_cast<int>(end - begin);
    return begin;
}

char* normalise_numeric_field(const char* record, char* buffer, const char* field,
                              int* field_length, int field_number) {
    std::memset(buffer, '0', kNumericFieldWidth);
    buffer[kNumericFieldWidth] = '\0';
    // Blanks and a plus sign in front would sit behind the padding zeros and end the number
    // there, so they are dropped; a minus sign is kept in the first column.
    int length = *field_length;
    int at = 0;
    while (at < length && (field[at] == ' ' || field[at] == '\t')) ++at;
    if (at < length && field[at] == '+') ++at;
    bool negative = at < length && field[at] == '-';
    int text_length = length - at;
    if (text_length > kNumericFieldWidth) {
        std::printf("Field number %d too long for numeric compare in string:\n", field_number);
        std::fputs(record, stdout);
        std::fputc('\n', stdout);
    } else {
        std::memcpy(buffer + kNumericFieldWidth - text_length, field + at,
                    static_cast<size_t>(text_length));
        if (negative) buffer[kNumericFieldWidth - text_length] = '0';
    }
    if (negative) buffer[0] = '-';
    *field_length = kNumericFieldWidth;
    return buffer;
}
