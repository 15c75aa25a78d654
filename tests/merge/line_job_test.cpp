// The engine running jobs the way sort(1) does: lines under its rule (one end byte, CR and 0x1A
// as data), ties in input order or only the first of equal records, several inputs read as one
// (pipes among them), buffers that grow for long lines, merges of many inputs in passes, names
// as they stand and standard output written where it stands. Every job is checked against a
// model (a stable sort of the same lines with the same order), in memory and through work files,
// on one thread and on several.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "engine/job.h"
#include "files/file_access.h"
#include "merge/merge_engine.h"
#include "merge/merge_phase.h"
#include "platform/file_io.h"
#include "records/line_keys.h"
#include "records/line_record_order.h"
#include "sortphase/sort_phase.h"
#include "tests/support/engine_doubles.h"
#include "tests/support/test_support.h"

namespace {

using test_support::FolderPlaces;
using test_support::Generator;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Ends the test program with the report's kind as its status.
class FailingReporter final : public Reporter {
public:
    void note(const Report&) override {}
    void warn(const Report&) override {}

protected:
    [[noreturn]] void failed(const Report& report) override {
        test_support::exit_with_report(report);
    }
};

// As ordax's: nothing to restart from, so the merge gives its work files back as it reads them.
class NoCheckpoints final : public CheckpointPolicy {
public:
    bool keeps_state() const override { return false; }
    void phase_started(JobPhase) override {}
    void save() override {}
    void discard() override {}
};

// Lines whose second blank-separated field is one of a few keys, so that ties are many (some
// keys alike in their first eight bytes, which a key prefix holds), and
// whose bytes hold what sort(1)'s rule reads as data: CR (also before the end byte), 0x1A (also
// at a line's start), NUL or LF (whichever is not the end byte). Some lines are long.
std::vector<std::string> make_lines(uint64_t seed, int count, char end_byte, size_t long_length) {
    Generator g(seed, 7);
    const char odd[] = {'\r', 0x1A, end_byte == '\n' ? '\0' : '\n', 'x', 'y'};
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        std::string line;
        if (g.below(20) == 0) line += static_cast<char>(0x1A);
        line += std::to_string(g.below(1000));
        // Keys that differ only past the eight bytes of their prefix, and short ones.
        line += g.below(2) ? " k" : " longkey-";
        line += std::to_string(g.below(7)) + " ";
        const size_t extra = g.below(40) == 0 ? long_length : g.below(12);
        for (size_t c = 0; c < extra; ++c) line += odd[g.below(sizeof odd)];
        if (g.below(6) == 0) line += '\r';
        lines.push_back(line);
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines, char end_byte, bool last_end = true) {
    std::string bytes;
    for (size_t i = 0; i < lines.size(); ++i) {
        bytes += lines[i];
        if (last_end || i + 1 < lines.size()) bytes += end_byte;
    }
    return bytes;
}

// sort(1)'s order on the second field alone (-k2,2), or with the last resort of whole lines.
LineOrder key_order(bool last_resort) {
    LineOrder order;
    LineKey key;
    key.start_field = 1;
    key.end_field = 1;
    order.keys = {key};
    order.last_resort = last_resort;
    order.locale = LineLocale::c_locale();
    return order;
}

// What the job must write: the lines stably sorted, only the first of equal ones for kFirstOnly.
std::vector<std::string> model(std::vector<std::string> lines, const LineOrder& order, Ties ties) {
    std::stable_sort(lines.begin(), lines.end(), [&](const std::string& a, const std::string& b) {
        return compare_lines(order, a.data(), a.size(), b.data(), b.size()) < 0;
    });
    if (ties != Ties::kFirstOnly) return lines;
    std::vector<std::string> kept;
    for (const std::string& line : lines)
        if (kept.empty() || compare_lines(order, kept.back().data(), kept.back().size(),
                                          line.data(), line.size()) != 0)
            kept.push_back(line);
    return kept;
}

// A job of sort(1)'s kind with everything its description points to.
struct LineJob {
    LineJob(const TempDir& dir, const LineOrder& line_order, char end_byte, Ties ties,
            int64_t memory, int threads)
        : order(line_order), places(dir.path()) {
        job.format.record_length = 0;
        job.format.lines = plain_lines(end_byte);
        job.order = &order;
        job.ties = ties;
        job.reporter = &reporter;
        job.checkpoint = &checkpoints;
        job.work = &places;
        job.memory.bytes = memory;
        job.threads = threads;
        job.stream_inputs = true;
        job.literal_names = true;
        job.grow_buffers = true;
    }
    void run() {
        if (job.method == SortMethod::kMergeOnly) {
            job.state.strings = static_cast<int>(job.inputs.size());
            for (int i = 0; i < job.state.strings; ++i)
                job.state.string_counts[i] = kUnknownStringCount;
            job.state.merging = true;
            run_merge_phase(job);
        } else if (run_sort_phase(job) == 1) {
            run_merge_phase(job);
        }
    }
    FailingReporter reporter;
    NoCheckpoints checkpoints;
    LineRecordOrder order;
    FolderPlaces places;
    JobDescription job;
};

// Writes bytes into a FIFO made at path from a thread of its own, as a pipe's writer would.
class FifoWriter {
public:
    FifoWriter(const std::string& path, std::string bytes) {
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        writer_ = std::thread([path, bytes = std::move(bytes)] {
            const int fd = open(path.c_str(), O_WRONLY);
            if (fd >= 0) {
                platform_write(fd, bytes.data(), static_cast<int64_t>(bytes.size()));
                close(fd);
            }
        });
    }
    ~FifoWriter() { writer_.join(); }

private:
    std::thread writer_;
};

// A parameterised test's name: its row's name.
template <typename Row>
std::string row_name(const testing::TestParamInfo<Row>& info) {
    return info.param.name;
}

struct SortCase {
    const char* name;
    char end_byte;
    Ties ties;
    bool last_resort;
    int64_t memory;  // bytes; small ones go through work files and merge passes
    int threads;
};

void PrintTo(const SortCase& c, std::ostream* out) { *out << c.name; }

class LineSortJob : public testing::TestWithParam<SortCase> {};

// Three inputs read as one: a file whose last line has no end byte (it stays a line of its
// own), an empty file, and a FIFO; the output holds every line once with the end byte after
// it, in the model's order.
TEST_P(LineSortJob, GivesTheStableOrderOfEveryLineOfEveryInput) {
    const SortCase& c = GetParam();
    TempDir dir;
    const std::vector<std::string> first = make_lines(1, 3000, c.end_byte, 20000);
    const std::vector<std::string> second = make_lines(2, 2500, c.end_byte, 9000);
    write_file(dir.file("first"), joined(first, c.end_byte, false));
    write_file(dir.file("empty"), "");
    FifoWriter pipe(dir.file("pipe"), joined(second, c.end_byte));
    const LineOrder order = key_order(c.last_resort);
    LineJob job(dir, order, c.end_byte, c.ties, c.memory, c.threads);
    job.job.inputs = {dir.file("first"), dir.file("empty"), dir.file("pipe")};
    job.job.output = dir.file("out");
    job.run();

    std::vector<std::string> all = first;
    all.insert(all.end(), second.begin(), second.end());
    EXPECT_TRUE(read_file(dir.file("out")) == joined(model(all, order, c.ties), c.end_byte))
        << c.name;
    EXPECT_EQ(job.job.state.merging, c.memory < 1000000) << c.name;
    for (int set = 0; set < 2; ++set)
        for (int index = 0; index < kMaxMergeInputs; ++index)
            EXPECT_FALSE(test_support::file_exists(job.places.name(set, index))) << c.name;
}

// Input order kept where many lines' keys share their prefix and differ past it (half of the
// lines have a key "longkey-N"): such a run of equal prefixes, longer than one thread's share,
// is sorted again on every thread; also with the last resort and with -u.
TEST(LineSortPrefixes, ALongRunOfEqualPrefixesIsSortedInFull) {
    const std::vector<std::string> lines = make_lines(3, 60000, '\n', 300);
    for (const bool last_resort : {false, true}) {
        for (const Ties ties : {Ties::kInputOrder, Ties::kFirstOnly}) {
            SCOPED_TRACE(testing::Message() << "last resort " << last_resort << ", unique "
                                            << (ties == Ties::kFirstOnly));
            TempDir dir;
            write_file(dir.file("in"), joined(lines, '\n'));
            const LineOrder order = key_order(last_resort);
            LineJob job(dir, order, '\n', ties, 64 << 20, 4);
            job.job.inputs = {dir.file("in")};
            job.job.output = dir.file("out");
            job.run();
            EXPECT_FALSE(job.job.state.merging);
            EXPECT_TRUE(read_file(dir.file("out")) == joined(model(lines, order, ties), '\n'));
        }
    }
}

const SortCase kSortCases[] = {
    {"stable_in_memory", '\n', Ties::kInputOrder, false, 64 << 20, 4},
    {"stable_in_memory_one_thread", '\n', Ties::kInputOrder, false, 64 << 20, 1},
    {"stable_external", '\n', Ties::kInputOrder, false, 96 << 10, 4},
    {"stable_external_one_thread", '\n', Ties::kInputOrder, false, 96 << 10, 1},
    {"unique_in_memory", '\n', Ties::kFirstOnly, false, 64 << 20, 4},
    {"unique_external", '\n', Ties::kFirstOnly, false, 96 << 10, 4},
    {"unique_external_one_thread", '\n', Ties::kFirstOnly, false, 96 << 10, 1},
    {"last_resort_external", '\n', Ties::kInputOrder, true, 96 << 10, 4},
    {"nul_ends_in_memory", '\0', Ties::kInputOrder, false, 64 << 20, 4},
    {"nul_ends_unique_external", '\0', Ties::kFirstOnly, false, 96 << 10, 4},
};

INSTANTIATE_TEST_SUITE_P(Cases, LineSortJob, testing::ValuesIn(kSortCases),
row_name<SortCase>);

struct MergeCase {
    const char* name;
    Ties ties;
    int merge_order;  // inputs merged at once: fewer than the inputs makes passes
    int threads;
};

void PrintTo(const MergeCase& c, std::ostream* out) { *out << c.name; }

class LineMergeJob : public testing::TestWithParam<MergeCase> {};

// Twenty inputs, each sorted by the model (some empty, one a FIFO, each missing its last end
// byte), merged in groups of merge_order: the stable merge of them all.
TEST_P(LineMergeJob, MergesManyInputsInPassesInTheirOrder) {
    const MergeCase& c = GetParam();
    TempDir dir;
    const LineOrder order = key_order(false);
    LineJob job(dir, order, '\n', c.ties, 256 << 10, c.threads);
    job.job.method = SortMethod::kMergeOnly;
    job.job.state.merge_order = c.merge_order;
    std::vector<std::string> all;
    std::vector<std::unique_ptr<FifoWriter>> pipes;
    for (int i = 0; i < 20; ++i) {
        const std::vector<std::string> lines =
            i % 7 == 3 ? std::vector<std::string>{}
                       : model(make_lines(10 + i, 400, '\n', 3000), order, Ties::kInputOrder);
        all.insert(all.end(), lines.begin(), lines.end());
        const std::string name = dir.file("in" + std::to_string(i));
        if (i == 11)
            pipes.push_back(std::make_unique<FifoWriter>(name, joined(lines, '\n', false)));
        else
            write_file(name, joined(lines, '\n', false));
        job.job.inputs.push_back(name);
    }
    job.job.output = dir.file("out");
    job.run();
    EXPECT_TRUE(read_file(dir.file("out")) == joined(model(all, order, c.ties), '\n')) << c.name;
    EXPECT_EQ(job.places.passes, c.merge_order >= 20 ? 1 : c.merge_order >= 5 ? 2 : 3) << c.name;
    for (int set = 0; set < 2; ++set)
        for (int index = 0; index < kMaxMergeInputs; ++index)
            EXPECT_FALSE(test_support::file_exists(job.places.name(set, index))) << c.name;
}

const MergeCase kMergeCases[] = {
    {"sixteen_at_once", Ties::kInputOrder, 16, 4},
    {"four_at_once", Ties::kInputOrder, 4, 4},
    {"three_at_once_one_thread", Ties::kInputOrder, 3, 1},
    {"unique_sixteen_at_once", Ties::kFirstOnly, 16, 4},
    {"unique_four_at_once", Ties::kFirstOnly, 4, 4},
    {"unique_three_at_once_one_thread", Ties::kFirstOnly, 3, 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, LineMergeJob, testing::ValuesIn(kMergeCases),
row_name<MergeCase>);

// An empty job of stream inputs is no failure: its output is written, and empty.
TEST(LineJob, EmptyInputsGiveAnEmptyOutput) {
    TempDir dir;
    write_file(dir.file("a"), "");
    write_file(dir.file("out"), "old");
    LineJob job(dir, key_order(true), '\n', Ties::kInputOrder, 1 << 20, 2);
    job.job.inputs = {dir.file("a"), dir.file("a")};
    job.job.output = dir.file("out");
    job.run();
    EXPECT_EQ(read_file(dir.file("out")), "");
}

// Names stand as they are: no drive letter is read in "c:x", no case-blind lookup finds "X"
// for "x", and a backslash is a byte of the name.
TEST(LineJob, NamesAreTakenAsTheyStand) {
    TempDir dir;
    write_file(dir.file("c:in"), "b\na\n");
    write_file(dir.file("OUT"), "keep");
    write_file(dir.file("a\\b"), "d\nc\n");
    LineJob job(dir, key_order(true), '\n', Ties::kInputOrder, 1 << 20, 2);
    job.job.inputs = {dir.file("c:in"), dir.file("a\\b")};
    job.job.output = dir.file("out");
    job.run();
    EXPECT_EQ(read_file(dir.file("out")), "a\nb\nc\nd\n");
    EXPECT_EQ(read_file(dir.file("OUT")), "keep");
}

// Standard output appended to a file: the job writes behind what the file holds, through the
// descriptor, instead of opening a name that would truncate it; in memory and after a merge.
TEST(LineJobDeathTest, StandardOutputIsWrittenWhereItStands) {
    TempDir dir;
    std::string lines;
    for (int i = 0; i < 5000; ++i) lines += std::to_string((i * 7919) % 5000) + " x\n";
    write_file(dir.file("in"), lines);
    for (int64_t memory : {int64_t{1} << 24, int64_t{64} << 10}) {
        write_file(dir.file("log"), "head\n");
        EXPECT_EXIT(
            {
                const int fd = open(dir.file("log").c_str(), O_WRONLY | O_APPEND);
                dup2(fd, 1);
                LineJob job(dir, key_order(true), '\n', Ties::kInputOrder, memory, 2);
                job.job.inputs = {dir.file("in")};
                job.job.output = "standard output";
                job.job.standard_output = true;
                job.run();
                std::_Exit(job.job.state.merging == (memory < (1 << 20)) ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << memory;
        const std::string log = read_file(dir.file("log"));
        ASSERT_EQ(log.size(), lines.size() + 5) << memory;
        EXPECT_EQ(log.substr(0, 10), "head\n0 x\n1") << memory;
    }
}

}  // namespace
