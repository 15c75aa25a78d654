// The inputs of an ordax record job: their bytes cut into records of the job's form (lines of
// LF or NUL, CR LF lines, CSV records, fixed-length records, a dBase table's records), the
// header kept apart, and the faults of a form named with their byte offset.
//
// In memory every record of a line form is followed by a NUL, where its end byte (and the CR
// of a CR LF end) stood: the record order's contract for lines (records/record_key_order.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "programs/ordax/ordax_options.h"
#include "records/csv_fields.h"
#include "records/dbase_table.h"

struct RecordSpan {
    const char* text;
    int64_t length;  // its end byte (and CR LF's CR) excluded
};

struct RecordInput {
    std::string name;     // as given ("-": standard input)
    std::vector<char> bytes;  // every byte read, line ends made NULs, and a NUL after them
                              // (its buffer stays where it is when the input is moved)
    std::optional<RecordSpan> header;  // --header's first record, or none in an empty input
    std::vector<RecordSpan> records;   // the records after the header, in input order
};

// How the job's records lie in its inputs.
struct RecordLayoutOfJob {
    int64_t record_size = 0;  // fixed records (a table's record length), 0 for line forms
    bool csv = false;
    CsvFormat csv_format;
    char end_byte = '\n';
    bool crlf = false;
    bool header = false;
    std::optional<DbaseTable> table;  // the inputs are dBase tables of this layout
    std::vector<uint8_t> table_header;  // the first table's header, as read
};

// Looks at the inputs before anything is read as data: whether they are dBase tables (regular
// files in the default line form only), and whether a regular file of fixed records ends with
// a short one. Ends the program (status 2) with the fault: a table of another version or size
// than its header, a table among inputs that are not, tables of different layouts, a short
// record.
RecordLayoutOfJob inspect_inputs(const OrdaxOptions& options,
                                 const std::vector<std::string>& names);

// Reads one input whole and cuts it into records. Ends the program on a read error, a short
// fixed record (from a pipe), a quoted CSV field not closed at the end of the input.
RecordInput read_record_input(const std::string& name, const RecordLayoutOfJob& layout);

// The bytes of the header record at the start of a regular file of a line form (its end
// byte included), or -1 when the file holds no whole record.
int64_t header_record_bytes(const std::string& name, const RecordLayoutOfJob& layout,
                            std::string& header);

// True when every CSV record of the regular file is one line: no quoted field holds the end
// byte, and none is left open. Checked on every thread.
bool csv_records_are_lines(const std::string& name, const RecordLayoutOfJob& layout);

// The bytes a record is written back with after its text: the line end of the form.
std::string record_end_of(const RecordLayoutOfJob& layout);

[[noreturn]] void fail_on_file(const char* what, const std::string& name, int error);

// path as an absolute path: from the working directory when it is relative.
std::string absolute_path(const std::string& path);

// What the header of a regular file says it is (kNotTable for anything but a regular file).
DbaseHeaderKind probe_dbase_file(const std::string& name, DbaseTable& table);

// The command line read as parse_ordax_arguments reads it, with one more rule for -k NAME: a
// -k that is no position is kept as a name only where something can name it (--csv with
// --header, or a dBase table among the operands); otherwise the line is read again without
// names, so that its first fault is the one sort(1) reports, where sort(1) reports it.
ParsedOptions parse_ordax_command_line(const std::vector<std::string>& words,
                                       OptionEnvironment environment);
