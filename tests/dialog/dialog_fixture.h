// In-process fixture of the dialog tests: a fresh job block, a working directory of its own,
// replies queued or typed on standard input, and the two output streams captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

// What a piece of dialog wrote.
struct Captured {
    std::string out;  // standard output
    std::string err;  // standard error
};

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes text the pending replies (nothing is shown for the questions they answer).
    void queue(const std::string& replies);
    // Makes text the whole of standard input: lines typed at the questions, or keys.
    void type(const std::string& text);
    // Runs body with standard output and error going to files; returns what was written.
    Captured capture(const std::function<void()>& body);
    // The whole dialog with the current replies.
    Captured run_dialog();
    // A file of the working directory with size bytes (sparse).
    void make_file(const std::string& name, int64_t size);
    // Standard output of a statement run in a death test child; call after EXPECT_EXIT.
    std::string child_output() const;
    // For death tests: sends standard output to the file child_output reads.
    void send_output_to_child_file() const;

    test_support::TempDir dir;
    std::vector<uint8_t> header = std::vector<uint8_t>(9400, 0);  // the dBase III header buffer

private:
    std::string previous_directory;
};

// Number of times needle occurs in haystack.
int occurrences(const std::string& haystack, const std::string& needle);

// A dBase III family table: version byte, then fields of (name, type letter, length).
struct TableField {
    const char* name;
    char type;
    int length;
};
std::string dbase3_table(uint8_t version, const std::vector<TableField>& fields);
std::string dbase2_table(const std::vector<TableField>& fields);
