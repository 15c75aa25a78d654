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
// The lines are not cut apart in the buffer: they keep every byte, and a line's length is found
// again from its line end whenever it is needed (see record_length). The record table entry of a
// line holds, besides its address, the first bytes of its sort key, taken while the line end is
// at hand, so that most comparisons of the sort never touch the lines.
#include "filter/filter_input.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "filter/filter_sort.h"
#include "filter/filter_state.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/file_io.h"
#include "platform/memory_info.h"
#include "platform/terminal_query.h"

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

constexpr uint8_t kCarriageReturn = '\r';
constexpr uint8_t kLineFeed = '\n';
constexpr uint8_t kEndOfFileMark = 0x1A;

void* record_table_block = nullptr;  // the allocation record_table lies in

// Reads a stream to its end into input_buffer; returns the byte count.
int64_t read_whole_stream() {
    int64_t capacity = kStreamBufferStart;
    int64_t count = 0;
    input_buffer = static_cast<uint8_t*>(std::malloc(capacity + kInputSlack));
    if (input_buffer == nullptr) fatal_error("Insufficient Memory.  File too big to sort.");
    while (true) {
        int64_t wanted = capacity - count;
        int64_t got = platform_read(input_handle, input_buffer + count, wanted);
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

// The first 64-byte boundary in block, where the table starts.
SortEntry* aligned_table(void* block) {
    uintptr_t address = reinterpret_cast<uintptr_t>(block);
    return reinterpret_cast<SortEntry*>((address + kTableAlignment - 1) & ~(kTableAlignment - 1));
}

// Obtains a record table of the given capacity; false when the memory cannot be had.
bool obtain_record_table(int64_t capacity) {
    void* block = std::malloc(capacity * static_cast<int64_t>(sizeof(SortEntry)) + kTableAlignment);
    if (block == nullptr) return false;
    record_table_block = block;
    record_table = aligned_table(block);
    record_capacity = capacity;
    return true;
}

// Grows the record table by one step, keeping its entries; false when it cannot grow.
bool grow_record_table() {
    int64_t capacity = record_capacity + kRecordTableStep;
    int64_t old_offset = reinterpret_cast<uint8_t*>(record_table) -
                         static_cast<uint8_t*>(record_table_block);
    void* block = std::realloc(record_table_block,
                               capacity * static_cast<int64_t>(sizeof(SortEntry)) + kTableAlignment);
    if (block == nullptr) return false;
    SortEntry* table = aligned_table(block);
    int64_t new_offset = reinterpret_cast<uint8_t*>(table) - static_cast<uint8_t*>(block);
    if (new_offset != old_offset) {
        std::memmove(table, static_cast<uint8_t*>(block) + old_offset,
                     record_capacity * static_cast<int64_t>(sizeof(SortEntry)));
    }
    record_table_block = block;
    record_table = table;
    record_capacity = capacity;
    return true;
}

// Settles the form of the output's line ends from the input's first line end, and whether an
// LF as the first byte is a line end: the first line end after the first byte decides both; an
// input whose only LF is its first byte is an LF file.
void settle_line_end_form() {
    const uint8_t* line_feed =
        static_cast<const uint8_t*>(std::memchr(input_buffer + 1, kLineFeed, data_length - 1));
    bool bare_lf = line_feed != nullptr ? line_feed[-1] != kCarriageReturn
                                        : input_buffer[0] == kLineFeed;
    first_byte_ends_line = bare_lf && input_buffer[0] == kLineFeed;
    std::strcpy(output_line_end, bare_lf ? "\n" : "\r\n");
    output_line_end_length = bare_lf ? 1 : 2;
}

// Appends CR LF when the data does not end with an LF.
void complete_last_line_end() {
    if (input_buffer[data_length - 1] == kLineFeed) return;
    input_buffer[data_length++] = kCarriageReturn;
    input_buffer[data_length++] = kLineFeed;
}

}  // namespace

int64_t query_input_size() {
    if (platform_is_terminal(input_handle)) return 0;
    int64_t size = platform_descriptor_size(input_handle);
    if (size >= 0) return size;
    return read_whole_stream();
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

void allocate_buffers(int64_t size) {
    if (!input_already_read) {
        input_buffer = static_cast<uint8_t*>(std::malloc(size + kInputSlack));
        if (input_buffer == nullptr) fatal_error("Insufficient Memory.  File too big to sort.");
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

void release_buffers() {
    std::free(input_buffer);
    std::free(output_buffer);
    std::free(record_table_block);
    input_buffer = nullptr;
    output_buffer = nullptr;
    record_table_block = nullptr;
    record_table = nullptr;
    input_already_read = false;
    record_capacity = 0;
    output_buffer_size = 0;
}

ReadResult read_lines() {
    if (!input_already_read) {
        int64_t got = platform_read(input_handle, input_buffer, input_size);
        if (got != input_size) fatal_error("IO ERROR reading input");
    }
    std::fprintf(stderr, "%" PRId64 " bytes read.\n", input_size);
    data_length = input_size;
    settle_line_end_form();
    complete_last_line_end();

    prepare_keys();
    const uint8_t* data_end = input_buffer + data_length;
    const uint8_t* start = input_buffer;
    const uint8_t* scan = first_byte_ends_line ? input_buffer : input_buffer + 1;
    int64_t entry = 1;
    record_table[entry].record = start;
    while (scan < data_end) {
        const uint8_t* line_feed =
            static_cast<const uint8_t*>(std::memchr(scan, kLineFeed, data_end - scan));
        if (line_feed == nullptr) break;
        int64_t length = line_feed - start;
        if (length > 0 && start[length - 1] == kCarriageReturn) --length;
        record_table[entry].key_prefix = key_prefix(start, length);
        ++entry;
        if (entry >= record_capacity - 2 && !grow_record_table()) {
            std::fprintf(stderr, "Insufficient Memory.  %" PRId64 " Records.\n", record_capacity);
            return ReadResult::table_full;
        }
        start = line_feed + 1;
        scan = start;
        record_table[entry].record = start;
        if (start < data_end && *start == kEndOfFileMark) break;
    }
    record_count = entry - 1;
    return ReadResult::complete;
}
