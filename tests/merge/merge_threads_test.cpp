// Sorts through the merge and merge-only jobs with many threads against one thread: the same
// output file, messages, exit code and files left behind, also when a write fails part way.
// Merge-only jobs of sorted inputs also against the order the merge promises: the least key
// first, and of equal keys the record of the lower-numbered input, each input's in its order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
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
                            const std::string& replies, const std::vector<std::string>& extra,
                            const std::vector<std::string>& arguments = {"-Q"}) {
    TempDir dir;
    for (const auto& [name, bytes] : inputs) write_file(dir.file(name), bytes);
    std::vector<std::string> environment = kSmallMemory;
    environment.push_back("ORDAX_THREADS=" + std::to_string(threads));
    environment.insert(environment.end(), extra.begin(), extra.end());
    std::vector<std::string> argv = {binary_path("ORDAXOS2")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto result = run_program(argv, replies, dir.path(), environment);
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

// Memory figures that give a merge-only job's buffers about 240 KB (three inputs), or 8 MiB.
const std::vector<std::string> kMediumMemory = {"ORDAX_TOTPHYSMEM=4000000", "ORDAX_TOTRESMEM=0"};
const std::vector<std::string> kLargeMemory = {"ORDAX_TOTPHYSMEM=22548578304",
                                               "ORDAX_TOTRESMEM=0"};

// True when line a's 6-byte key is less than line b's.
bool key_ahead(const std::string& a, const std::string& b) { return a.compare(0, 6, b, 0, 6) < 0; }

// count lines of one merge-only input: a 6-byte key out of distinct values (equal keys within
// and across inputs when distinct is small), then text naming the input and the line, of
// varied length. With sorted, the lines are in key order (those of equal keys as made).
std::vector<std::string> keyed_lines(int input, int count, int distinct, int longest_text,
                                     bool sorted, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::string> lines;
    for (int n = 0; n < count; ++n) {
        char key[16];
        std::snprintf(key, sizeof key, "K%05d", static_cast<int>(random() % distinct));
        std::string line = key + (" i" + std::to_string(input) + " n" + std::to_string(n));
        line.append(random() % (longest_text + 1), static_cast<char>('a' + n % 26));
        lines.push_back(line);
    }
    if (sorted) std::stable_sort(lines.begin(), lines.end(), key_ahead);
    return lines;
}

std::string joined(const std::vector<std::string>& lines, const std::string& line_end) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + line_end;
    return bytes;
}

// The merge-only job of the files p0.txt.. into out.txt (OUT.TXT, as the name is upper-cased)
// with the given record form and keys.
std::string merge_replies(size_t inputs, const std::string& form_and_keys) {
    std::string replies = "M " + std::to_string(inputs);
    for (size_t i = 0; i < inputs; ++i) replies += " p" + std::to_string(i) + ".txt";
    return replies + " out.txt " + form_and_keys + "\n";
}

struct WindowCase {
    const char* name;
    std::vector<int> lines;  // lines of each input
    int distinct;            // distinct keys
    int longest_text;        // text after the key and the names, at most
    const char* line_end;
    const char* keys;        // the record form and keys of the replies
    std::vector<std::string> memory;
    int unsorted = -1;       // an input left in the order made, or -1
};

// A merge-only job merges window by window on every thread: whatever the inputs, the output,
// messages and files are those of one thread, and of sorted inputs the promised order.
TEST(MergeThreads, MergeOnlyJobsWriteTheOrderOfOneThread) {
    const std::vector<WindowCase> cases = {
        {"LF lines with few distinct keys", {20000, 20000, 20000}, 40, 60, "\n", "V 1 6 C A 0",
         kMediumMemory},
        {"CR LF lines, an empty input and one of one line", {15000, 0, 1, 15000, 8000}, 100000,
         60, "\r\n", "V 1 6 C A 0", kMediumMemory},
        {"short lines, more than an index takes at once", {100000, 70000, 100000}, 3000, 0,
         "\n", "V 1 6 C A 0", kLargeMemory},
        {"long lines, more bytes than an index takes at once", {30000, 30000}, 50, 600, "\n",
         "V 1 6 C A 0", kLargeMemory},
        {"buffers of a few kilobytes", {5000, 5000, 5000}, 200, 30, "\r\n", "V 1 6 C A 0",
         kSmallMemory},
        {"an input out of order", {20000, 20000, 20000}, 40, 60, "\n", "V 1 6 C A 0",
         kMediumMemory, 1},
        {"two keys, the second descending and case-folded", {20000, 20000, 20000}, 40, 60,
         "\n", "V 1 3 C A 7 4 U D 0", kMediumMemory},
        {"a numeric key, compared one pair at a time", {20000, 20000}, 40, 60, "\n",
         "V 2 5 N A 0", kMediumMemory},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> inputs;
        std::vector<std::string> all;  // every line, input after input
        for (size_t i = 0; i < c.lines.size(); ++i) {
            std::vector<std::string> lines =
                keyed_lines(static_cast<int>(i), c.lines[i], c.distinct, c.longest_text,
                            static_cast<int>(i) != c.unsorted, 7 + static_cast<unsigned>(i));
            inputs["p" + std::to_string(i) + ".txt"] = joined(lines, c.line_end);
            all.insert(all.end(), lines.begin(), lines.end());
        }
        const std::string replies = merge_replies(c.lines.size(), c.keys);
        RunOutcome one = run_with_threads(1, inputs, replies, c.memory);
        ASSERT_EQ(one.exit_code, 0) << one.out << one.err;
        expect_same(one, run_with_threads(4, inputs, replies, c.memory));
        if (c.unsorted < 0 && std::string(c.keys) == "V 1 6 C A 0") {
            std::stable_sort(all.begin(), all.end(), key_ahead);
            // The output's lines end as the first input's first line does (CR LF without one).
            const std::string line_end = c.lines[0] > 0 ? c.line_end : "\r\n";
            EXPECT_TRUE(one.files["OUT.TXT"] == joined(all, line_end)) << "not in merge order";
        }
    }
}

// The ends of lines: a ^Z at the start of a line ends its input (the lines after it are not
// records), a ^Z after a last line without line end is the end mark; and fixed records.
TEST(MergeThreads, MergeOnlyInputEndsAreThoseOfOneThread) {
    std::vector<std::string> a = keyed_lines(0, 20000, 300, 40, true, 1);
    std::vector<std::string> b = keyed_lines(1, 20000, 300, 40, true, 2);
    std::vector<std::string> c = keyed_lines(2, 20000, 300, 40, true, 3);
    const std::string cut_a = joined({a.begin(), a.begin() + 9000}, "\n") + "\x1A\n" +
                              joined({a.begin() + 9000, a.end()}, "\n");
    const std::string unended_b = joined(b, "\n") + "K99999 last line";
    const std::string marked_c = joined(c, "\r\n") + "K99999 marked\x1A";
    RunOutcome lines_one = run_with_threads(
        1, {{"p0.txt", cut_a}, {"p1.txt", unended_b}, {"p2.txt", marked_c}},
        merge_replies(3, "V 1 6 C A 0"), kMediumMemory);
    ASSERT_EQ(lines_one.exit_code, 0) << lines_one.err;
    expect_same(lines_one, run_with_threads(4, {{"p0.txt", cut_a}, {"p1.txt", unended_b},
                                                {"p2.txt", marked_c}},
                                            merge_replies(3, "V 1 6 C A 0"), kMediumMemory));
    const std::string& merged = lines_one.files["OUT.TXT"];
    EXPECT_EQ(merged.find(a[9000] + "\n"), std::string::npos) << "a line after the ^Z was merged";
    EXPECT_NE(merged.find("K99999 last line\n"), std::string::npos);
    EXPECT_NE(merged.find("K99999 marked\n"), std::string::npos);

    // Fixed records of 24 bytes, in buffers of both sizes.
    std::string fixed[3];
    for (int i = 0; i < 3; ++i)
        for (const std::string& line : keyed_lines(i, 30000, 500, 0, true, 11 + i))
            fixed[i] += (line + std::string(24, ' ')).substr(0, 24);
    const std::map<std::string, std::string> fixed_inputs = {
        {"p0.txt", fixed[0]}, {"p1.txt", fixed[1]}, {"p2.txt", fixed[2]}};
    for (const auto& memory : {kMediumMemory, kLargeMemory}) {
        const std::string replies = merge_replies(3, "F 24 1 6 C A 0");
        RunOutcome one = run_with_threads(1, fixed_inputs, replies, memory);
        ASSERT_EQ(one.exit_code, 0) << one.err;
        EXPECT_EQ(one.files["OUT.TXT"].size(), fixed[0].size() * 3);
        expect_same(one, run_with_threads(4, fixed_inputs, replies, memory));
    }
}

// A merge-only job that merges window by window stops at a failed read or write where one
// thread stops: the same progress lines, message, exit code and files.
TEST(MergeThreads, AMergeOnlyJobStopsAtTheSameFailureAsWithOneThread) {
    std::map<std::string, std::string> inputs;
    for (int i = 0; i < 3; ++i)
        inputs["p" + std::to_string(i) + ".txt"] =
            joined(keyed_lines(i, 20000, 60, 60, true, 21 + i), "\n");
    const std::string replies = merge_replies(3, "V 1 6 C A 0");
    for (const char* seam : {"ORDAX_FAIL_WRITE", "ORDAX_FAIL_READ"}) {
        int failed = 0;
        for (int n = 1; n < 200; ++n) {
            SCOPED_TRACE(std::string(seam) + "=" + std::to_string(n));
            std::vector<std::string> environment = kMediumMemory;
            environment.push_back(std::string(seam) + "=" + std::to_string(n));
            RunOutcome one = run_with_threads(1, inputs, replies, environment);
            expect_same(one, run_with_threads(4, inputs, replies, environment));
            if (one.exit_code == 0) break;
            ++failed;
        }
        EXPECT_GT(failed, 5) << seam;
    }
}

// The files of a job stopped before its merge: strings of records (lines, or fixed records of
// record_length), each in key order, whose counts in the block are then changed by damage.
// With low_first, the first string's keys are among the least, so that in the first group its
// input runs out while the others still merge.
std::map<std::string, std::string> saved_merge_files(int strings, int records, int record_length,
                                                     const std::function<void(SortParams&)>& damage,
                                                     bool low_first = false) {
    TempDir dir;
    SavedMerge job;
    job.record_length = record_length;
    const Format format = record_length > 0 ? Format::kFixed : Format::kVariable;
    for (int s = 0; s < strings; ++s) {
        std::vector<std::string> string = make_records(format, records + s * 7, 500u + s);
        if (low_first && s == 0)
            for (std::string& record : string) record[4] = '0';
        std::sort(string.begin(), string.end());
        job.strings.push_back(string);
    }
    write_saved_merge(dir.path(), job);
    if (damage) {
        SortParams block = read_block(dir);
        damage(block);
        write_block(dir, block);
    }
    return snapshot(dir.path());
}

struct PassCase {
    const char* name;
    int strings;
    int records;  // of the first string; each later one has 7 more
    int record_length;
    std::function<void(SortParams&)> damage;
    std::vector<std::string> memory;
};

// A sort job's passes merge their counted strings window by window on every thread: the output,
// messages, exit code and files are those of one thread, also where the block's counts do not
// match the files (the record out of order in its string, the string that its file ends before,
// the records after a file's last string), wherever that falls in the buffers.
TEST(MergeThreads, SortJobPassesWriteTheOutputOfOneThread) {
    auto moved = [](int records) {
        // Strings 0 and 9 both lie in OXMERGE1.DAT: string 0 takes string 9's first records.
        return [records](SortParams& block) {
            block.string_counts[0] += records;
            block.string_counts[9] -= records;
        };
    };
    const std::vector<PassCase> cases = {
        {"lines, two passes", 30, 3000, 0, nullptr, kMediumMemory},
        {"long strings in large buffers", 12, 40000, 0, nullptr, kLargeMemory},
        {"lines in buffers of a few kilobytes", 30, 800, 0, nullptr, kSmallMemory},
        {"fixed records", 30, 3000, 24, nullptr, kMediumMemory},
        {"one string", 1, 20000, 0, nullptr, kMediumMemory},
        {"one record counted in the string before", 12, 3000, 0, moved(1), kMediumMemory},
        {"a string's last records counted in the one before", 12, 3000, 0, moved(2999),
         kMediumMemory},
        {"many records counted in the string before", 12, 4000, 0, moved(1500), kMediumMemory},
        {"fixed records counted in the string before", 12, 3000, 24, moved(700), kMediumMemory},
        // Buffers of 65536 bytes read 2730 records of 24 bytes at a time: the first string of
        // each file ends where the first block does.
        {"strings that end where a block ends", 30, 2730, 24, nullptr, kSmallMemory},
        {"a record counted in the string before, across a block's end", 12, 2730, 24, moved(1),
         kSmallMemory},
        {"a string counted beyond its file", 12, 3000, 0,
         [](SortParams& block) { block.string_counts[10] += 5; }, kMediumMemory},
        {"records after a file's last string", 12, 3000, 0,
         [](SortParams& block) { block.string_counts[11] -= 5; }, kMediumMemory},
    };
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto files = saved_merge_files(c.strings, c.records, c.record_length, c.damage);
        RunOutcome one = run_with_threads(1, files, "", c.memory, {"-Q", "-R"});
        if (!c.damage) {
            ASSERT_EQ(one.exit_code, 0) << one.out << one.err;
        } else {
            ASSERT_EQ(one.exit_code, 4) << "the damage was not found: " << one.out;
        }
        expect_same(one, run_with_threads(4, files, "", c.memory, {"-Q", "-R"}));
    }
}

// A sort job's passes that merge window by window stop at a failed read or write where one
// thread stops: the same progress lines, message, exit code and files. Also with strings that
// end where a block of their file does, after which one thread reads the next block at once.
TEST(MergeThreads, SortJobPassesStopAtTheSameFailureAsWithOneThread) {
    struct Files {
        const char* name;
        std::map<std::string, std::string> files;
        std::vector<std::string> memory;
    };
    const Files cases[] = {
        {"lines", saved_merge_files(20, 2500, 0, nullptr), kMediumMemory},
        {"a string that ends where a block ends, before the others",
         saved_merge_files(12, 2730, 24, nullptr, true), kSmallMemory},
    };
    for (const Files& c : cases) {
        for (const char* seam : {"ORDAX_FAIL_WRITE", "ORDAX_FAIL_READ"}) {
            int failed = 0;
            for (int n = 1; n < 400; ++n) {
                SCOPED_TRACE(std::string(c.name) + ", " + seam + "=" + std::to_string(n));
                std::vector<std::string> environment = c.memory;
                environment.push_back(std::string(seam) + "=" + std::to_string(n));
                RunOutcome one = run_with_threads(1, c.files, "", environment, {"-Q", "-R"});
                expect_same(one, run_with_threads(4, c.files, "", environment, {"-Q", "-R"}));
                if (one.exit_code == 0) break;
                ++failed;
            }
            EXPECT_GT(failed, 10) << c.name << ", " << seam;
        }
    }
}

}  // namespace
