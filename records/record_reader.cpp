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
// With more than one thread, a buffer's new bytes (kParallelScanBytes or more) are taken in
// pieces on the pool: each piece first counts its end bytes and finds the first one a 0x1A
// follows, then, with the entries of the pieces before it counted, takes its lines into their
// entries. The entries, the NULs, the carry, the longest line and the first line end are those
// the scan on one thread gives, line for line; a line too long for an entry fails as it does
// there. The entries of fixed records, and the end-of-file byte that ends a dBase table's,
// are made and found on every thread too.
//
// When lines are long the record table holds far more entries than a load can use; the reader
// then trades entries for one more buffer (up to kMaxTextBuffers), lowering the table's
// capacity in place.
#include "records/record_reader.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/file_access.h"
#include "platform/cpu_info.h"
#include "platform/file_io.h"
#include "platform/thread_pool.h"
#include "records/key_compare.h"
#include "records/line_rule.h"

namespace {

// Space the exit reader keeps for a line record when the job names no record length.
constexpr int64_t kExitLineSpace = 4096;

// Table entries the reader keeps clear of the capacity, as the sort expects.
constexpr int64_t kTableReserve = 2;

// New bytes of a buffer from which its lines are taken on every thread, and the piece each
// thread scans at a time.
constexpr int64_t kParallelScanBytes = 256 << 10;
constexpr int64_t kScanPieceBytes = 64 << 10;

// Fixed records of a buffer from which their entries are made on every thread, and the piece
// each thread makes at a time.
constexpr int64_t kParallelFixedRecords = 64 << 10;
constexpr int64_t kFixedPieceRecords = 16 << 10;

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

namespace {

// One descriptor as a source: the input of an ORDAXOS2 job, or a caller's channel.
class ChannelSource final : public InputSource {
public:
    ChannelSource(int32_t channel, const char* name, Reporter& reporter)
        : channel_(channel), name_(name), reporter_(reporter) {}
    int64_t read(char* into, int64_t count) override {
        const int64_t got = platform_read_parallel(channel_, into, count);
        if (got < 0) fail_on_read_error(name_, reporter_);
        return got;
    }
    bool next_input() override { return false; }
    bool user_exit() const override { return channel_ == kUserExitChannel; }

private:
    int32_t channel_;
    const char* name_;
    Reporter& reporter_;
};

}  // namespace

int64_t RecordReader::read_input(InputSource& input, char* into, int64_t count) {
    if (count <= 0) return 0;
    return input.read(into, count);
}

// count bytes, from as many inputs as it takes; fewer only when the last input has ended.
int64_t RecordReader::read_across(InputSource& input, char* into, int64_t count) {
    int64_t done = read_input(input, into, count);
    while (done < count && input.next_input()) done += read_input(input, into + done, count - done);
    return done;
}

int RecordReader::read_fixed(RecordEntry* table, int64_t* count, char** buffers, int64_t room,
                             InputSource& input, int64_t length, bool dbase, int64_t capacity,
                             int64_t* bytes_read) {
    const int64_t per_buffer = room / length;
    int64_t n = 0;
    int64_t want = 0;
    int64_t got = 0;
    for (int i = 0; i < kMaxTextBuffers && buffers[i] != nullptr; ++i) {
        int64_t allowed = capacity - n - kTableReserve;
        want = length * (per_buffer > allowed ? allowed : per_buffer);
        got = read_across(input, buffers[i], want);
        char* const buffer = buffers[i];
        const int64_t records =
            std::max<int64_t>(0, std::min(got / length, capacity - kTableReserve - n));
        // The table ends at its end-of-file byte, whatever may follow it.
        const int64_t kept = dbase ? first_end_of_file(buffer, records, length) : records;
        auto enter = [&](int64_t first, int64_t last) {
            for (int64_t r = first; r < last; ++r)
                table[n + r + 1] = {buffer + r * length, static_cast<uint32_t>(length)};
        };
        if (kept >= kParallelFixedRecords && thread_count() > 1)
            parallel_for((kept + kFixedPieceRecords - 1) / kFixedPieceRecords, [&](int64_t p) {
                enter(p * kFixedPieceRecords, std::min(kept, (p + 1) * kFixedPieceRecords));
            });
        else
            enter(0, kept);
        n += kept;
        *bytes_read += kept * length;
        if (kept < records) {
            *count = n;
            return -1;
        }
        if (got != want || n >= capacity - kTableReserve) break;
    }
    *count = n;
    return got != want ? -1 : static_cast<int>(length);
}

// The first of the records of buffer that begins with the end-of-file byte, or records when
// none does; found on every thread in a large load.
int64_t RecordReader::first_end_of_file(const char* buffer, int64_t records, int64_t length) {
    auto scan = [&](int64_t first, int64_t last) {
        for (int64_t r = first; r < last; ++r)
            if (buffer[r * length] == kEndOfFileByte) return r;
        return records;
    };
    if (records < kParallelFixedRecords || thread_count() <= 1) return scan(0, records);
    std::atomic<int64_t> found{records};
    parallel_for((records + kFixedPieceRecords - 1) / kFixedPieceRecords, [&](int64_t p) {
        const int64_t first = p * kFixedPieceRecords;
        if (first >= found.load(std::memory_order_relaxed)) return;
        const int64_t at = scan(first, std::min(records, first + kFixedPieceRecords));
        int64_t seen = found.load(std::memory_order_relaxed);
        while (at < seen && !found.compare_exchange_weak(seen, at)) {
        }
    });
    return found.load();
}

void RecordReader::line_too_long(int64_t room) {
    reporter_->fail({ReportKind::kLineTooLong, {room}});
}

// Makes buffer hold at least needed bytes (twice what it held, or more), with its slack.
void RecordReader::grow_buffer(char** buffers, int buffer, int64_t room, int64_t needed) {
    int64_t size = room_of(buffer, room) * 2;
    if (size < needed) size = needed;
    char* grown = static_cast<char*>(std::realloc(buffers[buffer], static_cast<size_t>(size + kRecordSlack)));
    if (grown == nullptr) reporter_->fail({ReportKind::kInsufficientMemory});
    buffers[buffer] = grown;
    grown_[buffer] = size;
}

// Each buffer is filled by reads: one, unless an input ends within it (the next one is read on
// behind its last line) or a line does not fit it (a reader that may grow the buffer doubles
// it and reads on). The lines of the bytes read are taken as the scan meets their end bytes.
int RecordReader::read_lines(RecordEntry* table, int64_t* count, char** buffers, int64_t room,
                             InputSource& input, int64_t* table_capacity, int64_t* longest_record,
                             int64_t* bytes_read) {
    // As many records as the table takes with one provisional entry for the next line.
    const int64_t most = *table_capacity - kTableReserve - 1;
    int64_t n = 0;
    for (int i = 0; i < kMaxTextBuffers && buffers[i] != nullptr; ++i) {
        int64_t pos = 0;
        if (carry_.buffer >= 0 && carry_.offset < carry_.end) {
            pos = carry_.end - carry_.offset;
            // Only a buffer that grew can carry more than another buffer holds.
            if (pos > room_of(i, room) && carry_.buffer != i) grow_buffer(buffers, i, room, pos);
            std::memmove(buffers[i], buffers[carry_.buffer] + carry_.offset, static_cast<size_t>(pos));
        }
        char* buffer = buffers[i];
        int64_t end = pos;       // bytes the buffer holds
        int64_t line = 0;        // where the first line not taken begins
        int64_t scanned = 0;     // no end byte lies in [line, scanned)
        bool after_line_end = carry_.after_line_end && pos == 0;
        bool data_ended = false;
        bool table_full = false;
        for (;;) {
            const int64_t want = room_of(i, room) - end;
            const int64_t got = read_input(input, buffer + end, want);
            *bytes_read += got;
            const bool input_ended = got < want;
            if (line == end && got > 0 && after_line_end && ends_data(rule_, buffer[line]))
                data_ended = true;
            end += got;
            // Carried bytes are scanned again: a table that filled up leaves whole lines there.
            if (!data_ended && line < end &&
                end - std::max(line, scanned) >= kParallelScanBytes && thread_count() > 1) {
                take_lines_in_pieces(buffer, line, std::max(line, scanned), end, table, &n, most,
                                     longest_record);
                after_line_end = line == end;
                if (line < end && ends_data(rule_, buffer[line])) data_ended = true;
                table_full = n >= most;
            }
            while (!data_ended && !table_full && line < end) {
                char* at_end = find_line_end(rule_, buffer + std::max(line, scanned), buffer + end);
                if (at_end == nullptr) break;
                const int64_t at = at_end - buffer;
                const int64_t text_end = line_text_end(rule_, buffer + line, at_end) - buffer;
                if (text_end - line > kLongestLine) line_too_long(kLongestLine);
                if (!line_end_seen_) {
                    line_end_seen_ = true;
                    line_end_ = line_end_form(buffer + text_end, at_end);
                }
                buffer[text_end] = '\0';
                buffer[at] = '\0';
                table[++n] = {buffer + line, static_cast<uint32_t>(text_end - line)};
                raise_longest(longest_record, at + 1 - line);
                line = at + 1;
                after_line_end = line == end;
                if (line < end && ends_data(rule_, buffer[line])) data_ended = true;
                if (n >= most) table_full = true;
            }
            scanned = end;

            if (data_ended || (input_ended && line == end && !input.next_input())) {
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
                if (line < end) {
                    // The input's last line, without its end byte.
                    const int64_t last = last_line_text_end(rule_, buffer + line, buffer + end) - buffer;
                    if (last > line) {
                        if (last - line > kLongestLine) line_too_long(kLongestLine);
                        buffer[last] = '\0';
                        table[++n] = {buffer + line, static_cast<uint32_t>(last - line)};
                        raise_longest(longest_record, last - line + 2);
                    }
                    // The next input's bytes begin behind the NUL that ends this line.
                    end = std::min(last + 1, room_of(i, room));
                    if (!input.next_input()) {
                        carry_ = Carry();
                        *count = n;
                        return -1;
                    }
                }
                // Another input follows, read on behind the lines taken.
                line = scanned = end;
                after_line_end = false;
                if (n >= most) {
                    carry_ = Carry{i, end, end, false};
                    *count = n;
                    return 1;
                }
                if (end < room_of(i, room)) continue;
                carry_ = Carry{i, end, end, false};
                break;
            }
            if (line == 0) {
                // No line end in the whole buffer.
                if (!grow_) line_too_long(room);
                grow_buffer(buffers, i, room, 0);
                buffer = buffers[i];
                continue;
            }
            carry_ = Carry{i, line, end, after_line_end};
            break;
        }
        if (i + 1 < kMaxTextBuffers && buffers[i + 1] == nullptr && i >= 1)
            grow_buffers(buffers, i, n, room, table_capacity);
    }
    *count = n;
    return 1;
}

// The lines whose end bytes lie in [from, end) of buffer, the first beginning at line, taken
// as the loop of read_lines takes them one by one (entries from *n + 1, up to most, none after
// a line end that a ^Z follows), on every thread: first each piece counts its end bytes and
// finds the first one a ^Z follows, reading only; then each piece takes its lines into the
// entries that follow those of the pieces before it. line is left where the first line not
// taken begins.
void RecordReader::take_lines_in_pieces(char* buffer, int64_t& line, int64_t from, int64_t end,
                                        RecordEntry* table, int64_t* n, int64_t most,
                                        int64_t* longest_record) {
    const int64_t pieces = (end - from + kScanPieceBytes - 1) / kScanPieceBytes;
    auto piece_start = [&](int64_t p) { return std::min(from + p * kScanPieceBytes, end); };
    struct Piece {
        int64_t ends = 0;        // end bytes in the piece
        int64_t last = -1;       // the last of them
        int64_t marked = -1;     // the ordinal of the first one a ^Z follows, or -1
        int64_t first_line = 0;  // where the first line that ends in the piece begins
        int64_t entry = 0;       // the entry before that line's
        int64_t take = 0;        // lines of the piece taken
        int64_t next = 0;        // where the line after them begins
        int64_t longest = 0;     // the longest of them with its line end
        bool too_long = false;   // one of them is longer than an entry can say
        LineEnd form = LineEnd::kCrLf;  // the form of the first one's line end
    };
    std::vector<Piece> parts(static_cast<size_t>(pieces));
    parallel_for(pieces, [&](int64_t p) {
        Piece& piece = parts[static_cast<size_t>(p)];
        char* at = buffer + piece_start(p);
        char* const stop = buffer + piece_start(p + 1);
        while ((at = find_line_end(rule_, at, stop)) != nullptr) {
            const int64_t offset = at - buffer;
            if (piece.marked < 0 && offset + 1 < end && ends_data(rule_, buffer[offset + 1]))
                piece.marked = piece.ends;
            ++piece.ends;
            piece.last = offset;
            ++at;
        }
    });
    // In input order: how many lines each piece gives, and where its first one begins.
    int64_t entry = *n;
    int64_t start = line;
    for (Piece& piece : parts) {
        piece.first_line = start;
        piece.entry = entry;
        const int64_t wanted = piece.marked >= 0 ? piece.marked + 1 : piece.ends;
        piece.take = std::max<int64_t>(0, std::min(wanted, most - entry));
        entry += piece.take;
        if (piece.marked >= 0 || piece.take < piece.ends) break;
        if (piece.ends > 0) start = piece.last + 1;
    }
    if (entry == *n) return;
    const int64_t first_entry = *n;
    parallel_for(pieces, [&](int64_t p) {
        Piece& piece = parts[static_cast<size_t>(p)];
        char* text = buffer + piece.first_line;
        char* const stop = buffer + piece_start(p + 1);
        for (int64_t k = 0; k < piece.take; ++k) {
            char* at = find_line_end(rule_, text, stop);
            char* text_end = line_text_end(rule_, text, at);
            if (k == 0 && piece.entry == first_entry) piece.form = line_end_form(text_end, at);
            if (text_end - text > kLongestLine) piece.too_long = true;
            *text_end = '\0';
            *at = '\0';
            table[piece.entry + k + 1] = {text, static_cast<uint32_t>(text_end - text)};
            piece.longest = std::max<int64_t>(piece.longest, at + 1 - text);
            text = at + 1;
        }
        piece.next = text - buffer;
    });
    for (const Piece& piece : parts) {
        if (piece.take <= 0) continue;
        if (piece.too_long) line_too_long(kLongestLine);
        if (!line_end_seen_) {
            line_end_seen_ = true;
            line_end_ = piece.form;
        }
        raise_longest(longest_record, piece.longest);
        line = piece.next;
    }
    *n = entry;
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
                       char* text_buffers[kMaxTextBuffers], int64_t room, InputSource& input,
                       int16_t record_length, bool dbase_table, int64_t* table_capacity,
                       int64_t* longest_record, int64_t* bytes_read) {
    *count = 0;
    if (input.user_exit())
        return read_from_exit(record_table, count, text_buffers[0], room, record_length,
                              *table_capacity, longest_record, bytes_read);
    if (record_length > 0)
        return read_fixed(record_table, count, text_buffers, room, input, record_length,
                          dbase_table, *table_capacity, bytes_read);
    return read_lines(record_table, count, text_buffers, room, input, table_capacity,
                      longest_record, bytes_read);
}

int RecordReader::read(RecordEntry* record_table, int64_t* count,
                       char* text_buffers[kMaxTextBuffers], int64_t room, int32_t input,
                       int16_t record_length, bool dbase_table, int64_t* table_capacity,
                       int64_t* longest_record, int64_t* bytes_read) {
    ChannelSource source(input, input_name_, *reporter_);
    return read(record_table, count, text_buffers, room, source, record_length, dbase_table,
                table_capacity, longest_record, bytes_read);
}
