// Sorts through the merge and merge-only jobs with many threads against one thread: the same
// output file, messages, exit code and files left behind, also when a write fails part way.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/merge/merge_support.h"
#include "tests/support/test_support.h"

using namespace merge_test;
using test_support::binary_path;
using test_support::read_file;
using test_support::run_program;
using test_support::TempDir;
using test_support::without_elapsed_times;
using test_support::write_file;

namespace {

// What a run leaves: exit code, both streams and every file of its directory.
struct RunOutcome {
    int exit_code;
    std::string out;
    std::string err;
    std::map<std::string, std::string> files;
};

// Runs ORDAXOS2 with threads threads on the files in a fresh directory.
RunOutcome run_with_threads(int threads, const std::map<std::string, std::string>& inputs,
                            const std::string& replies, const std::vector<std::string>& extra) {
    TempDir dir;
    for (const auto& [name, bytes] : inputs) write_file(dir.file(name), bytes);
    std::vector<std::string> environment = kSmallMemory;
    environment.push_back("ORDAX_THREADS=" + std::to_string(threads));
    environment.insert(environment.end(), extra.begin(), extra.end());
    auto result = run_program({binary_path("ORDAXOS2"), "-Q"}, replies, dir.path(), environment);
    RunOutcome outcome{result.exit_code, without_elapsed_times(result.out), result.err, {}};
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        outcome.files[entry.path().filename().string()] = read_file(entry.path().string());
    return outcome;
}

void expect_same(const RunOutcome& one, const RunOutcome& many) {
    EXPECT_EQ(one.exit_code, many.exit_code);
    if (one.out != many.out) {
        size_t at = 0;
        while (at < one.out.size() && at < many.out.size() && one.out[at] == many.out[at]) ++at;
        const size_t from = at < 40 ? 0 : at - 40;
        ADD_FAILURE() << "standard output differs at byte " << at << ":\n"
                      << one.out.substr(from, 120) << "\n----\n" << many.out.substr(from, 120);
    }
    EXPECT_EQ(one.err, many.err);
    ASSERT_EQ(one.files.size(), many.files.size());
    for (const auto& [name, bytes] : one.files) {
        auto other = many.files.find(name);
        ASSERT_NE(other, many.files.end()) << name;
        EXPECT_TRUE(other->second == bytes) << name << " differs";
    }
}

struct JobCase {
    const char* name;
    Format format;
    int records;
    bool merge_only;
};

TEST(MergeThreads, ManyThreadsGiveTheOutputOfOne) {
    const JobCase cases[] = {
        {"variable lines, two passes", Format::kVariable, 12000, false},
        {"fixed records, many passes", Format::kFixed, 40000, false},
        {"delimited lines", Format::kDelimited, 12000, false},
        {"merge-only of variable lines", Format::kVariable, 30000, true},
        {"merge-only of fixed records", Format::kFixed, 30000, true},
    };
    for (const JobCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> records = make_records(c.format, c.records, 11);
        std::map<std::string, std::string> inputs;
        std::string replies = sort_replies(c.format);
        if (c.merge_only) {
            // Three sorted inputs whose keys interleave, with many equal keys among them.
            std::vector<std::string> parts[3];
            for (size_t i = 0; i < records.size(); ++i) parts[i % 3].push_back(records[i]);
            for (int p = 0; p < 3; ++p) {
                std::stable_sort(parts[p].begin(), parts[p].end(),
                                 [&](const std::string& a, const std::string& b) {
                                     return key_of(c.format, a) < key_of(c.format, b);
                                 });
                inputs["p" + std::to_string(p) + ".txt"] = file_bytes(c.format, parts[p]);
            }
            replies = "M 3 p0.txt p1.txt p2.txt" + replies.substr(replies.find(" out.txt"));
        } else {
            inputs["in.txt"] = file_bytes(c.format, records);
        }
        RunOutcome one = run_with_threads(1, inputs, replies, {});
        ASSERT_EQ(one.exit_code, 0) << one.err;
        ASSERT_NE(one.out.find("Pass 1."), std::string::npos);
        expect_same(one, run_with_threads(4, inputs, replies, {}));
    }
}

// Whichever write comes up short or read fails, the run stops as the one-thread run does: the
// same progress lines before the message, the same message and exit code, the same files for
// the restart.
TEST(MergeThreads, AFailedWriteOrReadStopsAtTheSamePointAsWithOneThread) {
    std::vector<std::string> records = make_records(Format::kVariable, 5000, 5);
    const std::map<std::string, std::string> inputs = {
        {"in.txt", file_bytes(Format::kVariable, records)}};
    const std::string replies = sort_replies(Format::kVariable);
    for (const char* seam : {"ORDAX_FAIL_WRITE", "ORDAX_FAIL_READ"}) {
        int failed = 0;
        for (int n = 1; n < 400; ++n) {
            SCOPED_TRACE(std::string(seam) + "=" + std::to_string(n));
            const std::vector<std::string> fault = {std::string(seam) + "=" + std::to_string(n)};
            RunOutcome one = run_with_threads(1, inputs, replies, fault);
            expect_same(one, run_with_threads(4, inputs, replies, fault));
            if (one.exit_code == 0) break;
            ++failed;
        }
        EXPECT_GT(failed, 10) << seam;  // the job reads and writes often enough to fail in every phase
    }
}

}  // namespace
