// Whole sort jobs of ORDAXOS2 described by replies: every record format and method, sorted in
// memory or through the work files and the merge, and the sample job of the README.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/sortphase/sort_fixtures.h"
#include "tests/support/test_support.h"

using namespace sort_fixtures;
using test_support::binary_path;
using test_support::file_exists;
using test_support::read_file;
using test_support::run_program;
using test_support::source_path;
using test_support::TempDir;
using test_support::write_file;

namespace {

struct Format {
    const char* name;
    const char* reply;  // format reply with its record length
    bool fixed;
    bool delimited;
};

// Records of 24 bytes: key of 5 letters at bytes 4-8 (delimited: field 2).
std::vector<std::string> job_records(const Format& format, int64_t count) {
    std::vector<std::string> records = make_records(count, 24, 4, 5, 5, 17);
    if (format.delimited)
        for (std::string& r : records) r = r.substr(9) + "," + r.substr(4, 5) + ",\"a,b\"";
    return records;
}

// The sort key of a record as the test sees it.
std::vector<std::string> keyed(const Format& format, const std::vector<std::string>& records) {
    std::vector<std::string> out;
    for (const std::string& r : records)
        out.push_back(format.delimited ? r.substr(r.find(',') + 1, 5) + r : r.substr(4, 5) + r);
    return out;
}

const Format kFormats[] = {
    {"fixed", "F 24", true, false},
    {"variable", "V", false, false},
    {"delimited", "D", false, true},
};

void run_jobs(const std::vector<std::string>& environment, const std::string& flag, bool merged) {
    for (const Format& format : kFormats) {
        for (const char* method : {"S", "Q", "H"}) {
            for (const char* order : {"A", "D"}) {
                TempDir dir;
                const auto records = job_records(format, 4000);
                const std::string data =
                    format.fixed ? as_fixed_file(records) : as_lines_file(records);
                write_file(dir.file("IN.DAT"), data);
                const std::string key = format.delimited ? std::string("2") : std::string("5 5");
                const std::string replies = std::string(method) + " C C IN.DAT OUT.DAT " +
                                            format.reply + " " + key + " C " + order + " 0\n";
                std::vector<std::string> argv = {binary_path("ORDAXOS2"), "-Q"};
                if (!flag.empty()) argv.push_back(flag);
                const auto result = run_program(argv, replies, dir.path(), environment);
                const std::string what = std::string(format.name) + " " + method + " " + order;
                ASSERT_EQ(result.exit_code, 0) << what << "\n" << result.err;
                std::string output = read_file(dir.file("OUT.DAT"));
                // The input has no 0x1A end mark, so neither has the output, in memory or
                // written by a merge.
                ASSERT_FALSE(output.empty()) << what;
                const auto sorted = format.fixed ? split_fixed(output, 24) : split_lines(output);
                EXPECT_EQ(ordering_fault(keyed(format, records), keyed(format, sorted), 0, 5,
                                         order[0] == 'D'),
                          "")
                    << what;
                EXPECT_EQ(output.size(), data.size()) << what;
                EXPECT_EQ(read_file(dir.file("IN.DAT")), data) << what;
                EXPECT_EQ(result.out.find("Elapsed time (Sort)") != std::string::npos, merged)
                    << what;
                EXPECT_FALSE(file_exists(dir.file("SORTPARM.DAT"))) << what;
                EXPECT_FALSE(file_exists(dir.file("OXMERGE1.DAT"))) << what;
            }
        }
    }
}

TEST(SortJob, EveryFormatAndMethodSortsInMemory) {
    run_jobs({}, "", false);
}

TEST(SortJob, EveryFormatAndMethodSortsThroughTheWorkFiles) {
    // A share of 7,200 bytes: about a dozen strings for 100 KB of records.
    run_jobs({"ORDAX_TOTPHYSMEM=10800", "ORDAX_TOTRESMEM=0"}, "-U100", true);
}

// -U and -F in kilobytes give that many bytes on a machine of 21 GiB, where one percent is
// more than 200 MB: the share is neither rounded away nor grown to a whole percent.
TEST(SortJob, KilobytesOfMemoryAreTakenToTheByteOnALargeMachine) {
    const std::string available = "22548578304";
    struct Case {
        const char* flag;
        const char* used;  // the figure of the memory line
        bool merged;       // the share is too small for the input of 100 KB
    };
    const Case cases[] = {
        {"-U200000", "204800000", false},
        {"-U120", "122880", true},
        {"-F21000000", "1044578304", false},
        {"-U50", "11274289150", false},
    };
    const auto records = make_records(4000, 24, 4, 5, 5, 17);
    const std::string data = as_lines_file(records);
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir.file("IN.DAT"), data);
        const auto result = run_program({binary_path("ORDAXOS2"), "-Q", c.flag},
                                        "S C C IN.DAT OUT.DAT V 5 5 C A 0\n", dir.path(),
                                        {"ORDAX_TOTPHYSMEM=" + available, "ORDAX_TOTRESMEM=0"});
        ASSERT_EQ(result.exit_code, 0) << c.flag << "\n" << result.err;
        EXPECT_NE(result.err.find(available + " bytes available for all tasks.  " + c.used +
                                  " bytes will be used by sort.\n"),
                  std::string::npos)
            << c.flag << "\n" << result.err;
        EXPECT_EQ(result.out.find("Elapsed time (Sort)") != std::string::npos, c.merged) << c.flag;
        std::string output = read_file(dir.file("OUT.DAT"));
        EXPECT_EQ(ordering_fault(records, split_lines(output), 4, 5, false), "") << c.flag;
    }
}

// A memory query that gives no figure leaves the job undone: exit 4 with its message, never 0.
// A -U figure beyond the int range is held at its largest value rather than wrapping, and a
// machine's figure at the 64-bit limit sizes the loads without overflowing.
TEST(SortJob, MemoryFiguresThatCannotBeUsedNeverPassForSuccess) {
    const struct {
        const char* what;
        std::vector<std::string> flags;
        std::vector<std::string> environment;
        int exit_code;
        const char* message;
    } cases[] = {
        {"a figure that is no number", {}, {"ORDAX_TOTPHYSMEM=abc"}, 4,
         "DosQuerySysInfo error: return code = 1\n"},
        {"a negative figure", {}, {"ORDAX_TOTPHYSMEM=-5"}, 4,
         "DosQuerySysInfo error: return code = 1\n"},
        {"-U beyond the int range", {"-U99999999999"},
         {"ORDAX_TOTPHYSMEM=100000000", "ORDAX_TOTRESMEM=0"}, 0,
         "2147483647K bytes of memory is not available, using 96624K.\n"},
        {"a machine figure at the 64-bit limit", {},
         {"ORDAX_TOTPHYSMEM=9223372036854775807", "ORDAX_TOTRESMEM=0"}, 0,
         "72057594037927936 bytes available for all tasks.  25940733853654044 bytes will be "
         "used by sort.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir.file("IN.DAT"), "b\r\na\r\n");
        std::vector<std::string> argv = {binary_path("ORDAXOS2"), "-Q"};
        argv.insert(argv.end(), c.flags.begin(), c.flags.end());
        const auto result = run_program(argv, "S C C IN.DAT OUT.DAT V 1 5 C A 0\n", dir.path(),
                                        c.environment);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(file_exists(dir.file("OUT.DAT")), c.exit_code == 0);
    }
}

TEST(SortJob, AnEmptyInputEndsTheJobQuietly) {
    TempDir dir;
    write_file(dir.file("IN.DAT"), "");
    const auto result = run_program({binary_path("ORDAXOS2"), "-Q"},
                                    "S C C IN.DAT OUT.DAT V 1 5 C A 0\n", dir.path());
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.err.find("File is empty.\n"), std::string::npos) << result.err;
    EXPECT_FALSE(file_exists(dir.file("OUT.DAT")));
}

TEST(SortJob, TheReadmeSampleJobSortsTheSampleData) {
    TempDir dir;
    const std::string sample = read_file(source_path("data/sample.txt"));
    write_file(dir.file("sample.txt"), sample);
    write_file(dir.file("sort-sample.rep"), read_file(source_path("data/sort-sample.rep")));
    const auto result =
        run_program({binary_path("ORDAXOS2"), "-Q", "@sort-sample.rep"}, "", dir.path());
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    std::string output = read_file(dir.file("SAMPLE.SRT"));
    ASSERT_FALSE(output.empty());
    // The end mark follows the sample's own.
    const bool marked = sample.back() == '\x1A';
    EXPECT_EQ(output.back() == '\x1A', marked);
    if (marked) output.pop_back();
    EXPECT_EQ(ordering_fault(split_lines(marked ? sample.substr(0, sample.size() - 1) : sample),
                             split_lines(output), 0, 12, false),
              "");
}

// The whole progress line of a load, worked out by hand (the bounds of the figures are tested
// with the in-memory sorts). 16000 lines already in order: the QuickSort's middle pivot halves
// every range, so each of the 14 calls of levels 2 to 4 is over 1000 records and prints when it
// finishes, left to right and each after its two parts. A level-4 call prints the quarter it is
// in plus 13, a level-3 call the quarter it completes, a level-2 call 50: for the first half
// 13 13 25 38 38 50 50, for the second 63 63 75 88 88 100 50. HeapSort shows only the ends.
TEST(SortJob, TheProgressLineOfALoadFigureByFigure) {
    const std::string quick = "\r 13%\r 13%\r 25%\r 38%\r 38%\r 50%\r 50%"
                              "\r 63%\r 63%\r 75%\r 88%\r 88%\r100%\r 50%";
    const struct {
        const char* method;
        const char* threads;
        std::string figures;
    } cases[] = {
        {"Q", "1", quick}, {"Q", "4", quick}, {"S", "1", quick}, {"S", "4", quick},
        {"H", "1", ""},    {"H", "4", ""},
    };
    std::string lines;
    for (int i = 0; i < 16000; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "%06d line\r\n", i);
        lines += line;
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " on " + c.threads + " threads");
        TempDir dir;
        write_file(dir.file("in.txt"), lines);
        const auto result = run_program(
            {binary_path("ORDAXOS2"), "-Q", c.method, "C", "C", "in.txt", "out.txt", "V", "1", "6",
             "C", "A", "0"},
            "", dir.path(), {std::string("ORDAX_THREADS=") + c.threads});
        ASSERT_EQ(result.exit_code, 0) << result.err;
        const std::string out = test_support::without_elapsed_times(result.out);
        const std::string before = "sorting C:IN.TXT ===> C:OUT.TXT\n";
        const size_t start = out.find(before);
        ASSERT_NE(start, std::string::npos) << out;
        const size_t line_start = start + before.size();
        const std::string line = out.substr(line_start, out.find('\n', line_start) + 1 - line_start);
        EXPECT_EQ(line, std::string(73, ' ') + "\r  0% Complete. " + c.figures +
                            "\r100% Complete.  16000 records written to C:OUT.TXT.\r\n");
        EXPECT_EQ(read_file(dir.file("OUT.TXT")), lines);  // no end mark: the input has none
    }
}

}  // namespace
