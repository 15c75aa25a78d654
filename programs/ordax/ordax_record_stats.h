// What an ordax record job did, for --stats (on standard error at the end), and the progress
// line a job longer than a few seconds shows on standard error when it is a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "engine/reporter.h"
#include "programs/ordax/ordax_options.h"
#include "programs/ordax/ordax_record_input.h"

class RecordStats {
public:
    enum Phase { kRead, kSort, kMerge, kWrite, kPhases };

    RecordStats(const OrdaxOptions& options, const RecordLayoutOfJob& layout);

    // An input was read whole.
    void read(const RecordInput& input);
    // The engine's input: records (-1 when only the engine counts them) and bytes.
    void engine_input(int64_t records, int64_t bytes);
    // A note of the engine: progress, records read, passes.
    void engine_note(const Report& report);
    // The phase that ran since the last call ended.
    void phase_done(Phase phase);
    // records and bytes went to the output.
    void written(int64_t records, int64_t bytes);
    // How the records were sorted: in memory or in strings merged in passes, on threads.
    void sorted_by(int64_t strings, int passes, int threads);
    // Shows percent of phase on the progress line (a terminal, after the first seconds).
    void progress(const char* phase, int percent);

    // Prints the statistics when --stats asked for them; clears the progress line.
    void report();

    // The lines report prints.
    std::string text() const;

private:
    using Clock = std::chrono::steady_clock;

    bool wanted_;
    bool terminal_;
    bool progress_shown_ = false;
    std::string form_;
    int64_t keys_;
    int64_t inputs_ = 0;
    int64_t records_read_ = 0;
    int64_t bytes_read_ = 0;
    int64_t records_written_ = 0;
    int64_t bytes_written_ = 0;
    int64_t strings_ = 0;
    int passes_ = 0;
    int threads_ = 1;
    bool engine_ = false;
    bool counting_loads_ = false;  // the engine's loads count the records
    Clock::time_point start_;
    Clock::time_point phase_start_;
    double seconds_[kPhases] = {};
};
