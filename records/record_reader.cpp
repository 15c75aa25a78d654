// The record reader: one memory load of records, read in place into the text buffers.
//
// RecordReader::read dispatches on the input: the user input exit, fixed-length records (plain files
// and dBase tables), or text lines (variable and delimited records). Records are never moved
// after they are read; the record table holds the place and length of each from entry 1.
//
// The line reader scans each buffer once for LF bytes, by the rule of records/line_rule.h (a line
// ends at an LF, a CR right before the LF belongs to the line end), so CR LF files, LF files and
// mixed ones all read line by line; a NUL inside a line is data and stays part of the record. The line end is
// overwritten by NULs, so a line's text is also a C string up to its first NUL (as the
// delimited field search wants). The bytes after the last line end of a buffer (a line cut by
// the buffer's end) are carried: copied to the front of the next buffer, or of the first
// buffer of the next load, before more is read behind them, so every line handed on is whole.
// The carry lives in the reader for the whole input. A 0x1A right after a line end ends the
// data, wherever the buffers happen to split the input. At the end of the input the bytes
// after the last line end are the last line, without a final 0x1A end-of-file mark; the
// writers give it a line end like every other line. The first line end of the run tells the
// writers which form to give their lines.
//
// When lines are long the record table holds far more entries than a load can use; the reader
// then trades entries for one more buffer (up to kMaxTextBuffers), lowering the table's
// capacity in place.
#include "records/record_reader.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "files/file_access.h"
#include "platform/file_io.h"
#include "records/key_compare.h"
#include "records/line_rule.h"

namespace {

// Space the exit reader keeps for a line record when the job names no record length.
constexpr int64_t kExitLineSpace = 4096;

// Table entries the reader keeps clear of the capacity, as the sort expects.
constexpr int64_t kTableReserve = 2;

void raise_longest(int64_t* longest_record, int64_t length) {
    if (length > *longest_record) *longest_record = length;
}

// Trades record table entries for buffer i + 1 when the entries will not be needed: the
// loads so far show how many lines a buffer holds.
void grow_buffers(char** buffers, int i, int64_t n, int64_t room, int64_t* table_capacity) {
    int64_t estimate = n / i + 1;
    int64_t entries = room / static_cast<int64_t>(sizeof(RecordEntry)) + 16;
    if (*table_capacity - (n + estimate + 16) <= entries) return;
    char* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(room + kRecordSlack)));
    if (buffer == nullptr) return;
    buffers[i + 1] = buffer;
    *table_capacity -= entries;
}

}  // namespace

int64_t RecordReader::read_input(int32_t input, char* into, int64_t count) {
    if (count <= 0) return 0;
    const int64_t got = platform_read_parallel(input, into, count);
    if (got < 0) fail_on_read_error(input_name_, *reporter_);
    return got;
}

int RecordReader::read_fixed(RecordEntry* table, int64_t* count, char** buffers, int64_t room,
                             int32_t input, int64_t length, bool dbase, int64_t capacity,
                             int64_t* bytes_read) {
    const int64_t per_buffer = room / length;
    int64_t n = 0;
    int64_t want = 0;
    int64_t got = 0;
    for (int i = 0; i < kMaxTextBuffers && buffers[i] != nullptr; ++i) {
        int64_t allowed = capacity - n - kTableReserve;
        want = length * (per_buffer > allowed ? allowed : per_buffer);
        got = read_input(input, buffers[i], want);
        for (int64_t at = 0; at + length <= got && n < capacity - kTableReserve; at += length) {
            if (dbase && buffers[i][at] == kEndOfFileByte) {
                // The table ends at its end-of-file byte, whatever may follow it.
                *count = n;
                return -1;
            }
            table[++n] = {buffers[i] + at, static_cast<uint32_t>(length)};
            *bytes_read += length;
        }
        if (got != want || n >= capacity - kTableReserve) break;
    }
    *count = n;
    return got != want ? -1 : static_cast<int>(length);
}

void RecordReader::line_too_long(int64_t room) {
    reporter_->fail({ReportKind::kLineTooLong, {room}});
}

int RecordReader::read_lines(RecordEntry* table, int64_t* count, char** buffers, int64_t room,
                             int32_t input, int64_t* table_capacity, int64_t* longest_record,
                             int64_t* bytes_read) {
    // As many records as the table takes with one provisional entry for the next line.
    const int64_t most = *table_capacity - kTableReserve - 1;
    int64_t n = 0;
    for (int i = 0; i < kMaxTextBuffers && buffers[i] != nullptr; ++i) {
        char* buffer = buffers[i];
        int64_t pos = 0;
        if (carry_.buffer >= 0 && carry_.offset < carry_.end) {
            pos = carry_.end - carry_.offset;
            std::memmove(buffer, buffers[carry_.buffer] + carry_.offset, static_cast<size_t>(pos));
        }
        int64_t got = read_input(input, buffer + pos, room - pos);
        *bytes_read += got;
        const int64_t end = pos + got;
        const bool input_ended = got < room - pos;

        int64_t line = 0;
        bool data_ended = pos == 0 && got > 0 && carry_.after_line_end && ends_data(buffer[0]);
        bool table_full = false;
        bool after_line_end = carry_.after_line_end && pos == 0;
        // Carried bytes are scanned again: a table that filled up leaves whole lines there.
        while (!data_ended && line < end) {
            char* lf = find_line_feed(buffer + line, buffer + end);
            if (lf == nullptr) break;
            const int64_t at = lf - buffer;
            const int64_t text_end = line_text_end(buffer + line, lf) - buffer;
            if (text_end - line > kLongestLine) line_too_long(kLongestLine);
            if (!line_end_seen_) {
                line_end_seen_ = true;
                line_end_ = line_end_form(buffer + text_end, lf);
            }
            buffer[text_end] = '\0';
            buffer[at] = '\0';
            table[++n] = {buffer + line, static_cast<uint32_t>(text_end - line)};
            raise_longest(longest_record, at + 1 - line);
            line = at + 1;
            after_line_end = line == end;
            if (line < end && ends_data(buffer[line])) data_ended = true;
            if (n >= most) {
                table_full = true;
                break;
            }
        }

        if (data_ended || (input_ended && line == end)) {
            carry_ = Carry();
            *count = n;
            return -1;
        }
        if (table_full) {
            carry_ = Carry{i, line, end, after_line_end};
            *count = n;
            return 1;
        }
        if (input_ended) {
            const int64_t last = last_line_text_end(buffer + line, buffer + end) - buffer;
            if (last > line) {
                buffer[last] = '\0';
                table[++n] = {buffer + line, static_cast<uint32_t>(last - line)};
                raise_longest(longest_record, last - line + 2);
            }
            carry_ = Carry();
            *count = n;
            return -1;
        }
        if (line == 0) line_too_long(room);
        carry_ = Carry{i, line, end, after_line_end};
        if (i + 1 < kMaxTextBuffers && buffers[i + 1] == nullptr && i >= 1)
            grow_buffers(buffers, i, n, room, table_capacity);
    }
    *count = n;
    return 1;
}

int RecordReader::read_from_exit(RecordEntry* table, int64_t* count, char* buffer, int64_t room,
                                 int16_t record_length, int64_t capacity,
                                 int64_t* longest_record, int64_t* bytes_read) {
    const int64_t space = record_length > 0 ? record_length : kExitLineSpace;
    const bool lines = record_length <= 0;
    int64_t next = 0;
    int64_t n = 0;
    for (;;) {
        int64_t left = room - next;
        int length =
            user_input_exit(buffer + next, left > INT_MAX ? INT_MAX : static_cast<int>(left));
        if (length == -1) {
            *count = n;
            return -1;
        }
        if (length < 1 || length > left)
            reporter_->fail({ReportKind::kExitRecordLength, {length, left}});
        // A line is the text up to the NUL the exit stored, written with a line end instead.
        const int64_t text =
            lines ? static_cast<int64_t>(strnlen(buffer + next, static_cast<size_t>(length)))
                  : length;
        table[++n] = {buffer + next, static_cast<uint32_t>(text)};
        raise_longest(longest_record, lines ? length + 1 : length);
        *bytes_read += length;
        next += length;
        if (n >= capacity - kTableReserve || next >= room - space) {
            *count = n;
            return length;
        }
    }
}

bool input_ends_with_mark(const char* name, int record_length, Reporter& reporter) {
    if (name[0] == ':') return false;
    const char* refusal = nullptr;
    const int fd = platform_open_regular_file(name, &refusal);
    if (refusal != nullptr) refuse_sort_input(name, refusal, reporter);
    if (fd < 0) return false;
    const int64_t size = platform_descriptor_size(fd);
    char last = 0;
    const int64_t got = size > 0 ? platform_read_at(fd, &last, 1, size - 1) : 0;
    if (got < 0) fail_on_read_error(name, reporter);
    platform_close(fd);
    if (got != 1 || last != kEndOfFileByte) return false;
    return record_length <= 0 || (record_length > 1 && size % record_length == 1);
}

LineEnd find_input_line_end(const char* name, Reporter& reporter) {
    LineEnd form = LineEnd::kCrLf;
    if (name[0] == ':') return form;
    // A missing input leaves the form of CR LF lines; a FIFO or a device in its place would
    // be waited on or read for ever.
    const char* refusal = nullptr;
    const int fd = platform_open_regular_file(name, &refusal);
    if (refusal != nullptr) refuse_sort_input(name, refusal, reporter);
    if (fd < 0) return form;
    char block[64 * 1024];
    char before = 0;  // the byte in front of the block
    for (;;) {
        const int64_t got = platform_read(fd, block, sizeof block);
        if (got < 0) fail_on_read_error(name, reporter);
        const char* lf = find_line_feed(block, block + got);
        if (lf != nullptr) {
            const char in_front = lf > block ? lf[-1] : before;
            form = in_front == '\r' ? LineEnd::kCrLf : LineEnd::kLf;
            break;
        }
        if (got < static_cast<int64_t>(sizeof block)) break;
        before = block[got - 1];
    }
    platform_close(fd);
    return form;
}

int RecordReader::read(RecordEntry* record_table, int64_t* count,
                       char* text_buffers[kMaxTextBuffers], int64_t room, int32_t input,
                       int16_t record_length, bool dbase_table, int64_t* table_capacity,
                       int64_t* longest_record, int64_t* bytes_read) {
    *count = 0;
    if (input == kUserExitChannel)
        return read_from_exit(record_table, count, text_buffers[0], room, record_length,
                              *table_capacity, longest_record, bytes_read);
    if (record_length > 0)
        return read_fixed(record_table, count, text_buffers, room, input, record_length,
                          dbase_table, *table_capacity, bytes_read);
    return read_lines(record_table, count, text_buffers, room, input, table_capacity,
                      longest_record, bytes_read);
}
