// Finding the fields of CSV records.
#include "records/csv_fields.h"

#include <cstring>

namespace {

// Finds the fields of a CSV record in place, giving offsets into the caller's text instead of
// copies. find_csv_record_end first cuts a record out of the text; scan_field then reads one field
// from a given offset, and the find and count functions step from separator to separator with it.
// append_csv_value turns a field into its value, undoing the quoting where needed. No state is
// kept between calls, so a field's offsets are good just for the record they came from.
const char* find_byte(const char* from, const char* to, char c) {
    return static_cast<const char*>(std::memchr(from, c, static_cast<size_t>(to - from)));
}

// The record's bytes that hold fields: its final CR left out.
size_t field_bytes(const char* record, size_t length) {
    return length > 0 && record[length - 1] == '\r' ? length - 1 : length;
}

// Reads the field that begins at offset at; returns it with stop at its separator (or length).
CsvField scan_field(const CsvFormat& format, const char* record, size_t length, size_t at) {
    const char* end = record + length;
    CsvField field;
    field.present = true;
    // A quote opens a quoted field only as its first byte; in ab"c it is data. After a trailing
    // separator at equals length, which gives an empty field.
    if (at < length && format.is_quote(record[at])) {
        const char quote = record[at];
        field.quoted = true;
        field.begin = at + 1;
        const char* p = record + at + 1;
        while (true) {
            const char* closing = find_byte(p, end, quote);
            if (closing == nullptr) {  // not closed: the rest of the record
                field.end = field.stop = length;
                return field;
            }
            if (closing + 1 < end && closing[1] == quote) {
                // The raw bytes now differ from the value, so append_csv_value must rebuild it.
                field.plain = false;
                p = closing + 2;
                continue;
            }
            field.end = static_cast<size_t>(closing - record);
            const char* separator = find_byte(closing + 1, end, format.separator);
            field.stop = separator != nullptr ? static_cast<size_t>(separator - record) : length;
            // Text after the closing quote still belongs to the value: "ab"cd, has end 3 and stop
            // 6, so it is not plain and reads as abcd.
            if (field.stop != field.end + 1) field.plain = false;
            return field;
        }
    }
    field.begin = at;
    const char* separator = find_byte(record + at, end, format.separator);
    field.end = field.stop = separator != nullptr ? static_cast<size_t>(separator - record) : length;
    return field;
}

}  // namespace

// Returns the offset of the end byte itself, passing over those inside quotes: in "a\nb",c\n with
// \n as the end byte, that is 7, not 2.
CsvRecordEnd find_csv_record_end(const CsvFormat& format, const char* text, size_t length,
                                 char end_byte) {
    size_t at = 0;
    bool field_start = true;
    while (at < length) {
        const char c = text[at];
        if (field_start && format.is_quote(c)) {
            // A quoted field: to its closing quote, doubled quotes being data.
            const char* p = text + at + 1;
            const char* end = text + length;
            while (true) {
                const char* closing = find_byte(p, end, c);
                // The true flag tells the caller that the text ran out inside quotes.
                if (closing == nullptr) return {length, true};
                if (closing + 1 < end && closing[1] == c) {
                    p = closing + 2;
                    continue;
                }
                at = static_cast<size_t>(closing - text) + 1;
                break;
            }
            // Only a separator starts a new field, so a quote character later in this one is data.
            field_start = false;
            continue;
        }
        if (c == end_byte) return {at, false};
        field_start = c == format.separator;
        ++at;
    }
    return {length, false};
}

// number counts from 0. In a,b field 2 is absent, while in a, field 1 is present and empty.
CsvField find_csv_field(const CsvFormat& format, const char* record, size_t length,
                        int64_t number) {
    length = field_bytes(record, length);
    size_t at = 0;
    for (int64_t i = 0;; ++i) {
        CsvField field = scan_field(format, record, length, at);
        if (i == number) return field;
        if (field.stop >= length) return CsvField{};
        at = field.stop + 1;
    }
}

CsvField find_next_csv_field(const CsvFormat& format, const char* record, size_t length,
                             const CsvField& field) {
    length = field_bytes(record, length);
    if (!field.present || field.stop >= length) return CsvField{};
    // Goes on from the known separator, so walking a record this way does not rescan it from the
    // start for each field.
    return scan_field(format, record, length, field.stop + 1);
}

void append_csv_value(const char* record, size_t length, const CsvField& field,
                      std::string& out) {
    if (!field.present) return;
    if (field.plain) {
        out.append(record + field.begin, field.end - field.begin);
        return;
    }
    length = field_bytes(record, length);
    // Only quoted fields lose plain, so begin is at least 1 and the byte before it is the opening
    // quote.
    const char quote = record[field.begin - 1];
    const char* p = record + field.begin;
    const char* end = record + length;
    while (true) {
        const char* closing = find_byte(p, end, quote);
        if (closing == nullptr) {
            out.append(p, static_cast<size_t>(end - p));
            return;
        }
        out.append(p, static_cast<size_t>(closing - p));
        if (closing + 1 < end && closing[1] == quote) {
            // Each doubled quote yields one: "a""b" becomes a"b.
            out.push_back(quote);
            p = closing + 2;
            continue;
        }
        out.append(closing + 1, record + field.stop - (closing + 1));
        return;
    }
}

int64_t count_csv_fields(const CsvFormat& format, const char* record, size_t length) {
    length = field_bytes(record, length);
    size_t at = 0;
    // Starts at 1 because even an empty record has one empty field; a, has two.
    for (int64_t count = 1;; ++count) {
        CsvField field = scan_field(format, record, length, at);
        if (field.stop >= length) return count;
        at = field.stop + 1;
    }
}
