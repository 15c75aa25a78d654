// Finding and preparing the fields of delimited records, with their two warnings.
#include "records/delimited_fields.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>

// Reports fields that are missing or too long, and rewrites numeric fields to one fixed width so
// that they can be compared column by column. The locating and normalising functions hold no state
// and pass their complaints to FieldWarnings, whose lock guards the set of reported records and is
// held while the reporter is called.
void FieldWarnings::missing_field(const char* record, int field_number) {
    // The colon keeps the keys apart: without it, field 1 of record 2a and field 12 of record a
    // would both give 12a.
    std::string reported = std::to_string(field_number) + ':' + record;
    std::lock_guard<std::mutex> hold(lock_);
    if (!reported_.insert(std::move(reported)).second) return;
    reporter_->warn({ReportKind::kMissingField, {field_number}, record});
}

// Nothing is remembered here, so every call gives a warning.
void FieldWarnings::numeric_too_long(const char* record, int field_number) {
    std::lock_guard<std::mutex> hold(lock_);
    reporter_->warn({ReportKind::kNumericFieldTooLong, {field_number}, record});
}

const char* locate_delimited_field(const char* record, int field_number, int* field_length,
                                   FieldWarnings& warnings) {
    const char* field = find_delimited_field(record, field_number, field_length);
    if (field == nullptr) warnings.missing_field(record, field_number);
    return field;
}

int numeric_text_start(const char* field, int length) {
    int at = 0;
    while (at < length && (field[at] == ' ' || field[at] == '\t')) ++at;
    if (at < length && field[at] == '+') ++at;
    return at;
}

char* normalise_numeric_field(const char* record, char* buffer, const char* field,
                              int* field_length, int field_number, FieldWarnings& warnings) {
    // The zeros are both the padding and the value left when the text is empty or too long.
    std::memset(buffer, '0', kNumericFieldWidth);
    buffer[kNumericFieldWidth] = '\0';
    // A minus sign is kept in the first column.
    int length = *field_length;
    int at = numeric_text_start(field, length);
    bool negative = at < length && field[at] == '-';
    int text_length = length - at;
    if (text_length > kNumericFieldWidth) {
        warnings.numeric_too_long(record, field_number);
    } else {
        std::memcpy(buffer + kNumericFieldWidth - text_length, field + at,
                    static_cast<size_t>(text_length));
        if (negative) buffer[kNumericFieldWidth - text_length] = '0';
    }
    // This must follow the clearing of the old sign, since a text of 16 characters has its minus
    // in column 0 already. For -12.5 the text lands in columns 11 to 15, column 11 becomes 0, and
    // the result is -0000000000012.5.
    if (negative) buffer[0] = '-';
    *field_length = kNumericFieldWidth;
    return buffer;
}
