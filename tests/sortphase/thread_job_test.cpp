// Whole sort jobs on many threads against the same jobs with ORDAX_THREADS=1: the output file,
// the progress lines and every message byte for byte, for several key types and heavy ties.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

using test_support::binary_path;
using test_support::read_file;
using test_support::run_program;
using test_support::TempDir;
using test_support::without_elapsed_times;
using test_support::write_file;

namespace {

struct ThreadJob {
    const char* name;
    const char* method;
    const char* format;  // the format reply
    const char* keys;    // the key replies
    std::vector<std::string> values;  // each record begins with one of them: many ties
    bool external;       // memory small enough for strings and a merge
    int64_t records = 60000;  // large inputs are read in pieces on several threads
};
// Test lists and CTest logs show a row by its name.
void PrintTo(const ThreadJob& row, std::ostream* out) { *out << row.name; }

template <typename T>
std::string bytes_of(T value) {
    std::string bytes(sizeof value, '\0');
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// Lines of a value and the line's number; fixed records the same, cut or padded to 24 bytes.
// A delimited record whose value is empty lacks its key field.
std::string job_input(const ThreadJob& job, int64_t count) {
    std::mt19937 random(99);
    std::string data;
    const bool fixed = job.format[0] == 'F';
    for (int64_t r = 0; r < count; ++r) {
        const std::string& value = job.values[random() % job.values.size()];
        std::string record = value + "|" + std::to_string(r);
        if (job.format[0] == 'D')
            record = value.empty()
                         ? "missing " + std::to_string(r)
                         : std::to_string(r % 97) + "," + value + ",t" + std::to_string(r);
        if (fixed) {
            record.resize(24, '.');
            data += record;
        } else {
            data += record + "\r\n";
        }
    }
    return data;
}

class ThreadJobs : public testing::TestWithParam<ThreadJob> {};

TEST_P(ThreadJobs, WriteWhatOneThreadWrites) {
    const ThreadJob& job = GetParam();
    const std::string data = job_input(job, job.records);
    const std::string replies = std::string(job.method) + " C C IN.DAT OUT.DAT " + job.format +
                                " " + job.keys + " 0\n";
    // Fixed memory figures, so that the sizing messages are the same in both runs.
    const std::vector<std::string> environment = {
        job.external ? "ORDAX_TOTPHYSMEM=1000000" : "ORDAX_TOTPHYSMEM=400000000",
        "ORDAX_TOTRESMEM=0"};
    std::string outputs[2];
    test_support::ProgramResult results[2];
    for (int threads : {1, 0}) {
        TempDir dir;
        write_file(dir.file("IN.DAT"), data);
        std::vector<std::string> env = environment;
        if (threads == 1) env.push_back("ORDAX_THREADS=1");
        results[threads] = run_program({binary_path("ORDAXOS2"), "-Q"}, replies, dir.path(), env);
        ASSERT_EQ(results[threads].exit_code, 0) << results[threads].err;
        outputs[threads] = read_file(dir.file("OUT.DAT"));
    }
    EXPECT_EQ(outputs[0].size(), data.size());  // no end mark: the input has none
    EXPECT_TRUE(outputs[0] == outputs[1]) << "the outputs differ";
    EXPECT_EQ(without_elapsed_times(results[0].out), without_elapsed_times(results[1].out));
    EXPECT_EQ(results[0].err, results[1].err);
    EXPECT_EQ(results[1].out.find("Elapsed time (Sort)") != std::string::npos, job.external);
}

const double kNan = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Jobs, ThreadJobs,
    testing::Values(
        ThreadJob{"LinesS", "S", "V", "1 4 C A", {"abcd", "abce", "b", "ab", "zz\tz"}, false},
        ThreadJob{"LinesH", "H", "V", "1 4 C D", {"abcd", "abce", "b", "ab", "zz\tz"}, false},
        ThreadJob{"CaseBlindQ", "Q", "V", "1 3 U A", {"ABC", "abc", "aBd", "[x", "{"}, false},
        ThreadJob{"NumbersFixedH", "H", "F 24", "1 5 N D",
                  {"   12", "12.00", " -3  ", "1e2  ", "abc  ", "-0   "}, false},
        ThreadJob{"PackedAndIntegerS", "S", "F 24", "1 2 P A 3 2 I D",
                  {"\x01\x2c" "ab", "\x01\x2d" "ab", "\x01\x2c" "ba"}, false},
        ThreadJob{"DoubleWithNanS", "S", "F 24", "1 8 D A",
                  {bytes_of(kNan), bytes_of(1.5), bytes_of(-0.0), bytes_of(0.0)}, false},
        ThreadJob{"DoubleWithNanH", "H", "F 24", "1 8 D A",
                  {bytes_of(kNan), bytes_of(1.5), bytes_of(-0.0), bytes_of(0.0)}, false},
        ThreadJob{"DelimitedMissingFieldsS", "S", "D", "2 C A", {"x", "\"y,z\"", "", "w"}, false},
        ThreadJob{"DelimitedH", "H", "D", "2 C D", {"x", "\"y,z\"", "w"}, false},
        ThreadJob{"LargeLinesQ", "Q", "V", "1 4 C A", {"abcd", "abce", "b", "ab"}, false, 2000000},
        ThreadJob{"LargeFixedS", "S", "F 24", "1 5 N D", {"   12", "12.00", " -3  "}, false,
                  900000},
        ThreadJob{"ExternalS", "S", "V", "1 4 C A", {"abcd", "abce", "b", "ab"}, true},
        ThreadJob{"ExternalH", "H", "V", "1 4 C A", {"abcd", "abce", "b", "ab"}, true}),
    [](const testing::TestParamInfo<ThreadJob>& info) { return std::string(info.param.name); });

}  // namespace
