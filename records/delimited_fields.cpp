// Finding and preparing the fields of delimited records, with their two warnings.
#include "records/delimited_fields.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>

namespace {

// The field number and text of every record already reported missing a field. A record is
// known by its text, because the merge meets it again at another place in memory; two records
// of the same text would print the same warning.
std::unordered_set<std::string> reported_missing;
std::mutex reported_missing_lock;

}  // namespace

void warn_missing_field(const char* record, int field_number) {
    std::string reported = std::to_string(field_number) + ':' + record;
    std::lock_guard<std::mutex> hold(reported_missing_lock);
    if (!reported_missing.insert(std::move(reported)).second) return;
    std::printf("Warning field %d not present in the following record:\n", field_number);
    std::fputs(record, stdout);
    std::fputc('\n', stdout);
}

void forget_missing_field_warnings() {
    std::lock_guard<std::mutex> hold(reported_missing_lock);
    reported_missing.clear();
}

const char* locate_delimited_field(const char* record, int field_number, int* field_length) {
    const char* field = find_delimited_field(record, field_number, field_length);
    if (field == nullptr) warn_missing_field(record, field_number);
    return field;
}

int numeric_text_start(const char* field, int length) {
    int at = 0;
    while (at < length && (field[at] == ' ' || field[at] == '\t')) ++at;
    if (at < length && field[at] == '+') ++at;
    return at;
}

char* normalise_numeric_field(const char* record, char* buffer, const char* field,
                              int* field_length, int field_number) {
    std::memset(buffer, '0', kNumericFieldWidth);
    buffer[kNumericFieldWidth] = '\0';
    // A minus sign is kept in the first column.
    int length = *field_length;
    int at = numeric_text_start(field, length);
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
