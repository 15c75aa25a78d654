// Reading one memory load of records into the sort's text buffers.
#pragma once

#include <cstdint>

#include "engine/line_end.h"
#include "engine/reporter.h"

// Text buffers a load may use; buffers the reader adds by growth count among them.
constexpr int kMaxTextBuffers = 24;

// One record of a memory load, as the record table holds it.
struct RecordEntry {
    char* text;       // the record's first byte, in a text buffer
    uint32_t length;  // its bytes, the line end excluded; a line is followed by a NUL
};

// The longest line a record entry can describe.
constexpr int64_t kLongestLine = UINT32_MAX;

// The bytes of a sort's input as the reader takes them: one file, or several inputs one after
// the other (records/sort_inputs.h).
class InputSource {
public:
    virtual ~InputSource() = default;

    // Reads up to count bytes of the current input into into: fewer only where that input
    // ends, and 0 from then on. A read error ends the run through the reporter.
    virtual int64_t read(char* into, int64_t count) = 0;

    // The current input has ended: makes the next one current. False when none is left.
    virtual bool next_input() = 0;

    // True when the records come from the user input exit instead.
    virtual bool user_exit() const { return false; }
};

// Reads the loads of one input, in place into the text buffers.
//
// read() fills one load: records stay in place in text_buffers (each room bytes to read into,
// plus kRecordSlack owned bytes after them) and record_table[1..*count] describes them. Returns
// -1 when the input has ended (the counted records are the last ones, *count may be 0),
// otherwise a positive value: the load is full and more input follows.
//
// input is the source of the bytes (a descriptor from the file layer in the form that takes a
// channel, or kUserExitChannel for the user input exit). record_length: 1-4096 fixed records,
// 0 variable lines, -1 delimited lines; a dBase table's records end at its end-of-file byte.
// Lines follow the reader's line rule (records/line_rule.h): the original rule unless the
// constructor says otherwise. A NUL inside a line is data. The first line end of the input
// sets line_end(). Where a source has several inputs, each one's lines end with it: the bytes
// after the last end byte of an input are its last line, never joined to the next input's
// first. *longest_record: in, the longest record so far; out, raised to the longest line
// seen, counted with its line end. *bytes_read: in/out, input bytes accounted for.
//
// The line reader may grow the buffer set: it allocates text_buffers[i + 1] itself with
// std::malloc(room + kRecordSlack) and lowers *table_capacity (the entries of record_table)
// by the entries that pay for it; the caller frees every non-null buffer with std::free.
//
// A line that cannot fit one buffer with its line end ends the run through the reporter, as
// does a read error of input (named input_name) - unless the reader may grow its buffers: it
// then enlarges that buffer with std::realloc (text_buffers[i] may change) until the line fits.
class RecordReader {
public:
    RecordReader(const char* input_name, Reporter& reporter, LineRule rule = {},
                 bool grow_for_long_lines = false)
        : input_name_(input_name),
          reporter_(&reporter),
          rule_(rule),
          grow_(grow_for_long_lines) {}

    int read(RecordEntry* record_table, int64_t* count, char* text_buffers[kMaxTextBuffers],
             int64_t room, InputSource& input, int16_t record_length, bool dbase_table,
             int64_t* table_capacity, int64_t* longest_record, int64_t* bytes_read);

    // The same over one descriptor (or the user exit's channel).
    int read(RecordEntry* record_table, int64_t* count, char* text_buffers[kMaxTextBuffers],
             int64_t room, int32_t input, int16_t record_length, bool dbase_table,
             int64_t* table_capacity, int64_t* longest_record, int64_t* bytes_read);

    // The form of the first line end read, CR LF until the reader meets one.
    LineEnd line_end() const { return line_end_; }

private:
    // Where the first line not yet taken begins: bytes [offset, end) of text buffer index.
    struct Carry {
        int buffer = -1;              // text buffer holding the carried bytes; -1 for none
        int64_t offset = 0;           // first carried byte
        int64_t end = 0;              // one past the last carried byte
        bool after_line_end = false;  // the carried bytes (maybe none) follow a line end
    };

    int64_t read_input(InputSource& input, char* into, int64_t count);
    int64_t read_across(InputSource& input, char* into, int64_t count);
    int read_fixed(RecordEntry* table, int64_t* count, char** buffers, int64_t room,
                   InputSource& input, int64_t length, bool dbase, int64_t capacity,
                   int64_t* bytes_read);
    int read_lines(RecordEntry* table, int64_t* count, char** buffers, int64_t room,
                   InputSource& input, int64_t* table_capacity, int64_t* longest_record,
                   int64_t* bytes_read);
    static int64_t first_end_of_file(const char* buffer, int64_t records, int64_t length);
    void take_lines_in_pieces(char* buffer, int64_t& line, int64_t from, int64_t end,
                              RecordEntry* table, int64_t* n, int64_t most,
                              int64_t* longest_record);
    int read_from_exit(RecordEntry* table, int64_t* count, char* buffer, int64_t room,
                       int16_t record_length, int64_t capacity, int64_t* longest_record,
                       int64_t* bytes_read);
    int64_t room_of(int buffer, int64_t room) const {
        return grown_[buffer] > room ? grown_[buffer] : room;
    }
    void grow_buffer(char** buffers, int buffer, int64_t room, int64_t needed);
    [[noreturn]] void line_too_long(int64_t room);

    const char* input_name_;
    Reporter* reporter_;
    LineRule rule_;
    bool grow_;
    int64_t grown_[kMaxTextBuffers] = {};  // bytes of each buffer that has grown past room
    Carry carry_;
    bool line_end_seen_ = false;
    LineEnd line_end_ = LineEnd::kCrLf;
};

// A job resumed past its sort phase reads no records: the form of the input's first line end
// is taken from the file name instead. The user exit, an input without a line end and one
// that is gone give CR LF, the form of a run that met no line end.
LineEnd find_input_line_end(const char* name, Reporter& reporter);

// True when the data of the input file name ends with the 0x1A end mark of the old system: its
// last byte is 0x1A, past the last whole record for fixed records of record_length (> 1) bytes.
// A missing input, the user exit (':' names) and an empty file have no mark.
bool input_ends_with_mark(const char* name, int record_length, Reporter& reporter);
