// Loads text into the filter's record table through its own reader, with given key slots.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "filter/filter_input.h"
#include "filter/filter_state.h"
#include "platform/file_io.h"
#include "tests/filter/key_model.h"
#include "tests/support/test_support.h"

namespace filter_test {

// The input text in the filter's buffers for the life of the object.
class LoadedLines {
public:
    // Loads the bytes of text as they are.
    LoadedLines(const std::string& text, const std::vector<FilterKey>& slots) { load(text, slots); }
    // Loads the lines, each followed by CR LF.
    LoadedLines(const std::vector<std::string>& lines, const std::vector<FilterKey>& slots) {
        load(join_lines(lines), slots);
        int64_t offset = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            index_of_offset_[offset] = static_cast<int>(i);
            offset += static_cast<int64_t>(lines[i].size()) + 2;
        }
    }
    ~LoadedLines() {
        platform_close(input_handle);
        input_handle = 0;
        release_buffers();
    }
    LoadedLines(const LoadedLines&) = delete;
    LoadedLines& operator=(const LoadedLines&) = delete;

    // Input index of the line at table entry i (lines given as a list only).
    int index_at(int64_t i) { return index_of_offset_.at(record_table[i].record - input_buffer); }

private:
    void load(const std::string& text, const std::vector<FilterKey>& slots) {
        for (FilterKey& slot : filter_keys) slot = FilterKey{0, 0, 0};
        for (size_t i = 0; i < slots.size(); ++i) filter_keys[i] = slots[i];
        key_count = static_cast<int32_t>(slots.size());
        test_support::write_file(dir_.file("in.txt"), text);
        input_handle = platform_open_read(dir_.file("in.txt").c_str());
        input_size = static_cast<int64_t>(text.size());
        allocate_buffers(input_size);
        EXPECT_EQ(read_lines(), ReadResult::complete);
    }

    test_support::TempDir dir_;
    std::map<int64_t, int> index_of_offset_;
};

}  // namespace filter_test
