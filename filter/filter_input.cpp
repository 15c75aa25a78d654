// The filter's input: sizing it, the memory warnings, the working areas and the split into lines.
//
// The whole input sits in one buffer, read in one piece. A file's size is known beforehand; a
// pipe's is not, so a pipe is read to its end while it is sized, into a buffer that doubles
// as it fills, and the later steps find the bytes already there.
//
// A line ends at LF; a CR right before the LF belongs to the line end. The input's first line
// end gives the form of every output line end: CR LF, or LF for a bare LF (CR LF when there is
// none). An input whose last line has no line end gets CR LF in the buffer's spare bytes, so a
// last line that ends in a lone CR keeps it. An LF as the very first byte ends an empty first
// line in an LF file; in a CR LF file it stays at the head of the first line, as it always has
// there. A 0x1A right after a line end ends the data.
//
// With more than one thread (thread_count()), a file is read in pieces by several threads at
// once, and the split runs in two passes over pieces of the data: one counts each piece's line
// ends, which tells where its lines go in the table, the other enters them. The table is then
// the one the single-threaded split builds, entry for entry, capacity included.
//
// The lines are not cut apart in the buffer: they keep every byte, and a line's length is found
// again from its line end whenever it is needed (see record_length). The record table entry of a
// line holds, besides its address, the first bytes of its sort key, taken while the line end is
// at hand, so that most comparisons of the sort never touch the lines.
#include "filter/filter_input.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "filter/filter_error.h"
#include "platform/console.h"
#include "platform/cpu_info.h"
#include "platform/exit.h"
#include "platform/file_io.h"
#include "platform/large_memory.h"
#include "platform/memory_info.h"
#include "platform/terminal_query.h"
#include "platform/thread_pool.h"
#include "records/line_rule.h"

namespace {

// Bytes appended to the input: up to two for the completed line end, one spare.
constexpr int64_t kInputSlack = 3;
// The output buffer's first size, and the floor below which halving stops.
constexpr int64_t kOutputBufferStart = 64000;
constexpr int64_t kOutputBufferFloor = 1024;
// Record table entries at first, the step it grows by, and the floor below which halving stops.
constexpr int64_t kRecordTableStep = 65535;
constexpr int64_t kRecordTableFloor = 2048;
// Tries at obtaining the output buffer and the record table.
constexpr int kAllocationTries = 6;
// First buffer for a pipe's bytes; doubled whenever it fills (a power of two near a pipe's
// typical 64 KiB chunk, large enough that small inputs never grow it).
constexpr int64_t kStreamBufferStart = 1 << 20;
// The table is kept on 64-byte boundaries, so that the four grandchildren of a heap node share
// one cache line (entries are 16 bytes, the heap counts from 1).
constexpr uintptr_t kTableAlignment = 64;

// With more than one thread the input is split into lines in pieces of at least
// kSplitPieceFloor bytes, kSplitPiecesPerThread of them a thread, so that a thread slowed by
// others still finds work.
constexpr int64_t kSplitPieceFloor = 256 << 10;
constexpr int kSplitPiecesPerThread = 4;

constexpr uint8_t kCarriageReturn = '\r';
constexpr uint8_t kLineFeed = '\n';

// The first 64-byte boundary in block, where the table starts.
SortEntry* aligned_table(void* block) {
    uintptr_t address = reinterpret_cast<uintptr_t>(block);
    return reinterpret_cast<SortEntry*>((address + kTableAlignment - 1) & ~(kTableAlignment - 1));
}

// One piece of the data for split_lines_in_parallel.
struct SplitPiece {
    const uint8_t* begin = nullptr;           // first byte scanned for line ends
    const uint8_t* end = nullptr;             // the byte after the last one scanned
    int64_t line_ends = 0;                    // LFs in the piece that end a line
    const uint8_t* last_line_feed = nullptr;  // the last of them, or nullptr
    bool ends_data = false;                   // an end-of-file mark follows last_line_feed
};

// Counts the line ends of a piece, stopping at one that an end-of-file mark follows.
void count_line_ends(SplitPiece& piece, const uint8_t* data_end) {
    const uint8_t* scan = piece.begin;
    while (scan < piece.end) {
        const uint8_t* line_feed = find_line_feed(scan, piece.end);
        if (line_feed == nullptr) return;
        ++piece.line_ends;
        piece.last_line_feed = line_feed;
        scan = line_feed + 1;
        if (scan < data_end && ends_data(*scan)) {
            piece.ends_data = true;
            return;
        }
    }
}

// Enters the lines that end in a piece into table from entry entry on; the first begins at
// start.
void enter_lines(const SplitPiece& piece, const uint8_t* start, int64_t entry, SortEntry* table,
                 const LineKeys& keys) {
    const uint8_t* scan = piece.begin;
    for (int64_t line = 0; line < piece.line_ends; ++line, ++entry) {
        const uint8_t* line_feed = find_line_feed(scan, piece.end);
        const int64_t length = line_text_end(start, line_feed) - start;
        table[entry] = SortEntry{keys.prefix(start, length), start};
        start = line_feed + 1;
        scan = start;
    }
}

}  // namespace

// Reads a stream to its end into input_buffer; returns the byte count.
int64_t LineTable::read_whole_stream(int input) {
    int64_t capacity = kStreamBufferStart;
    int64_t count = 0;
    input_buffer = static_cast<uint8_t*>(std::malloc(capacity + kInputSlack));
    if (input_buffer == nullptr) fatal_error("Insufficient Memory.  File too big to sort.");
    while (true) {
        int64_t wanted = capacity - count;
        int64_t got = platform_read(input, input_buffer + count, wanted);
        if (got < 0) fatal_error("IO ERROR reading input");
        count += got;
        if (got < wanted) break;
        capacity *= 2;
        void* larger = std::realloc(input_buffer, capacity + kInputSlack);
        if (larger == nullptr) fatal_error("Insufficient Memory.  File too big to sort.");
        input_buffer = static_cast<uint8_t*>(larger);
    }
    input_already_read = true;
    return count;
}

// Obtains a record table of the given capacity; false when the memory cannot be had.
bool LineTable::obtain_record_table(int64_t capacity) {
    void* block = std::malloc(capacity * static_cast<int64_t>(sizeof(SortEntry)) + kTableAlignment);
    if (block == nullptr) return false;
    record_table_block_ = block;
    record_table = aligned_table(block);
    record_capacity = capacity;
    return true;
}

// Gives the record table room for capacity entries, keeping its entries; false when the memory
// cannot be had (the table is then as it was).
bool LineTable::resize_record_table(int64_t capacity) {
    int64_t old_offset = reinterpret_cast<uint8_t*>(record_table) -
                         static_cast<uint8_t*>(record_table_block_);
    void* block = std::realloc(record_table_block_,
                               capacity * static_cast<int64_t>(sizeof(SortEntry)) + kTableAlignment);
    if (block == nullptr) return false;
    SortEntry* table = aligned_table(block);
    int64_t new_offset = reinterpret_cast<uint8_t*>(table) - static_cast<uint8_t*>(block);
    if (new_offset != old_offset) {
        std::memmove(table, static_cast<uint8_t*>(block) + old_offset,
                     record_capacity * static_cast<int64_t>(sizeof(SortEntry)));
    }
    record_table_block_ = block;
    record_table = table;
    record_capacity = capacity;
    return true;
}

// The capacity the table has once lines lines are entered one by one, growing by a step
// whenever the next entry number reaches capacity - 2 (as split_lines does).
int64_t LineTable::capacity_for_lines(int64_t lines) const {
    int64_t capacity = record_capacity;
    int64_t last_entry = lines + 1;
    if (last_entry >= capacity - 2)
        capacity += ((last_entry - (capacity - 2)) / kRecordTableStep + 1) * kRecordTableStep;
    return capacity;
}

// Settles the form of the output's line ends from the input's first line end, and whether an
// LF as the first byte is a line end: the first line end after the first byte decides both; an
// input whose only LF is its first byte is an LF file.
void LineTable::settle_line_end_form() {
    const uint8_t* line_feed =
        static_cast<const uint8_t*>(std::memchr(input_buffer + 1, kLineFeed, data_length - 1));
    bool bare_lf = line_feed != nullptr ? line_feed[-1] != kCarriageReturn
                                        : input_buffer[0] == kLineFeed;
    first_byte_ends_line = bare_lf && input_buffer[0] == kLineFeed;
    std::strcpy(output_line_end, bare_lf ? "\n" : "\r\n");
    output_line_end_length = bare_lf ? 1 : 2;
}

// Appends CR LF when the data does not end with an LF.
void LineTable::complete_last_line_end() {
    if (input_buffer[data_length - 1] == kLineFeed) return;
    input_buffer[data_length++] = kCarriageReturn;
    input_buffer[data_length++] = kLineFeed;
}

// The bytes where the first line end may be: an LF as the very first byte ends a line only in
// an LF file.
const uint8_t* LineTable::first_scan_position() const {
    return first_byte_ends_line ? input_buffer : input_buffer + 1;
}

// Enters the lines into the record table one by one, growing it as they come.
ReadResult LineTable::split_lines(const LineKeys& keys) {
    const uint8_t* data_end = input_buffer + data_length;
    const uint8_t* start = input_buffer;
    const uint8_t* scan = first_scan_position();
    int64_t entry = 1;
    record_table[entry].record = start;
    while (scan < data_end) {
        const uint8_t* line_feed = find_line_feed(scan, data_end);
        if (line_feed == nullptr) break;
        const int64_t length = line_text_end(start, line_feed) - start;
        record_table[entry].key_prefix = keys.prefix(start, length);
        ++entry;
        if (entry >= record_capacity - 2 && !resize_record_table(record_capacity + kRecordTableStep)) {
            std::fprintf(stderr, "Insufficient Memory.  %" PRId64 " Records.\n", record_capacity);
            return ReadResult::table_full;
        }
        start = line_feed + 1;
        scan = start;
        record_table[entry].record = start;
        if (start < data_end && ends_data(*start)) break;
    }
    record_count = entry - 1;
    return ReadResult::complete;
}

// Enters the same lines as split_lines on every thread: the line ends of each piece are counted,
// which places each piece's lines in the table, and the table is grown at once to the capacity
// split_lines would reach. False when that memory cannot be had: split_lines then grows the
// table step by step and reports where it stops.
bool LineTable::split_lines_in_parallel(const LineKeys& keys) {
    const uint8_t* data_end = input_buffer + data_length;
    const uint8_t* scan_begin = first_scan_position();
    const int64_t bytes = data_end - scan_begin;
    const int64_t piece_count = std::clamp<int64_t>(bytes / kSplitPieceFloor, 1,
                                                    int64_t{kSplitPiecesPerThread} * thread_count());
    std::vector<SplitPiece> pieces(static_cast<size_t>(piece_count));
    for (int64_t i = 0; i < piece_count; ++i) {
        pieces[i].begin = scan_begin + bytes * i / piece_count;
        pieces[i].end = scan_begin + bytes * (i + 1) / piece_count;
    }
    parallel_for(piece_count, [&](int64_t i) { count_line_ends(pieces[i], data_end); });

    // The pieces up to the first end-of-file mark hold the lines; each piece's first line
    // begins after the last line end before it.
    std::vector<int64_t> first_entry(static_cast<size_t>(piece_count));
    std::vector<const uint8_t*> first_start(static_cast<size_t>(piece_count));
    int64_t used_pieces = 0;
    int64_t lines = 0;
    const uint8_t* start = input_buffer;
    while (used_pieces < piece_count) {
        const SplitPiece& piece = pieces[used_pieces];
        first_entry[used_pieces] = lines + 1;
        first_start[used_pieces] = start;
        ++used_pieces;
        lines += piece.line_ends;
        if (piece.last_line_feed != nullptr) start = piece.last_line_feed + 1;
        if (piece.ends_data) break;
    }
    int64_t capacity = capacity_for_lines(lines);
    if (capacity > record_capacity && !resize_record_table(capacity)) return false;
    advise_huge_pages(record_table, capacity * static_cast<int64_t>(sizeof(SortEntry)));

    parallel_for(used_pieces, [&](int64_t i) {
        enter_lines(pieces[i], first_start[i], first_entry[i], record_table, keys);
    });
    record_table[lines + 1].record = start;
    record_count = lines;
    return true;
}

int64_t LineTable::query_input_size(int input) {
    if (platform_is_terminal(input)) return input_size = 0;
    int64_t size = platform_descriptor_size(input);
    if (size < 0) size = read_whole_stream(input);
    return input_size = size;
}

void check_memory(int64_t size) {
    int64_t total_physical = 0;
    int64_t total_resident = 0;
    if (!query_memory(total_physical, total_resident))
        fatal(4, "DosQuerySysInfo error: return code = %ld", static_cast<long>(errno));
    int64_t available = total_physical - total_resident;
    if (available <= 0) return;
    const char* warning = nullptr;
    if (size > available) {
        warning = "File size exceeds available physical memory.  Paging will slow the sort.\n";
    } else if (size > available / 2) {
        warning = "Sort likely to exceed available physical memory.  Paging could slow the sort.\n";
    } else if (size > available / 3) {
        warning = "Sort may exceed available physical memory.  Paging could slow the sort.\n";
    }
    if (warning == nullptr) return;
    std::fputs(warning, stderr);
    std::fputs("Continue (Y or N)? ", stderr);
    std::fflush(stderr);
    int key = read_terminal_key_with_echo();
    if (key != 'Y' && key != 'y') end_program(4);
    std::fputs("\n", stderr);
}

void LineTable::allocate() {
    const int64_t size = input_size;
    if (!input_already_read) {
        input_buffer = static_cast<uint8_t*>(std::malloc(size + kInputSlack));
        if (input_buffer == nullptr) fatal_error("Insufficient Memory.  File too big to sort.");
        // Huge pages where the kernel has them: on 1 GB of lines the threaded run spent about
        // a fifth less time, in faults and in reaching the lines at random.
        advise_huge_pages(input_buffer, size);
    }
    int64_t output_size = kOutputBufferStart;
    int64_t capacity = kRecordTableStep;
    for (int attempt = 0; attempt < kAllocationTries; ++attempt) {
        output_buffer = static_cast<uint8_t*>(std::malloc(output_size));
        if (output_buffer != nullptr && obtain_record_table(capacity)) {
            output_buffer_size = output_size;
            return;
        }
        std::free(output_buffer);
        output_buffer = nullptr;
        if (output_size > kOutputBufferFloor) output_size /= 2;
        if (capacity > kRecordTableFloor) capacity /= 2;
    }
    fatal_error("Insufficent Memory!");
}

void LineTable::release() {
    std::free(input_buffer);
    std::free(output_buffer);
    std::free(record_table_block_);
    input_buffer = nullptr;
    output_buffer = nullptr;
    record_table_block_ = nullptr;
    record_table = nullptr;
    input_already_read = false;
    record_capacity = 0;
    output_buffer_size = 0;
}

ReadResult LineTable::read_lines(int input, const LineKeys& keys) {
    const bool threaded = thread_count() > 1;
    if (!input_already_read &&
        platform_read_parallel(input, input_buffer, input_size) != input_size)
        fatal_error("IO ERROR reading input");
    std::fprintf(stderr, "%" PRId64 " bytes read.\n", input_size);
    data_length = input_size;
    settle_line_end_form();
    complete_last_line_end();

    if (threaded && split_lines_in_parallel(keys)) return ReadResult::complete;
    return split_lines(keys);
}
