// The engine's public header: a sort or merge job as a value.
//
// Layers. The engine is the records, sortphase and merge folders. It sits on platform (the
// Linux calls), this folder (the job and the interfaces a front end implements) and files (the
// file wrappers); it never includes the console, the dialog or a front end, and CMake's
// targets refuse such an include. A front end (programs/ordaxos2 is one) lives above it: it
// fills a JobDescription, implements the Reporter, the CheckpointPolicy and the WorkPlaces, and
// calls the phases.
//
// Call order. Fill the description, then
//     if (run_sort_phase(job) == 1) run_merge_phase(job);
// (sortphase/sort_phase.h, merge/merge_phase.h); a merge-only job, or a job resumed after its
// sort phase (state.merging), calls run_merge_phase alone. The phases read the description,
// write their progress into job.state, report everything through job.reporter, call
// job.checkpoint at every point the job could be resumed from, and put work files where
// job.work says. Nothing in the engine is process-wide: jobs may run one after the other in
// one process. A failure ends the process through job.reporter->fail, memory the phases cannot
// have (std::bad_alloc, on any thread) as kInsufficientMemory.
//
// Example: a 5 MB file of lines sorted on one character key with 1 MB of memory. The sort
// phase sizes loads from the share, reads a load, sorts it with job.order, finds more input,
// and writes every load as one string to work files of set 0 (state.string_counts[i] the
// records of string i); checkpoint.save(). The merge then runs passes of up to
// state.merge_order strings: each reads one set and writes the other, the final one the
// output; a checkpoint before and after every pass.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/checkpoint.h"
#include "engine/line_end.h"
#include "engine/record_order.h"
#include "engine/reporter.h"
#include "engine/work_places.h"

constexpr int kStringCountEntries = 1024;             // entries of string_counts
constexpr int kMaxStrings = kStringCountEntries - 1;  // one entry stays free for the 0 mark
constexpr int32_t kUnknownStringCount = 0x0FFFFFFF;   // a merge-only input: records not counted
constexpr int kMaxWorkFiles = 9;                      // files of a work set, inputs of a merge
constexpr int kDbase2HeaderSize = 521;                // a dBase II table's header
constexpr int kDbase3HeaderSize = 9400;               // the most a dBase III header holds

// How the records of the input are laid out.
struct RecordFormat {
    int16_t record_length = 0;  // 1-4096 fixed records, 0 variable lines, -1 delimited lines
    uint8_t dbase_version = 0;  // 0 a plain file; 2 dBase II; 0x03, 0x83, 0xF5 dBase III family
    LineRule lines;             // how lines end and what ends the data (engine/line_end.h)
    int64_t header_length = 0;  // a plain file's first bytes that are a header (a CSV header
                                // line): kept out of the sort in state.table_header and written
                                // ahead of the output as they are; 0 for none
};

// True for the dBase III family version bytes 0x03, 0x83 and 0xF5.
inline bool is_dbase3_version(uint8_t version) {
    return version == 0x03 || version == 0x83 || version == 0xF5;
}

// True for a file type of dBase II (2) or of the dBase III family: a table ending with a ^Z.
inline bool is_dbase_table(uint8_t file_type) {
    return file_type == 2 || is_dbase3_version(file_type);
}

// A table header of file_type that counts count records: bytes 1-2 of a dBase II header, 4-7 of
// a dBase III one (little-endian), held at the field's largest value. A sorted table says how
// many records it holds, whatever the input's header claimed.
inline std::vector<uint8_t> header_counting(std::vector<uint8_t> header, uint8_t file_type,
                                            int64_t count) {
    if (file_type == 2 && header.size() > 2) {
        const int64_t held = count > 0xFFFF ? 0xFFFF : count;
        header[1] = static_cast<uint8_t>(held);
        header[2] = static_cast<uint8_t>(held >> 8);
    } else if (is_dbase3_version(file_type) && header.size() > 7) {
        const int64_t held = count > 0xFFFFFFFFLL ? 0xFFFFFFFFLL : count;
        for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<uint8_t>(held >> (8 * i));
    }
    return header;
}

enum class SortMethod : uint8_t {
    kQuick,      // the QuickSort, with its progress display
    kHeap,       // the HeapSort
    kMergeOnly,  // no sort: the inputs are merged as they are
};

// The order of records whose keys are equal.
enum class Ties : uint8_t {
    kAsSorted,    // as the sort method leaves them (the original system's QuickSort and HeapSort)
    kInputOrder,  // in input order: by input, then by place in it, across loads and passes
    kFirstOnly,   // in input order, and only the first of records with equal keys is written
};

// The share of memory the sort may use: ORDAXOS2's -F and -U figures, or a number of bytes.
struct MemoryRequest {
    int32_t free_figure = -1;  // percent (1-100) or kilobytes (above 100) to leave free; -1 none
    int32_t use_figure = -1;   // percent or kilobytes to use; -1 none (36 % of what is there)
    int64_t bytes = -1;        // bytes to use, over the figures (at most what is there); -1 none
};

// What the engine writes while the job runs: the state a checkpoint keeps and a resumed job
// starts from.
struct JobState {
    int64_t bytes_read = 0;       // input bytes accounted for so far
    int64_t longest_record = 0;   // longest record seen (lines with their line end)
    bool end_mark = false;        // the input's data ended with the 0x1A mark of a file of the
                                  // old system: the output ends with one too
    int64_t input_size = 0;       // size of the input file, 0 when not known
    int64_t memory_bytes = -1;    // text bytes the sort phase obtained, the merge's budget;
                                  // -1 until measured
    int32_t used_percent = -1;    // the share of memory the sort used, in percent
    int64_t buffer_size = 0;      // bytes per text buffer of the sort phase's loads
    int64_t table_capacity = 0;   // entries of its record table
    bool merging = false;         // the sort phase is done: only merging remains
    int strings = 0;              // strings waiting to be merged (merge-only: the inputs)
    int32_t string_counts[kStringCountEntries] = {};  // records of each; 0 after the last
    int merge_order = 0;          // work files per set, 1-9; 0 until the sort phase chooses
    int merge_pass = 0;           // merge passes completed
    int current_set = 0;          // the set holding the strings: 0 or 1
    LineEnd input_line_end = LineEnd::kCrLf;  // the first line end of the input (CR LF none)
    std::vector<uint8_t> table_header;  // a dBase table's header, or a plain file's header
                                        // (format.header_length), written ahead of the records
};

struct JobDescription {
    RecordFormat format;
    std::vector<std::string> inputs;  // a sort: one (several with stream_inputs); a merge-only
                                      // job: 1-5 (any number with stream_inputs); ':' a user exit
    std::string output;               // ':' names the user exit
    const RecordOrder* order = nullptr;
    SortMethod method = SortMethod::kQuick;
    Ties ties = Ties::kAsSorted;
    MemoryRequest memory;
    int threads = 0;  // threads the phases use; 0: the process's count (platform/cpu_info.h)

    // The ways of a Linux tool (sort(1)'s), where the original system's differ.
    // Inputs are read once, one after the other, as one input: regular files, FIFOs, pipes or
    // standard input ("-"); an empty one holds no records, and nothing is read twice (a job of
    // this kind resumes nothing). A merge-only job's inputs are merged in passes of merge_order.
    bool stream_inputs = false;
    // Names are Linux paths as they stand: no drive letters, no case-blind lookup.
    bool literal_names = false;
    // The output is standard output, written through descriptor 1 as it stands (at its offset,
    // never truncated); output only names it in messages.
    bool standard_output = false;
    // A record longer than the buffers of the memory share makes them grow, in the sort and
    // the merge, instead of ending the run (kLineTooLong, kRecordTooLongForMerge).
    bool grow_buffers = false;
    // The output is flushed to the disk before it takes its name (a crash leaves the old file
    // or the whole new one); false: it takes its name when whole and the system writes it
    // out, as a Linux tool's output.
    bool output_to_disk = true;

    Reporter* reporter = nullptr;
    CheckpointPolicy* checkpoint = nullptr;
    WorkPlaces* work = nullptr;
    JobState state;
};
