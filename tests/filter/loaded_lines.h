// Loads text into the filter's record table through its own reader, with given key slots.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "filter/filter_input.h"
#include "filter/filter_keys.h"
#include "filter/filter_sort.h"
#include "platform/file_io.h"
#include "tests/filter/key_model.h"
#include "tests/support/test_support.h"

namespace filter_test {

// The input text in a line table of the filter for the life of the object.
class LoadedLines {
public:
    // Loads the bytes of text as they are.
    LoadedLines(const std::string& text, const std::vector<FilterKey>& slots)
        : keys_(slots.data(), static_cast<int>(slots.size())) {
        load(text);
    }
    // Loads the lines, each followed by CR LF.
    LoadedLines(const std::vector<std::string>& lines, const std::vector<FilterKey>& slots)
        : keys_(slots.data(), static_cast<int>(slots.size())) {
        load(join_lines(lines));
        int64_t offset = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            index_of_offset_[offset] = static_cast<int>(i);
            offset += static_cast<int64_t>(lines[i].size()) + 2;
        }
    }
    ~LoadedLines() { platform_close(input_); }
    LoadedLines(const LoadedLines&) = delete;
    LoadedLines& operator=(const LoadedLines&) = delete;

    // Input index of the line at table entry i (lines given as a list only).
    int index_at(int64_t i) {
        return index_of_offset_.at(lines_.record_table[i].record - lines_.input_buffer);
    }

    LineTable& lines() { return lines_; }
    const LineKeys& keys() const { return keys_; }
    // The sort of these lines by these keys.
    LineSort sort() { return LineSort(lines_, keys_); }

private:
    void load(const std::string& text) {
        test_support::write_file(dir_.file("in.txt"), text);
        input_ = platform_open_read(dir_.file("in.txt").c_str());
        lines_.input_size = static_cast<int64_t>(text.size());
        lines_.allocate();
        EXPECT_EQ(lines_.read_lines(input_, keys_), ReadResult::complete);
    }

    test_support::TempDir dir_;
    const LineKeys keys_;
    LineTable lines_;
    int input_ = -1;
    std::map<int64_t, int> index_of_offset_;
};

}  // namespace filter_test
