// Reading ordax's record options (--record-size, --crlf, --csv, --quotes, --header, --key-at,
// --resume-dir, --stats), checking them against sort(1)'s, and naming the keys that name a CSV
// column or a dBase field once the inputs are known.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "programs/ordax/ordax_options.h"
#include "programs/ordax/ordax_record_request.h"
#include "records/csv_fields.h"
#include "records/dbase_table.h"
#include "records/record_key_order.h"

enum class RecordOption { kRecordSize, kCrlf, kCsv, kQuotes, kHeader, kKeyAt, kResumeDir, kStats };

// Takes one option (argument null for one given without) into request: empty, or the
// refusal's message (lines ending with '\n', as the parser's messages).
std::string take_record_option(RecordOption which, const std::string* argument,
                               RecordRequest& request, bool utf8_quotes);

// For a -k argument that is no position: splits NAME[,LETTERS] (letters of sort(1)'s keys
// after the last comma); false when text is no name (empty, or beginning as a position does:
// a digit, a sign, a point or a comma).
bool split_key_name(const std::string& text, std::string& name, std::string& letters);

// The checks between these options and the others, once every option is read; also gives
// the CSV format -t's separator, and the sequence of keys the whole-line key of the global
// letters. Empty, or the refusal's message.
std::string check_record_options(OrdaxOptions& options, bool utf8_quotes);

// The CSV format of the options.
CsvFormat csv_format_of(const OrdaxOptions& options);

// What the inputs say about names: the header's column names (CSV), or the table's fields.
struct RecordLayout {
    std::vector<std::string> columns;
    std::optional<DbaseTable> table;
};

// The column names of a CSV header record.
std::vector<std::string> csv_column_names(const CsvFormat& format, const char* record,
                                          size_t length);

// Gives every key its place, the named ones by layout, into options.records.keys. Empty, or
// the refusal's message (one line, after "ordax: ").
std::string resolve_record_keys(OrdaxOptions& options, const RecordLayout& layout,
                                bool utf8_quotes);

// The keys of the options in the order given, when none is named (resolved or not needed):
// what record_order_of takes when the job did not resolve them.
std::vector<RecordKey> unnamed_record_keys(const OrdaxOptions& options);
