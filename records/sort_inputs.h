// The inputs of a sort job as one source of bytes for the record reader.
//
// An ORDAXOS2 job has one input, a regular file (it may be read again on a restart, and its
// size plans the loads) or the user input exit. A job of stream inputs reads its inputs one
// after the other, each opened when its turn comes and read once to its end: regular files,
// FIFOs, pipes, or standard input for "-".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/reporter.h"
#include "records/record_reader.h"

// The name that stands for standard input among stream inputs.
constexpr const char* kStandardInputName = "-";

class SortInputs final : public InputSource {
public:
    SortInputs(const std::vector<std::string>& names, bool streams, Reporter& reporter)
        : names_(names), streams_(streams), reporter_(reporter) {}
    ~SortInputs() override { close(); }
    SortInputs(const SortInputs&) = delete;
    SortInputs& operator=(const SortInputs&) = delete;

    // Opens the first input; a failure ends the run through the reporter.
    void open();

    // The current input's descriptor (kUserExitChannel for the exit) and its name.
    int32_t channel() const { return channel_; }
    const char* name() const { return names_[current_].c_str(); }

    int64_t read(char* into, int64_t count) override;
    bool next_input() override;
    bool user_exit() const override;

    // Closes the current input (standard input stays open).
    void close();

private:
    void open_current();

    const std::vector<std::string>& names_;
    bool streams_;
    Reporter& reporter_;
    size_t current_ = 0;
    int32_t channel_ = -2;  // -2: none open
    bool ended_ = false;    // the current input has given its last byte
};

// The bytes the stream inputs named hold, known before they are read: -1 when one of them is
// not a regular file (a pipe, a FIFO, standard input from a terminal).
int64_t stream_inputs_size(const std::vector<std::string>& names);
