// The engine as a front end other than ORDAXOS2 uses it: jobs described as values, with a
// reporter, a checkpoint policy and work places of the test's own. This program links the
// engine's layers alone (no job block, no console), and runs several different jobs one after
// the other in one process.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/job.h"
#include "files/file_access.h"
#include "merge/merge_phase.h"
#include "platform/file_io.h"
#include "records/key_compare.h"
#include "sortphase/sort_phase.h"
#include "tests/support/engine_doubles.h"
#include "tests/support/test_support.h"

namespace {

using test_support::FolderPlaces;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Keeps every report; a failure ends the test program with the report's kind as its status.
class KeptReports final : public Reporter {
public:
    void note(const Report& report) override { notes.push_back(report.kind); }
    void warn(const Report& report) override { warnings.push_back(report.kind); }
    std::vector<ReportKind> notes;
    std::vector<ReportKind> warnings;

protected:
    [[noreturn]] void failed(const Report& report) override {
        test_support::exit_with_report(report);
    }
};

// Counts the checkpoints; keeps nothing.
class CountedCheckpoints final : public CheckpointPolicy {
public:
    void phase_started(JobPhase) override { ++phases; }
    void save() override { ++saves; }
    void discard() override { ++discards; }
    int phases = 0;
    int saves = 0;
    int discards = 0;
};

// One job of the test, with everything its description points to.
struct TestJob {
    TestJob(const TempDir& dir, int16_t record_length, std::vector<KeyField> keys)
        : keys_held(std::move(keys)),
          order(keys_held.data(), static_cast<int>(keys_held.size()) + 1, record_length,
                reporter),
          places(dir.path()) {
        job.format.record_length = record_length;
        job.order = &order;
        job.reporter = &reporter;
        job.checkpoint = &checkpoints;
        job.work = &places;
        job.memory.use_figure = 100;
    }
    // Runs the phases as a front end does.
    void run() {
        if (run_sort_phase(job) == 1) run_merge_phase(job);
    }
    std::vector<KeyField> keys_held;
    KeptReports reporter;
    CountedCheckpoints checkpoints;
    KeyFieldOrder order;
    FolderPlaces places;
    JobDescription job;
};

bool has(const std::vector<ReportKind>& kinds, ReportKind kind) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Memory figures that give the sort phase a share (at 100 %) of text bytes.
void give_memory(int64_t text_bytes) {
    setenv("ORDAX_TOTPHYSMEM", std::to_string(text_bytes * 3 / 2).c_str(), 1);
    setenv("ORDAX_TOTRESMEM", "0", 1);
}

TEST(JobValue, DifferentJobsRunOneAfterTheOtherInOneProcess) {
    TempDir dir;
    // Job 1: LF lines on their first six characters, ascending, with memory for a fraction of
    // them: strings in work files and merge passes (ties keep no order: the keys are unique).
    std::vector<std::string> lines;
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "%06d line %d", (i * 7919) % 20000, i);
        lines.push_back(line);
        text += std::string(line) + "\n";
    }
    write_file(dir.file("LINES.TXT"), text);
    give_memory(16 * 1024);
    TestJob first(dir, 0, {KeyField{0, 0, -1, 6, 'C', {0, 0}}});
    first.job.inputs = {dir.file("LINES.TXT")};
    first.job.output = dir.file("LINES.OUT");
    first.run();
    std::sort(lines.begin(), lines.end());
    std::string sorted;
    for (const std::string& line : lines) sorted += line + "\n";
    EXPECT_EQ(read_file(dir.file("LINES.OUT")), sorted);
    EXPECT_TRUE(first.job.state.merging);
    EXPECT_GT(first.job.state.merge_pass, 1);
    EXPECT_EQ(first.places.passes, first.job.state.merge_pass);
    EXPECT_GE(first.checkpoints.saves, 1 + 2 * first.job.state.merge_pass);
    EXPECT_EQ(first.checkpoints.phases, 2);
    EXPECT_TRUE(has(first.reporter.notes, ReportKind::kPassStarted));
    EXPECT_TRUE(has(first.reporter.notes, ReportKind::kMergeComplete));
    for (int set = 0; set < 2; ++set)
        for (int index = 0; index < kMaxWorkFiles; ++index)
            EXPECT_FALSE(test_support::file_exists(first.places.name(set, index)));

    // Job 2: fixed records of 8 bytes on a 4-byte signed integer descending, sorted in memory
    // by the HeapSort; nothing of the first job's state is left to it.
    std::string records;
    std::vector<int32_t> values;
    for (int i = 0; i < 500; ++i) {
        const int32_t value = (i * 104729) % 1000 - 500;
        values.push_back(value);
        records.append(reinterpret_cast<const char*>(&value), 4);
        records += "rec" + std::string(1, static_cast<char>('a' + i % 26));
    }
    write_file(dir.file("FIXED.DAT"), records);
    unsetenv("ORDAX_TOTPHYSMEM");
    unsetenv("ORDAX_TOTRESMEM");
    TestJob second(dir, 8, {KeyField{0, 0, 1, 4, 'L', {0, 0}}});
    second.job.method = SortMethod::kHeap;
    second.job.inputs = {dir.file("FIXED.DAT")};
    second.job.output = dir.file("FIXED.OUT");
    second.run();
    const std::string out = read_file(dir.file("FIXED.OUT"));
    ASSERT_EQ(out.size(), records.size());  // no end mark: the input has none
    std::sort(values.begin(), values.end(), [](int32_t a, int32_t b) { return a > b; });
    for (size_t r = 0; r < values.size(); ++r) {
        int32_t value;
        std::memcpy(&value, out.data() + r * 8, 4);
        ASSERT_EQ(value, values[r]) << "record " << r;
    }
    EXPECT_FALSE(second.job.state.merging);
    EXPECT_EQ(second.checkpoints.saves, 0);
    EXPECT_TRUE(has(second.reporter.notes, ReportKind::kSortComplete));
    EXPECT_FALSE(has(second.reporter.notes, ReportKind::kPassStarted));

    // Job 3: a merge of the first job's output with a file of its own, merge-only.
    write_file(dir.file("MORE.TXT"), "-00000 first\n999999 last\n");
    TestJob third(dir, 0, {KeyField{0, 0, -1, 6, 'C', {0, 0}}});
    third.job.method = SortMethod::kMergeOnly;
    third.job.inputs = {dir.file("LINES.OUT"), dir.file("MORE.TXT")};
    third.job.output = dir.file("MERGED.TXT");
    third.job.state.strings = 2;
    third.job.state.merge_order = 2;
    third.job.state.string_counts[0] = kUnknownStringCount;
    third.job.state.string_counts[1] = kUnknownStringCount;
    third.job.state.merging = true;
    run_merge_phase(third.job);
    EXPECT_EQ(read_file(dir.file("MERGED.TXT")), "-00000 first\n" + sorted + "999999 last\n");
    EXPECT_EQ(third.checkpoints.phases, 1);
    EXPECT_EQ(third.checkpoints.discards, 0);
}

// An order that runs out of memory in the middle of a sort, on whichever thread compares.
class ExhaustedOrder final : public RecordOrder {
public:
    explicit ExhaustedOrder(const RecordOrder& keys) : keys_(keys) {}
    int compare(const char* a, int64_t a_length, const char* b, int64_t b_length) const override {
        if (comparisons_.fetch_add(1) == 50000) throw std::bad_alloc();
        return keys_.compare(a, a_length, b, b_length);
    }

private:
    const RecordOrder& keys_;
    mutable std::atomic<int64_t> comparisons_{0};
};

// Memory that cannot be had on a pool thread (or on the only thread) ends the job with the
// insufficient-memory report and the reporter's status, whatever the thread count.
TEST(JobValueDeathTest, MemoryShortOnAnyThreadEndsTheJobAsInsufficientMemory) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 20000; ++i) text += std::to_string((i * 7919) % 20000 + 100000) + "\n";
    write_file(dir.file("LINES.TXT"), text);
    for (const char* threads : {"1", "4"}) {
        EXPECT_EXIT(
            {
                setenv("ORDAX_THREADS", threads, 1);
                TestJob job(dir, 0, {KeyField{0, 0, -1, 6, 'C', {0, 0}}});
                ExhaustedOrder order(job.order);
                job.job.order = &order;
                job.job.inputs = {dir.file("LINES.TXT")};
                job.job.output = dir.file("LINES.OUT");
                job.run();
                std::_Exit(0);
            },
            testing::ExitedWithCode(100 + static_cast<int>(ReportKind::kInsufficientMemory)),
            "failure")
            << threads << " threads";
    }
}

}  // namespace
