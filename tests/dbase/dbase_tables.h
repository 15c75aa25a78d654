// dBase tables built byte by byte for the tests: headers, records, memo files, and reading
// the records of a table back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dbase_tables {

// One field of a table.
struct Field {
    std::string name;  // at most 10 characters, upper case
    char type;         // C N L D F M
    int length;        // bytes in the record
};

using Row = std::vector<std::string>;  // one value per field, padded to the field's length

// A dBase III family header (version 0x03, 0x83 or 0xF5) for the fields: 32 bytes, one
// descriptor per field, the 0x0D mark. record_length_word 0 writes the true record length.
std::string dbase3_header(uint8_t version, const std::vector<Field>& fields, uint32_t records,
                          int record_length_word = 0);

// The 521-byte dBase II header (at most 32 fields).
std::string dbase2_header(const std::vector<Field>& fields, uint16_t records,
                          int record_length_word = 0);

// A value padded to its field: numbers right-aligned, everything else left-aligned.
std::string fit(const Field& field, const std::string& value);

// The records (deletion flag ' ', then the fields) of rows, back to back.
std::string records(const std::vector<Field>& fields, const std::vector<Row>& rows);

// A whole table: header, records and the end-of-file byte 0x1A.
std::string dbase3_table(uint8_t version, const std::vector<Field>& fields,
                         const std::vector<Row>& rows);
std::string dbase2_table(const std::vector<Field>& fields, const std::vector<Row>& rows);

// A memo file of blocks: a .DBT (512-byte blocks) or an .FPT (64-byte blocks) holding texts.
std::string dbt_memo_file(const std::vector<std::string>& texts);
std::string fpt_memo_file(const std::vector<std::string>& texts);

// The records of a table of the given header length and record length, one string each, up to
// the end-of-file byte or the end of the bytes.
std::vector<std::string> split_records(const std::string& table, int header_length,
                                       int record_length);

// The value of field index of a record (after the deletion flag).
std::string field_value(const std::vector<Field>& fields, const std::string& record, int index);

int record_length(const std::vector<Field>& fields);

// The records of shapelib's `dbfdump -m` output ("Record: n", then a "FIELD: value" line per
// field), each as its field lines.
std::vector<std::string> dbfdump_records(const std::string& dump);

// A python3-dbf script that writes (`create NAME TYPE`, TYPE db3 or fp) a table of ten people
// with a memo field, or prints (`dump NAME`) its records as name|amt|paid|when|note lines.
extern const char kPythonDbfScript[];

}  // namespace dbase_tables
