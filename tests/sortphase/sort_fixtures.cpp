// Shared set-up of the sort phase tests.
#include "tests/sortphase/sort_fixtures.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

#include <memory>

#include "console/console_reporter.h"
#include "job/settings.h"
#include "records/key_compare.h"
#include "sortphase/record_sort.h"

namespace sort_fixtures {

// Fills the global job block, runs the in-memory sort from it, and makes and checks the records
// being sorted. describe_job comes first, because job_order, job_method, sort_load and layout_of
// read the block at each call; it zeroes the block so that nothing carries over from an earlier
// job. The key order is stored as 1 for descending and -1 for ascending, and a delimited job gets
// key length 255 whatever length is passed. Records from make_records are joined into file text,
// and after a sort the text is split again and handed to ordering_fault.
void describe_job(char method, int16_t record_length, int start, int length, bool descending) {
    std::memset(&sort_params, 0, sizeof sort_params);
    sort_params.eof_mark = 0x1A;
    sort_params.hard_disk = 1;
    sort_params.method = method;
    sort_params.record_length = record_length;
    sort_params.longest_record = record_length;
    sort_params.level1_drive = 'C';
    sort_params.level2_drive = 'C';
    sort_params.merge_order = 9;
    sort_params.merge_source_base = 1;
    sort_params.phase = 'S';
    sort_params.key_slots = 2;
    sort_params.keys[0].start = static_cast<int16_t>(start);
    sort_params.keys[0].length = static_cast<uint8_t>(record_length == -1 ? 255 : length);
    sort_params.keys[0].order = static_cast<int16_t>(descending ? 1 : -1);
    sort_params.keys[0].type = 'C';
    use_percent = -1;
    free_percent = -1;
    sort_memory_bytes = -1;
}

// Each call replaces the one static object, so a reference from an earlier call is dead after the
// next one, and calls from two threads must not overlap.
const KeyFieldOrder& job_order() {
    static std::unique_ptr<KeyFieldOrder> order;
    order = std::make_unique<KeyFieldOrder>(sort_params.keys, sort_params.key_slots,
                                            sort_params.record_length, console_reporter());
    return *order;
}

SortMethod job_method() {
    switch (sort_params.method) {
        case 'h':
        case 'H': return SortMethod::kHeap;
        case 'm':
        case 'M': return SortMethod::kMergeOnly;
        // S and Q in either case end up here, as does any other letter.
        default: return SortMethod::kQuick;
    }
}

void sort_load(RecordEntry* table, int64_t count, int16_t progress_base, int16_t progress_span) {
    sort_records(table, count, job_order(), job_method(), progress_base, progress_span,
                 console_reporter());
}

LoadLayout layout_of(RecordEntry* table, int64_t table_capacity) {
    // describe_job sets both lengths to the same value, so a variable job passes 0 and a delimited
    // one -1 as the longest record unless the test changes it.
    return {table, table_capacity, sort_params.record_length, sort_params.longest_record};
}

std::vector<std::string> make_records(int64_t count, int record_length, int key_start,
                                      int key_length, int alphabet, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::string> records;
    records.reserve(count);
    for (int64_t i = 0; i < count; ++i) {
        std::string record(record_length, '.');
        std::string index = std::to_string(i);
        // Right-aligns the index: record 42 of length 12 with its key at 2 looks like
        // "..KQZB....42".
        for (size_t k = 0; k < index.size() && k < record.size(); ++k)
            record[record.size() - index.size() + k] = index[k];
        // Written after the index, so the key wins where they overlap. Records stay distinct while
        // the digits fit behind the key, here six digits for a 12-byte record with key bytes 2 to
        // 5.
        for (int k = 0; k < key_length; ++k)
            record[key_start + k] = static_cast<char>('A' + random() % alphabet);
        records.push_back(record);
    }
    return records;
}

std::string as_fixed_file(const std::vector<std::string>& records) {
    std::string data;
    for (const std::string& record : records) data += record;
    return data;
}

std::string as_lines_file(const std::vector<std::string>& records) {
    std::string data;
    for (const std::string& record : records) data += record + "\r\n";
    return data;
}

std::vector<std::string> split_fixed(const std::string& data, int length) {
    std::vector<std::string> records;
    // An incomplete tail is dropped: 25 bytes at length 12 give two records, and the last byte is
    // ignored. The length must be above 0 or the loop would not advance.
    for (size_t at = 0; at + length <= data.size(); at += length)
        records.push_back(data.substr(at, length));
    return records;
}

std::vector<std::string> split_lines(const std::string& data) {
    std::vector<std::string> records;
    size_t at = 0;
    for (;;) {
        const size_t end = data.find("\r\n", at);
        // Text after the last CR LF is left out, so a lost final line ending shows up as a missing
        // record.
        if (end == std::string::npos) break;
        records.push_back(data.substr(at, end - at));
        at = end + 2;
    }
    return records;
}

std::string ordering_fault(const std::vector<std::string>& input,
                           const std::vector<std::string>& output, int start, int length,
                           bool descending) {
    auto key = [&](const std::string& record) {
        // substr throws when the start lies beyond the end, so a record too short to reach the key
        // counts as having an empty one, which sorts lowest.
        return record.size() > static_cast<size_t>(start) ? record.substr(start, length)
                                                           : std::string();
    };
    for (size_t i = 1; i < output.size(); ++i) {
        const std::string before = key(output[i - 1]);
        const std::string after = key(output[i]);
        // Equal keys pass in both directions; the order of ties is not judged.
        if (descending ? before < after : after < before)
            return "records " + std::to_string(i) + " and " + std::to_string(i + 1) +
                   " out of order: '" + before + "' then '" + after + "'";
    }
    std::vector<std::string> a = input;
    std::vector<std::string> b = output;
    // Sorting copies of both sides compares them with their duplicates counted, so a record lost
    // and another doubled is found even though the totals agree.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a != b)
        return "output is not a permutation of the input (" + std::to_string(a.size()) +
               " records in, " + std::to_string(b.size()) + " out)";
    return "";
}

void set_memory(const std::string& physical, const std::string& resident) {
    // An empty physical figure removes both variables and ignores the resident one. The
    // environment belongs to the whole process, so figures set here last into later tests until
    // they are removed.
    if (physical.empty()) {
        unsetenv("ORDAX_TOTPHYSMEM");
        unsetenv("ORDAX_TOTRESMEM");
    } else {
        setenv("ORDAX_TOTPHYSMEM", physical.c_str(), 1);
        setenv("ORDAX_TOTRESMEM", resident.c_str(), 1);
    }
}

}  // namespace sort_fixtures
