// Fields of CSV records (RFC 4180): fields separated by one byte; a field whose first byte is a
// quote character is quoted, runs to the next lone quote of that character, and holds a quote
// doubled as one quote; separators and line ends inside it are data. So a record ends at the
// first end byte (LF, or NUL with -z) outside quotes, and may hold several lines.
//
// Where RFC 4180 asks for more than a CSV writer gives, the reading is lenient, as CSV readers
// are: a quote character inside an unquoted field is data, and the bytes after a closing quote
// up to the next separator belong to the same field (`"ab"c` is abc). A record's final CR (of a
// CR LF line end) belongs to no field.
//
// A record's fields are numbered from 0. An empty record has one field, empty; a record ending
// with a separator has an empty last field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct CsvFormat {
    char separator = ',';
    std::string quotes = "\"";  // the bytes that open a quoted field

    bool is_quote(char c) const { return quotes.find(c) != std::string::npos; }
};

// Where a record that begins at text ends, looking at no more than length bytes.
struct CsvRecordEnd {
    size_t end;          // offset of the end byte that ends it, or length when none does
    bool inside_quotes;  // the bytes ran out inside a quoted field
};
CsvRecordEnd find_csv_record_end(const CsvFormat& format, const char* text, size_t length,
                                 char end_byte);

// One field of a record, as its bytes lie in the record.
struct CsvField {
    size_t begin = 0;      // first byte of the field's text (after an opening quote)
    size_t end = 0;        // one past its last byte (before the closing quote)
    bool present = false;  // the record has the field
    bool plain = true;     // its value is exactly bytes [begin, end): no doubled quote inside
                           // and nothing after the closing quote
    bool quoted = false;   // it opens with a quote character
    size_t stop = 0;       // the separator that ends it, or the record's length
};

// Field `number` (from 0) of a record of length bytes (its end byte excluded).
CsvField find_csv_field(const CsvFormat& format, const char* record, size_t length,
                        int64_t number);

// The field after field in the same record (not present when field is the last one).
CsvField find_next_csv_field(const CsvFormat& format, const char* record, size_t length,
                             const CsvField& field);

// The value of a field: its bytes with the quoting undone (quotes of a quoted field dropped,
// doubled quotes made single, the bytes after the closing quote kept). Appends to out.
void append_csv_value(const char* record, size_t length, const CsvField& field,
                      std::string& out);

// The number of fields of a record.
int64_t count_csv_fields(const CsvFormat& format, const char* record, size_t length);
