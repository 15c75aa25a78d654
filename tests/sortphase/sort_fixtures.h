// Shared set-up of the sort phase tests: jobs described directly in the block, records made
// up in memory, and an ordering check that does not use the program's comparison.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/job.h"
#include "records/key_compare.h"
#include "records/record_reader.h"
#include "sortphase/load_writer.h"

namespace sort_fixtures {

// Clears the block and the sort settings, then describes a job with one character key.
// record_length: above 0 fixed, 0 variable lines, -1 delimited lines (start = field number).
void describe_job(char method, int16_t record_length, int start, int length, bool descending);

// Records of the given length whose first key_length bytes (from key_start) are random
// upper-case letters drawn from alphabet letters, and whose other bytes hold the record's
// index in decimal, so that every record is distinct and traceable.
std::vector<std::string> make_records(int64_t count, int record_length, int key_start,
                                      int key_length, int alphabet, uint32_t seed);

// The records as a fixed-length file, or as CR LF lines.
std::string as_fixed_file(const std::vector<std::string>& records);
std::string as_lines_file(const std::vector<std::string>& records);

// Splits data into records of length bytes, or into CR LF lines (the last one must end).
std::vector<std::string> split_fixed(const std::string& data, int length);
std::vector<std::string> split_lines(const std::string& data);

// Empty when every adjacent pair is in key order (bytes start..start+length-1, ascending or
// descending) and output is a permutation of input; otherwise what is wrong.
std::string ordering_fault(const std::vector<std::string>& input,
                           const std::vector<std::string>& output, int start, int length,
                           bool descending);

// The order of the keys the block holds now, bound afresh, and the method of its job.
const KeyFieldOrder& job_order();
SortMethod job_method();

// Sorts entries 1..count as the job in the block would, its progress figures running from
// progress_base over progress_span percent points.
void sort_load(RecordEntry* table, int64_t count, int16_t progress_base = 0,
               int16_t progress_span = 0);

// The load as the writers see it, with the record length and longest record of the block.
LoadLayout layout_of(RecordEntry* table, int64_t table_capacity);

// Sets (or with an empty value removes) the memory figures the sort sizing reads.
void set_memory(const std::string& physical, const std::string& resident);

}  // namespace sort_fixtures
