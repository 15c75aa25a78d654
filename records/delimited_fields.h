// Fields of delimited (comma-separated) records.
#pragma once

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

#include "engine/reporter.h"

// Width of a normalised numeric field, and the buffer it needs with its NUL.
constexpr int kNumericFieldWidth = 16;
constexpr int kNumericBufferSize = kNumericFieldWidth + 1;

// The warnings of one job's delimited fields, reported through its reporter. A record that
// lacks a field is reported once per record text and field number: a record is compared many
// times, and one warning says all there is to say about it. A record is known by its text,
// because the merge meets it again at another place in memory; two records of the same text
// give one warning. Safe to call from several threads.
class FieldWarnings {
public:
    explicit FieldWarnings(Reporter& reporter) : reporter_(&reporter) {}

    // Record (a NUL-ended text) lacks field field_number (from 0).
    void missing_field(const char* record, int field_number);

    // Field field_number of record is too long for the numeric comparison.
    void numeric_too_long(const char* record, int field_number);

private:
    Reporter* reporter_;
    std::unordered_set<std::string> reported_;
    std::mutex lock_;
};

// Finds field field_number (from 0) of a NUL-terminated record: returns its first character
// and stores its length in *field_length, or warns that it is missing, stores 0 and returns
// nullptr.
const char* locate_delimited_field(const char* record, int field_number, int* field_length,
                                   FieldWarnings& warnings);

// As locate_delimited_field without the warning, inline for the key walk. Fields are
// separated by commas; a field that begins with a double quote or an apostrophe runs to the
// next occurrence of that character, commas included, and the characters between its closing
// quote and the next comma belong to no field. A record that ends with a comma has an empty
// last field that stands for every higher field number.
inline const char* find_delimited_field(const char* record, int field_number,
                                        int* field_length) {
    auto is_quote = [](char c) { return c == '"' || c == '\''; };
    const char* p = record;
    if (field_number > 0 && *p != '\0') {
        for (int skipped = 0; skipped < field_number; ++skipped) {
            const char* from = is_quote(*p) ? std::strchr(p + 1, *p) : p;
            const char* comma = from != nullptr ? std::strchr(from, ',') : nullptr;
            if (comma == nullptr) {
                *field_length = 0;
                return nullptr;
            }
            p = comma + 1;
            if (*p == '\0') break;
        }
    }
    const char* begin = p;
    const char* end;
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

// Where the text of a numeric field of length bytes begins for normalise_numeric_field: past
// its leading blanks and tabs and a plus sign, which would sit behind the padding zeros and end
// the number there. A text longer than kNumericFieldWidth from there is too long for it.
int numeric_text_start(const char* field, int length);

// Writes the 16-character right-aligned form of a numeric field into buffer (which holds
// kNumericBufferSize bytes), sets *field_length to 16 and returns buffer. A field too long for
// it reads as zero, after a warning; record and field_number serve only that warning.
char* normalise_numeric_field(const char* record, char* buffer, const char* field,
                              int* field_length, int field_number, FieldWarnings& warnings);
