// The sort phase: sizing, loads, in-memory sorting, direct output or level-1 strings.
//
// run_sort_phase sizes one memory load from the memory available (load_sizing), allocates
// the text buffers and the record table with their fallbacks, reads a dBase header if the
// input has one, and reads the first load. When that load holds the whole input it is sorted
// and written straight to the output file: header, records, one 0x1A byte (not after LF
// lines: a Linux text file does not end with it). Otherwise every load is sorted and written as
// one string to the work files of set 0 in turn (string i goes to file i mod merge order),
// its record count kept in state.string_counts; each file ends with one 0x1A byte, and the
// checkpoint is saved with only the merge left. Lines go out to the output with the line end of the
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
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "files/file_access.h"
#include "files/output_file.h"
#include "platform/cpu_info.h"
#include "platform/file_io.h"
#include "platform/file_names.h"
#include "platform/large_memory.h"
#include "platform/memory_info.h"
#include "records/key_compare.h"
#include "records/line_rule.h"
#include "records/record_reader.h"
#include "records/sort_inputs.h"
#include "sortphase/load_sizing.h"
#include "sortphase/load_writer.h"

namespace {

constexpr int kTextBufferSlots = kMaxTextBuffers;
// Buffer 0 is halved on allocation failure while it is above this size (0xB800, the original
// floor of one segment-sized buffer).
constexpr int64_t kHalvingFloor = 47104;
// Entries of the smallest record table the phase falls back to.
constexpr int64_t kMinimumTable = 5120;
// Header bytes of a dBase III table read before its length word is known.
constexpr int64_t kDbase3PrefixSize = 32;
// The most files of a work set the sort phase writes strings to.
constexpr int kMostStringFiles = 9;
// Inputs up to this size are dealt to nine files, larger ones to eight (the original's rule);
// the user exit's records to five.
constexpr int64_t kNineFilesInput = 12960000;

// One run of the sort phase over the job's input.
class SortPhase {
public:
    explicit SortPhase(JobDescription& job)
        : job_(job),
          state_(job.state),
          reporter_(*job.reporter),
          input_name_(job.inputs.front().c_str()),
          reader_(input_name_, reporter_, job.format.lines, job.grow_buffers),
          inputs_(job.inputs, job.stream_inputs, reporter_) {}

    int run();

private:
    char* allocate_text();
    RecordEntry* allocate_table(int64_t entries);
    void allocate_loads(const LoadPlan& plan);
    void release_loads();
    int read_load(int64_t& count);
    void read_dbase_header(int32_t input);
    int64_t probe_input();
    LineEnding output_line_end() const {
        return line_ending(job_.format.lines, state_.input_line_end);
    }
    void refuse_too_many_strings();
    void write_output_header(int32_t output, int64_t records);
    int write_direct_output(int64_t count);
    int merge_order_of_job() const;
    [[noreturn]] void stop_too_many_strings(const int32_t* work_files, int order);
    int write_strings(int result, int64_t count);
    int16_t percent_read() const;
    LoadLayout layout() const {
        return {record_table_, table_capacity_, job_.format.record_length, longest_record_,
                text_buffers_, job_.ties};
    }

    JobDescription& job_;
    JobState& state_;
    Reporter& reporter_;
    const char* input_name_;
    RecordReader reader_;
    SortInputs inputs_;
    RecordEntry* record_table_ = nullptr;     // the records of one load, entries from 1
    int64_t table_capacity_ = 0;              // entries of the record table
    char* text_buffers_[kTextBufferSlots] = {};  // the text buffers of a load; unused ones null
    char* first_buffer_base_ = nullptr;       // buffer 0 as allocated (dBase III header first)
    int64_t buffer_size_ = 0;                 // bytes per text buffer
    int64_t room_ = 0;                        // text bytes per buffer given to the reader
    int64_t longest_record_ = 0;              // longest record so far
    int16_t progress_base_ = 0;               // percent of the input read when the load began
};

// The sort reaches into the text and the table at random: both get huge pages where the
// kernel has them (a 1 GB load sorted a quarter faster in the benchmark).
char* SortPhase::allocate_text() {
    char* text = static_cast<char*>(std::malloc(buffer_size_ + kRecordSlack));
    advise_huge_pages(text, buffer_size_);
    return text;
}

RecordEntry* SortPhase::allocate_table(int64_t entries) {
    const int64_t bytes = entries * static_cast<int64_t>(sizeof(RecordEntry));
    RecordEntry* table = static_cast<RecordEntry*>(std::malloc(bytes));
    advise_huge_pages(table, bytes);
    return table;
}

// Allocates buffer 0, the record table and the other buffers as plan asks, falling back to
// smaller sizes; ends the run when no load at all can be had.
void SortPhase::allocate_loads(const LoadPlan& plan) {
    buffer_size_ = plan.buffer_size;
    int64_t buffer_count = plan.buffer_count;
    int64_t pointers = std::min<int64_t>(plan.planned_pointers, INT32_MAX);
    std::fill(std::begin(text_buffers_), std::end(text_buffers_), nullptr);

    bool halved = false;
    first_buffer_base_ = allocate_text();
    while (first_buffer_base_ == nullptr && buffer_size_ > kHalvingFloor) {
        buffer_size_ /= 2;
        pointers /= 2;
        halved = true;
        first_buffer_base_ = allocate_text();
    }
    record_table_ = allocate_table(pointers);
    table_capacity_ = pointers;
    if (record_table_ == nullptr && pointers > kMinimumTable) {
        table_capacity_ = kMinimumTable;
        reporter_.note({ReportKind::kMinimumTable});
        record_table_ = allocate_table(kMinimumTable);
    }
    if (record_table_ == nullptr && !halved) {
        std::free(first_buffer_base_);
        buffer_size_ /= 2;
        buffer_count = 1;
        first_buffer_base_ = allocate_text();
        record_table_ = allocate_table(kMinimumTable);
        table_capacity_ = kMinimumTable;
        reporter_.note({ReportKind::kSmallestLoad, {1, buffer_size_, kMinimumTable}});
    }
    text_buffers_[0] = first_buffer_base_;
    state_.memory_bytes = buffer_size_;
    for (int64_t b = 1; b < buffer_count && b < kTextBufferSlots; ++b) {
        text_buffers_[b] = allocate_text();
        if (text_buffers_[b] == nullptr) break;
        state_.memory_bytes += buffer_size_;
    }
    if (first_buffer_base_ == nullptr || record_table_ == nullptr)
        reporter_.fail({ReportKind::kInsufficientMemory});
}

void SortPhase::release_loads() {
    text_buffers_[0] = first_buffer_base_;
    for (char*& buffer : text_buffers_) {
        std::free(buffer);
        buffer = nullptr;
    }
    first_buffer_base_ = nullptr;
    std::free(record_table_);
    record_table_ = nullptr;
    state_.buffer_size = buffer_size_;
    state_.table_capacity = table_capacity_;
}

int16_t SortPhase::percent_read() const {
    if (state_.input_size <= 0) return 0;
    return static_cast<int16_t>(static_cast<double>(state_.bytes_read) * 100.0 /
                                static_cast<double>(state_.input_size));
}

int SortPhase::read_load(int64_t& count) {
    progress_base_ = percent_read();
    const int result = reader_.read(record_table_, &count, text_buffers_, room_, inputs_,
                                    job_.format.record_length,
                                    is_dbase_table(job_.format.dbase_version), &table_capacity_,
                                    &longest_record_, &state_.bytes_read);
    // A line buffer the reader enlarged may have moved (lines have no header in front).
    if (job_.format.record_length <= 0) first_buffer_base_ = text_buffers_[0];
    state_.longest_record = longest_record_;
    state_.input_line_end = reader_.line_end();
    return result;
}

// Reads a dBase header at the front of the input; room is what buffer 0 leaves for records.
void SortPhase::read_dbase_header(int32_t input) {
    room_ = buffer_size_;
    if (input == kUserExitChannel) return;
    const uint8_t version = job_.format.dbase_version;
    if (version == 0 && job_.format.header_length > 0) {
        // A plain file's header: its bytes, as they are, ahead of the sorted records.
        const int64_t length = job_.format.header_length;
        state_.table_header.assign(static_cast<size_t>(length), 0);
        if (read_or_fail(input, state_.table_header.data(), length, input_name_, reporter_) !=
            length)
            reporter_.fail({ReportKind::kReadFailed, {}, input_name_, nullptr, EIO});
        state_.bytes_read = length;
    } else if (version == 2) {
        state_.table_header.assign(kDbase2HeaderSize, 0);
        read_or_fail(input, state_.table_header.data(), kDbase2HeaderSize, input_name_, reporter_);
        state_.bytes_read = kDbase2HeaderSize;
    } else if (is_dbase3_version(version)) {
        const int64_t got =
            read_or_fail(input, first_buffer_base_, kDbase3PrefixSize, input_name_, reporter_);
        const int64_t length = got == kDbase3PrefixSize
                                   ? static_cast<uint8_t>(first_buffer_base_[8]) |
                                         static_cast<uint8_t>(first_buffer_base_[9]) << 8
                                   : 0;
        if (length < kDbase3PrefixSize || length > kDbase3HeaderSize ||
            read_or_fail(input, first_buffer_base_ + kDbase3PrefixSize,
                         length - kDbase3PrefixSize, input_name_,
                         reporter_) != length - kDbase3PrefixSize) {
            reporter_.fail({ReportKind::kNotDbaseTable, {}, input_name_});
        }
        if (buffer_size_ - length < job_.format.record_length)
            reporter_.fail({ReportKind::kInsufficientMemory});
        text_buffers_[0] = first_buffer_base_ + length;
        room_ = buffer_size_ - length;
        // The merge writes the header the job keeps: the one just read is the table's own.
        state_.table_header.assign(first_buffer_base_, first_buffer_base_ + length);
        state_.bytes_read = length + 1;
    }
}

// Refuses, before anything is read, an input that needs more strings than can be merged.
void SortPhase::refuse_too_many_strings() {
    if (state_.input_size <= 0) return;
    int64_t buffers = 0;
    while (buffers < kTextBufferSlots && text_buffers_[buffers] != nullptr) ++buffers;
    const int64_t data = state_.input_size - state_.bytes_read;
    int64_t loads = 0;
    if (job_.format.record_length > 0) {
        const int64_t length = job_.format.record_length;
        const int64_t per_load = std::min(table_capacity_ - 2, room_ / length * buffers);
        if (per_load <= 0) return;
        loads = (data / length + per_load - 1) / per_load;
    } else {
        const int64_t per_load = room_ * kTextBufferSlots;
        loads = (data + per_load - 1) / per_load;
    }
    if (loads > kMaxStrings) reporter_.fail({ReportKind::kTooManyStrings, {loads, kMaxStrings}});
}

void SortPhase::write_output_header(int32_t output, int64_t records) {
    const uint8_t version = job_.format.dbase_version;
    const bool plain_header = version == 0 && job_.format.header_length > 0;
    if (version != 2 && !is_dbase3_version(version) && !plain_header) return;
    if (state_.table_header.empty()) return;
    const std::vector<uint8_t> header =
        plain_header ? state_.table_header : header_counting(state_.table_header, version, records);
    if (output == kUserExitChannel) {
        user_output_exit(reinterpret_cast<const char*>(header.data()),
                         static_cast<int>(header.size()));
    } else {
        write_or_fail(output, header.data(), static_cast<int64_t>(header.size()),
                      job_.output.c_str(), reporter_);
    }
}

// The whole input is in memory: sort it and write the output file.
int SortPhase::write_direct_output(int64_t count) {
    if (job_.output[0] != ':') job_.work->prepare_output(state_.bytes_read, job_.output);
    const int32_t output = job_.standard_output ? open_standard_output(reporter_)
                                                : open_output(job_.output.c_str(), reporter_,
                                                              job_.output_to_disk);
    write_output_header(output, count);
    sort_and_write(layout(), count, *job_.order, job_.method, output, job_.output.c_str(),
                   output_line_end(), progress_base_, percent_read(), reporter_);
    if (output == kUserExitChannel) {
        user_output_exit(nullptr, -1);
    } else {
        // The end mark follows the input: a file of the old system keeps it, a Linux file
        // stays clean (an added byte would be damage to binary records). A table has one.
        if (state_.end_mark || is_dbase_table(job_.format.dbase_version)) {
            write_or_fail(output, &kEndOfFileByte, 1, kOutputDrivePlace, reporter_);
        }
        commit_output(output, reporter_);
    }
    reporter_.note({ReportKind::kSortComplete});
    release_loads();
    return 0;
}

// The number of work files of a set, from the input size when the job does not say.
int SortPhase::merge_order_of_job() const {
    const int order = state_.merge_order;
    if (order >= 1 && order <= kMostStringFiles) return order;
    if (input_name_[0] == ':') return 5;
    return state_.input_size <= kNineFilesInput ? 9 : 8;
}

// Stops a job whose strings outgrew string_counts, removing the work files it wrote.
void SortPhase::stop_too_many_strings(const int32_t* work_files, int order) {
    for (int k = 0; k < order; ++k) {
        if (work_files[k] == 0) continue;
        close_work_file(work_files[k]);
        job_.work->remove(0, k);
    }
    reporter_.fail({ReportKind::kStringsOverflowed, {kMaxStrings}});
}

// The input does not fit in memory: write every load as one string to the files of set 0.
int SortPhase::write_strings(int result, int64_t count) {
    const int order = merge_order_of_job();
    state_.merge_order = order;
    job_.work->prepare_strings(order, state_.input_size);

    int32_t work_files[kMostStringFiles] = {};  // channel of each file once created, else 0
    int k = 0;
    int strings = 0;
    int64_t records = 0;
    for (;;) {
        const bool last = result == -1;
        if (last && count == 0) break;
        if (strings == kMaxStrings) stop_too_many_strings(work_files, order);
        if (work_files[k] == 0) {
            work_files[k] = job_.work->create(0, k, reporter_);
            // Flushed behind its writes only for a checkpoint to count on.
            if (job_.checkpoint->keeps_state()) flush_work_file_behind(work_files[k]);
        }
        const std::string name = job_.work->name(0, k);
        const int64_t written =
            sort_and_write(layout(), count, *job_.order, job_.method, work_files[k], name.c_str(),
                           line_ending(job_.format.lines, LineEnd::kCrLf), progress_base_,
                           percent_read(), reporter_);
        state_.string_counts[strings] = static_cast<int32_t>(written);
        records += count;
        ++strings;
        k = (k + 1) % order;
        if (last) break;
        result = read_load(count);
    }
    inputs_.close();
    state_.strings = strings;

    int written = 0;
    std::string names[kMostStringFiles];
    for (; written < order && work_files[written] != 0; ++written) {
        // Where the end mark is data, the strings' counts alone say where a file ends.
        if (job_.format.lines.end_mark)
            write_or_fail(work_files[written], &kEndOfFileByte, 1, kOutputDrivePlace, reporter_);
        names[written] = job_.work->name(0, written);
    }
    // The checkpoint below counts the strings: they are on the disk first.
    if (job_.checkpoint->keeps_state()) flush_work_files(work_files, names, written, reporter_);
    for (int file = 0; file < written; ++file) close_work_file(work_files[file]);
    job_.work->release(0, written);
    reporter_.note({ReportKind::kRecordsRead, {records}});
    state_.merging = true;
    job_.checkpoint->save();
    release_loads();
    return 1;
}

// Measures the input before anything is read: its size, or -1 when it has none (the user
// exit, streams that are not all regular files). A missing input, one that cannot be read and
// an empty one end the run here - an empty one only for a job of one file.
int64_t SortPhase::probe_input() {
    if (job_.stream_inputs) {
        // Each input's last line may need a byte more behind it in the load.
        const int64_t size = stream_inputs_size(job_.inputs);
        return size < 0 ? -1 : size + static_cast<int64_t>(job_.inputs.size());
    }
    if (input_name_[0] == ':') return -1;
    // The open reports an input that is missing or cannot be opened. An input with bytes
    // must also give its first one: a directory or an unreadable file ends the run here
    // as it could not be opened, instead of passing for an empty load.
    int64_t known_size = platform_file_size(input_name_);
    const int32_t probe = open_sort_input(input_name_, reporter_);
    if (known_size < 0) known_size = platform_descriptor_size(probe);
    if (known_size > 0) {
        char first;
        const int64_t got = platform_read(probe, &first, 1);
        if (got < 0)
            reporter_.fail({ReportKind::kOpenFailed, {kReadBinaryFlags}, input_name_,
                            nullptr, errno});
        if (got == 0) known_size = 0;
    }
    platform_close(probe);
    if (job_.format.lines.end_mark)
        state_.end_mark = input_ends_with_mark(input_name_, job_.format.record_length, reporter_);
    if (known_size == 0) reporter_.fail({ReportKind::kInputEmpty});
    return known_size;
}

int SortPhase::run() {
    const int64_t known_size = probe_input();
    state_.input_size = known_size > 0 ? known_size : 0;

    int64_t total_physical = 0;
    int64_t total_resident = 0;
    // Nothing can be sized without the figures: the job is not done, which is no success.
    if (!query_memory(total_physical, total_resident))
        reporter_.fail({ReportKind::kMemoryQueryFailed});
    // Lines of stream inputs (sort(1)'s) may be as short as their end byte.
    const LoadPlan plan = plan_loads(total_physical - total_resident, known_size,
                                     job_.format.record_length, job_.memory, reporter_,
                                     job_.stream_inputs);
    state_.used_percent = plan.used_percent;
    allocate_loads(plan);

    job_.checkpoint->phase_started(JobPhase::kSort);
    longest_record_ = job_.format.record_length;
    state_.longest_record = longest_record_;
    inputs_.open();
    state_.bytes_read = 0;
    read_dbase_header(inputs_.channel());
    refuse_too_many_strings();

    int64_t count = 0;
    const int result = read_load(count);
    if (result == -1) {
        inputs_.close();
        return write_direct_output(count);
    }
    return write_strings(result, count);
}

}  // namespace

int run_sort_phase(JobDescription& job) {
    const ThreadCountScope threads(job.threads);
    const FileNameScope names(job.literal_names);
    // Memory the phase could not have, wherever it was asked for (on a pool thread too: the
    // pool hands the exception to the thread that waits), ends the job as a load it cannot
    // allocate does.
    try {
        return SortPhase(job).run();
    } catch (const std::bad_alloc&) {
        job.reporter->fail({ReportKind::kInsufficientMemory});
    }
}
