// The sort phase: sizing, loads, in-memory sorting, direct output or level-1 strings.
//
// run_sort_phase sizes one memory load from the memory available (load_sizing), allocates
// the text buffers and the record table with their fallbacks, reads a dBase header if the
// input has one, and reads the first load. When that load holds the whole input it is sorted
// and written straight to the output file: header, records, one 0x1A byte (not after LF
// lines: a Linux text file does not end with it). Otherwise every load is sorted and written as
// one string to the level-1 work files in turn (string i goes to file i mod merge_order + 1),
// its record count kept in string_counts; each file ends with one 0x1A byte, and the block is
// saved with phase 'M' for the merge. Lines go out to the output with the line end of the
// input's form (records/line_ends.h), to the work files with CR LF: a record whose own bytes end
// in CR reads back from CR LF whole, but from a bare LF without its CR. All memory taken here is
// released before returning.
//
// string_counts can describe 1023 strings. A job whose input already needs more loads than that
// is refused before anything is read; one whose loads come out smaller than foreseen (line
// records much shorter than planned) is stopped, with its work files removed, before the
// 1024th string would be written. Either way the input and the output file are untouched.
#include "sortphase/sort_phase.h"

#include <algorithm>
#include <iterator>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/drive_space.h"
#include "files/file_access.h"
#include "files/output_file.h"
#include "job/checkpoint.h"
#include "job/settings.h"
#include "job/work_files.h"
#include "platform/exit.h"
#include "platform/file_io.h"
#include "platform/large_memory.h"
#include "platform/memory_info.h"
#include "records/key_compare.h"
#include "records/line_ends.h"
#include "records/record_reader.h"
#include "sortphase/load_sizing.h"
#include "sortphase/run_writer.h"

int64_t input_bytes_read = 0;

namespace {

constexpr int kTextBufferSlots = kMaxTextBuffers;
// Buffer 0 is halved on allocation failure while it is above this size (0xB800, the original
// floor of one segment-sized buffer).
constexpr int64_t kHalvingFloor = 47104;
// Entries of the smallest record table the phase falls back to.
constexpr int64_t kMinimumTable = 5120;
// Header bytes of a dBase III table read before its length word is known.
constexpr int64_t kDbase3PrefixSize = 32;

RecordEntry* record_table = nullptr;          // the records of one load, entries from 1
char* text_buffers[kTextBufferSlots];         // the text buffers of a load; unused ones null
char* first_buffer_base = nullptr;            // buffer 0 as allocated (dBase III header first)
int64_t room = 0;                             // text bytes per buffer given to the reader
int64_t longest_record = 0;                   // longest record so far, in full width

// The sort reaches into the text and the table at random: both get huge pages where the
// kernel has them (a 1 GB load sorted a quarter faster in the benchmark).
char* allocate_text() {
    char* text = static_cast<char*>(std::malloc(buffer_size + kRecordSlack));
    advise_huge_pages(text, buffer_size);
    return text;
}

RecordEntry* allocate_table(int64_t entries) {
    const int64_t bytes = entries * static_cast<int64_t>(sizeof(RecordEntry));
    RecordEntry* table = static_cast<RecordEntry*>(std::malloc(bytes));
    advise_huge_pages(table, bytes);
    return table;
}

// Allocates buffer 0, the record table and the other buffers as plan asks, falling back to
// smaller sizes; ends the run when no load at all can be had.
void allocate_loads(const LoadPlan& plan) {
    buffer_size = plan.buffer_size;
    int64_t buffer_count = plan.buffer_count;
    int64_t pointers = std::min<int64_t>(plan.planned_pointers, INT32_MAX);
    std::fill(std::begin(text_buffers), std::end(text_buffers), nullptr);

    bool halved = false;
    first_buffer_base = allocate_text();
    while (first_buffer_base == nullptr && buffer_size > kHalvingFloor) {
        buffer_size /= 2;
        pointers /= 2;
        halved = true;
        first_buffer_base = allocate_text();
    }
    record_table = allocate_table(pointers);
    record_table_capacity = pointers;
    if (record_table == nullptr && pointers > kMinimumTable) {
        record_table_capacity = kMinimumTable;
        std::fputs("Using minimum pointer table\n", stderr);
        record_table = allocate_table(kMinimumTable);
    }
    if (record_table == nullptr && !halved) {
        std::free(first_buffer_base);
        buffer_size /= 2;
        buffer_count = 1;
        first_buffer_base = allocate_text();
        record_table = allocate_table(kMinimumTable);
        record_table_capacity = kMinimumTable;
        std::fprintf(stderr, "Using %d %lld byte buffers,%lld record pointers.\n", 1,
                     static_cast<long long>(buffer_size), static_cast<long long>(kMinimumTable));
    }
    text_buffers[0] = first_buffer_base;
    sort_memory_bytes = buffer_size;
    for (int64_t b = 1; b < buffer_count && b < kTextBufferSlots; ++b) {
        text_buffers[b] = allocate_text();
        if (text_buffers[b] == nullptr) break;
        sort_memory_bytes += buffer_size;
    }
    if (first_buffer_base == nullptr || record_table == nullptr) {
        fatal(4, "Insufficient Memory!\n");
    }
}

void release_loads() {
    text_buffers[0] = first_buffer_base;
    for (char*& buffer : text_buffers) {
        std::free(buffer);
        buffer = nullptr;
    }
    first_buffer_base = nullptr;
    std::free(record_table);
    record_table = nullptr;
}

// Keeps the block's 32-bit copy of the bytes read; a larger count is stored clamped.
void note_bytes_read() {
    sort_params.bytes_read = static_cast<int32_t>(std::min<int64_t>(input_bytes_read, INT32_MAX));
}

int read_load(int64_t& count, int32_t input) {
    const int result = read_records(record_table, &count, text_buffers, room, input,
                                    sort_params.record_length, &longest_record,
                                    &input_bytes_read);
    note_bytes_read();
    sort_params.longest_record = static_cast<int16_t>(std::min<int64_t>(longest_record, INT16_MAX));
    return result;
}

// Reads a dBase header at the front of the input; room is what buffer 0 leaves for records.
void read_dbase_header(int32_t input) {
    room = buffer_size;
    if (input == kUserExitChannel) return;
    if (sort_params.file_type == 2) {
        read_or_fail(input, sort_params.dbase2_header, kDbase2HeaderSize, sort_params.input_name);
        input_bytes_read = kDbase2HeaderSize;
    } else if (is_dbase3_version(sort_params.file_type)) {
        const int64_t got =
            read_or_fail(input, first_buffer_base, kDbase3PrefixSize, sort_params.input_name);
        const int64_t length = got == kDbase3PrefixSize
                                   ? static_cast<uint8_t>(first_buffer_base[8]) |
                                         static_cast<uint8_t>(first_buffer_base[9]) << 8
                                   : 0;
        if (length < kDbase3PrefixSize || length > kDbase3HeaderSize ||
            read_or_fail(input, first_buffer_base + kDbase3PrefixSize, length - kDbase3PrefixSize,
                         sort_params.input_name) != length - kDbase3PrefixSize) {
            fatal(4, "%s is not a readable dBase table.  Processing Terminated.\n",
                  sort_params.input_name);
        }
        if (buffer_size - length < sort_params.record_length) fatal(4, "Insufficient Memory!\n");
        text_buffers[0] = first_buffer_base + length;
        room = buffer_size - length;
        sort_params.dbase_header_length = static_cast<int16_t>(length);
        // The merge writes the header the job keeps: the one just read is the table's own,
        // also where a block saved before its length was known loaded none.
        if (dbase3_header != nullptr)
            std::memcpy(dbase3_header, first_buffer_base, static_cast<size_t>(length));
        input_bytes_read = length + 1;
    }
    note_bytes_read();
}

// Refuses, before anything is read, an input that needs more strings than can be merged.
void refuse_too_many_strings() {
    if (input_file_size <= 0) return;
    int64_t buffers = 0;
    while (buffers < kTextBufferSlots && text_buffers[buffers] != nullptr) ++buffers;
    const int64_t data = input_file_size - input_bytes_read;
    int64_t loads = 0;
    if (sort_params.record_length > 0) {
        const int64_t length = sort_params.record_length;
        const int64_t per_load = std::min(record_table_capacity - 2, room / length * buffers);
        if (per_load <= 0) return;
        loads = (data / length + per_load - 1) / per_load;
    } else {
        const int64_t per_load = room * kTextBufferSlots;
        loads = (data + per_load - 1) / per_load;
    }
    if (loads > kMaxStrings) {
        fatal(4,
              "The input needs %lld sorted strings, more than the %d that can be merged.\n"
              "Let the sort use more memory (-U) or split the input.  Processing Terminated.\n",
              static_cast<long long>(loads), kMaxStrings);
    }
}

void write_output_header(int32_t output) {
    const uint8_t* header = nullptr;
    int64_t length = 0;
    if (sort_params.file_type == 2) {
        header = sort_params.dbase2_header;
        length = kDbase2HeaderSize;
    } else if (is_dbase3_version(sort_params.file_type)) {
        header = reinterpret_cast<const uint8_t*>(first_buffer_base);
        length = sort_params.dbase_header_length;
    }
    if (length == 0) return;
    if (output == kUserExitChannel) {
        user_output_exit(reinterpret_cast<const char*>(header), static_cast<int>(length));
    } else {
        write_or_fail(output, header, length, sort_params.output_name);
    }
}

// The whole input is in memory: sort it and write the output file.
int write_direct_output(int64_t count) {
    if (sort_params.output_name[0] != ':') {
        char drive = file_name_drive(sort_params.output_name);
        prompt_output_disk(drive, input_bytes_read, sort_params.output_name,
                           sort_params.hard_disk);
    }
    const int32_t output = open_output(sort_params.output_name);
    write_output_header(output);
    write_string(record_table, count, output, sort_params.output_name);
    if (output == kUserExitChannel) {
        user_output_exit(nullptr, -1);
    } else {
        // A Linux text file never ends with the old end-of-file byte: only fixed records and
        // CR LF lines get it.
        if (sort_params.record_length > 0 || input_line_end == LineEnd::kCrLf) {
            const char end_of_file = 0x1A;
            write_or_fail(output, &end_of_file, 1, kOutputDrivePlace);
        }
        commit_output(output);
    }
    std::fputs("\rSort Complete.\n", stderr);
    release_loads();
    return 0;
}

// The number of level-1 work files, from the input size when the block does not say.
int merge_order_of_job() {
    const int order = sort_params.merge_order;
    if (order >= 1 && order <= 9) return order;
    if (sort_params.input_name[0] == ':') return 5;
    return input_file_size <= 12960000 ? 9 : 8;
}

// Stops a job whose strings outgrew string_counts, removing the work files it wrote.
[[noreturn]] void stop_too_many_strings(const int32_t* work_files, int order) {
    for (int k = 1; k <= order; ++k) {
        if (work_files[k] == 0) continue;
        platform_close(work_files[k]);
        platform_remove(sort_params.work_names[k]);
    }
    fatal(4,
          "\nThe input needs more than %d sorted strings, more than can be merged; the work\n"
          "files were removed.  Let the sort use more memory (-U) or split the input.  "
          "Processing Terminated.\n",
          kMaxStrings);
}

// The input does not fit in memory: write every load as one string to the level-1 files.
int write_strings(int result, int64_t count, int32_t input, CheckpointPolicy& checkpoint) {
    const int order = merge_order_of_job();
    sort_params.merge_order = static_cast<uint8_t>(order);
    char level1 = sort_level1_drive(sort_params);
    const char level2 = level1 == sort_params.level1_drive ? sort_params.level2_drive
                                                           : sort_params.level1_drive;
    // Level-1 files already there (a run stopped in this phase) are truncated: free space.
    std::vector<std::string> reused;
    for (int k = 1; k <= order; ++k)
        if (sort_params.work_names[k][2] != 0) reused.push_back(sort_params.work_names[k] + 2);
    prompt_work_disk(level1, input_file_size, sort_params.hard_disk, reused);
    for (int k = 1; k <= order; ++k) {
        sort_params.work_names[k][0] = level1;
        sort_params.work_names[k + 9][0] = level2;
    }

    int32_t work_files[10] = {};  // channel of each level-1 file once created, else 0
    int k = 1;
    int strings = 0;
    int64_t records = 0;
    for (;;) {
        const bool last = result == -1;
        if (last && count == 0) break;
        if (strings == kMaxStrings) stop_too_many_strings(work_files, order);
        if (work_files[k] == 0) {
            sort_params.work_names[k][1] = ':';
            work_files[k] = create_output_file(sort_params.work_names[k]);
        }
        write_string(record_table, count, work_files[k], sort_params.work_names[k],
                     LineEnd::kCrLf);
        sort_params.string_counts[strings] = static_cast<int32_t>(count);
        records += count;
        ++strings;
        k = k % order + 1;
        if (last) break;
        result = read_load(count, input);
    }
    if (input != kUserExitChannel) platform_close(input);
    sort_params.string_count = static_cast<int16_t>(strings);

    const char end_of_file = 0x1A;
    for (int slot = 1; slot <= 9; ++slot) {
        if (slot <= order && work_files[slot] != 0) {
            write_or_fail(work_files[slot], &end_of_file, 1, kOutputDrivePlace);
            platform_close(work_files[slot]);
        } else {
            sort_params.work_names[slot][0] = '\0';
        }
    }
    std::printf("%s%lld records read.\n", blank_line, static_cast<long long>(records));
    sort_params.phase = 'M';
    checkpoint.save();
    release_loads();
    return 1;
}

}  // namespace

int run_sort_phase(CheckpointPolicy& checkpoint) {
    const bool user_exit_input = sort_params.input_name[0] == ':';
    int64_t known_size = -1;
    if (!user_exit_input) {
        // The open reports an input that is missing or cannot be opened. An input with bytes
        // must also give its first one: a directory or an unreadable file ends the run here
        // as it could not be opened, instead of passing for an empty load.
        known_size = platform_file_size(sort_params.input_name);
        const int32_t probe = open_sort_input(sort_params.input_name);
        if (known_size < 0) known_size = platform_descriptor_size(probe);
        if (known_size > 0) {
            char first;
            const int64_t got = platform_read(probe, &first, 1);
            if (got < 0) {
                fatal_with_system_error(4, "Unable to open %s mode %d.  Processing Terminated.\n",
                                        sort_params.input_name, kReadBinaryFlags);
            }
            if (got == 0) known_size = 0;
        }
        platform_close(probe);
        if (known_size == 0) fatal(0, "File is empty.\n");
    }
    input_file_size = known_size > 0 ? known_size : 0;

    int64_t total_physical = 0;
    int64_t total_resident = 0;
    // Nothing can be sized without the figures: the job is not done, which is no success.
    if (!query_memory(total_physical, total_resident))
        fatal(4, "DosQuerySysInfo error: return code = %ld\n", 1L);
    allocate_loads(plan_loads(total_physical - total_resident, known_size,
                              sort_params.record_length));

    checkpoint.phase_started(JobPhase::kSort);
    sort_params.longest_record = sort_params.record_length;
    longest_record = sort_params.record_length;
    reset_record_reader();
    const int32_t input = open_sort_input(sort_params.input_name);
    input_bytes_read = 0;
    read_dbase_header(input);
    refuse_too_many_strings();

    int64_t count = 0;
    const int result = read_load(count, input);
    if (result == -1) {
        if (input != kUserExitChannel) platform_close(input);
        return write_direct_output(count);
    }
    return write_strings(result, count, input, checkpoint);
}
