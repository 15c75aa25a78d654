// A record job gives the same bytes whichever way it runs: on the engine (one regular file,
// written to -o), in memory and through work files (-S small), or in memory from a pipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using test_support::binary_path;
using test_support::read_file;
using test_support::run_program;
using test_support::TempDir;
using test_support::write_file;

// Builds 40-byte records padded with blanks: the integer at bytes 1 to 4, a name from byte 5 and a
// number from byte 21, which are the places the --key-at options below point to. With 300 values
// among 30000 records, equal keys are plentiful.
std::string fixed_records(uint32_t seed) {
    std::mt19937 random(seed);
    std::string data;
    for (int i = 0; i < 30000; ++i) {
        std::string record(40, ' ');
        const int32_t key = static_cast<int32_t>(random() % 300) - 150;
        // Copies the integer in the machine's byte order. A key of 10 puts a newline byte into the
        // record, which must count as data when records have a fixed size.
        std::memcpy(record.data(), &key, 4);
        const std::string name = "n" + std::to_string(random() % 50);
        record.replace(4, name.size(), name);
        const std::string number = std::to_string(random() % 1000);
        record.replace(20, number.size(), number);
        data += record;
    }
    return data;
}

// The quoted name has a comma inside, as in "a, 12", so splitting at each comma would shift amount
// and city by one field. Amounts run from -1000.5 to 999.5, and city has 7 values.
std::string csv_records(uint32_t seed) {
    std::mt19937 random(seed);
    std::string data = "id,\"full name\",amount,city\n";
    for (int i = 0; i < 30000; ++i)
        data += std::to_string(i) + ",\"" + std::string(1, static_cast<char>('a' + random() % 26)) +
                ", " + std::to_string(random() % 40) + "\"," +
                std::to_string(static_cast<int>(random() % 2000) - 1000) + ".5,c" +
                std::to_string(random() % 7) + "\n";
    return data;
}

// The shortest line, such as "0 x", has 3 bytes, so the byte keys at positions 1 and 2 lie inside
// each line. The second byte is a digit or a blank, which leaves -u at most 11 lines for
// --key-at=2,1.
std::string lines(uint32_t seed) {
    std::mt19937 random(seed);
    std::string data;
    for (int i = 0; i < 30000; ++i)
        data += std::to_string(random() % 5000) + " " + std::string(1 + random() % 6, 'x') + "\n";
    return data;
}

struct PathCase {
    const char* name;
    std::string input;
    std::vector<std::string> options;
};
// GoogleTest finds this by the type's namespace and prints the case's name; otherwise a failure
// could dump the bytes of an input of more than a megabyte.
void PrintTo(const PathCase& row, std::ostream* out) { *out << row.name; }

const PathCase kPathCases[] = {
    {"FixedTypedThenField", fixed_records(1), {"--record-size=40", "--key-at=1,4,i32,r", "-k2,2"}},
    {"FixedDecimal", fixed_records(2), {"--record-size=40", "--key-at=21,5,decimal"}},
    {"FixedHeader", fixed_records(3), {"--record-size=40", "--header", "--key-at=5,3,fold"}},
    {"CsvNamedColumns", csv_records(4), {"--csv", "--header", "-k", "amount,nr", "-k", "full name"}},
    {"CsvFieldsByNumber", csv_records(5), {"--csv", "--header", "-k4,4", "-k2.1,2.1r"}},
    {"LinesKeyAt", lines(6), {"--key-at=1,2,bytes", "-k2,2"}},
    // Equal keys in input order (-s), and only the first of them (-u).
    {"FixedStable", fixed_records(7), {"--record-size=40", "-s", "--key-at=1,4,i32"}},
    {"CsvUnique", csv_records(8), {"--csv", "--header", "-u", "-k4,4", "-k", "amount,n"}},
    {"LinesStableUniqueKeyAt", lines(9), {"-s", "-u", "--key-at=2,1,bytes"}},
};

class RecordPaths : public testing::TestWithParam<PathCase> {};

TEST_P(RecordPaths, SameBytesOnTheEngineInMemoryAndFromAPipe) {
    const PathCase& c = GetParam();
    TempDir dir;
    write_file(dir.file("in"), c.input);
    std::vector<std::string> outputs;
    // The ways in turn: a file with the default memory, the same file with 64K of memory, and no
    // file name, so that the input comes through standard input. Only the last has two words, and
    // the size test below relies on that.
    for (const std::vector<std::string>& how :
         {std::vector<std::string>{"-o", "a", "in"}, std::vector<std::string>{"-S", "64K", "-o", "b", "in"},
          std::vector<std::string>{"-o", "c"}}) {
        std::vector<std::string> argv = {binary_path("ordax")};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.insert(argv.end(), how.begin(), how.end());
        auto result = run_program(argv, how.size() == 2 ? c.input : "", dir.path(), {"LC_ALL=C"});
        ASSERT_EQ(result.exit_code, 0) << result.err;
        // Picks the word after -o: index 1 of {-o, c}, and otherwise the last but one, which is
        // index 1 of three words and index 3 of five.
        outputs.push_back(read_file(dir.file(how[how.size() == 2 ? 1 : how.size() - 2])));
    }
    const bool unique = std::find(c.options.begin(), c.options.end(), "-u") != c.options.end();
    if (unique) {
        // Equal outputs could still all be wrong, so the size is checked too: a sort moves records
        // without changing the total, while -u must have dropped some.
        ASSERT_LT(outputs[0].size(), c.input.size());
    } else {
        ASSERT_EQ(outputs[0].size(), c.input.size());
    }
    // Compared inside EXPECT_TRUE so that a failure does not print both outputs whole.
    EXPECT_TRUE(outputs[0] == outputs[1]) << "on the engine, in memory and through work files";
    EXPECT_TRUE(outputs[0] == outputs[2]) << "on the engine and in memory from a pipe";
}

// The case's name becomes part of the test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Jobs, RecordPaths, testing::ValuesIn(kPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// --stats says what was done, on standard error only, whichever way the job ran.
TEST(RecordStats, SayWhatWasDone) {
    TempDir dir;
    // Four lines of 4 bytes: the report counts 16 bytes with the header, but 3 records without it.
    write_file(dir.file("in.csv"), "k,v\nb,2\na,1\nc,3\n");
    write_file(dir.file("in.dat"), std::string("\x02\0\0\0\x01\0\0\0", 8));
    struct Row {
        std::vector<std::string> arguments;
        std::string input;
        std::vector<std::string> lines;  // each found in standard error
    };
    // The expected texts are pieces to be found, not whole reports. Some stop early, as before the
    // thread count and the times, because those differ from run to run.
    const Row rows[] = {
        {{"--stats", "--csv", "--header", "-k", "v,n", "-o", "out", "in.csv"}, "",
         {"ordax: read 3 records, 16 bytes from 1 input: CSV records after a header\n",
          "ordax: keys: 1\n", "ordax: sorted in memory (the engine) on ", "ordax: wrote 3 records\n",
          "ordax: time: read "}},
        {{"--stats", "--csv", "--header", "-s", "-k", "v,n"}, "k,v\nb,2\na,1\n",
         {"ordax: read 2 records, 12 bytes from 1 input: CSV records after a header\n",
          "ordax: sorted in memory (one load) on 1 thread\n",
          "ordax: wrote 2 records, 12 bytes\n"}},
        {{"--stats", "--record-size=4", "--key-at=1,4,i32", "-S", "64K", "-o", "out", "in.dat"}, "",
         {"ordax: read 2 records, 8 bytes from 1 input: fixed records of 4 bytes\n",
          "ordax: wrote 2 records\n"}},
    };
    for (const Row& row : rows) {
        std::vector<std::string> argv = {binary_path("ordax")};
        argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
        auto result = run_program(argv, row.input, dir.path(), {"LC_ALL=C"});
        ASSERT_EQ(result.exit_code, 0) << result.err;
        for (const std::string& line : row.lines)
            EXPECT_NE(result.err.find(line), std::string::npos) << line << " in\n" << result.err;
        // The rows without piped input write to -o, so standard output must stay empty; the piped
        // row gets its sorted records there.
        if (row.input.empty()) {
            EXPECT_EQ(result.out, "");
        }
    }
    // Without --stats and off a terminal, nothing is said.
    auto quiet = run_program({binary_path("ordax"), "--csv", "--header", "-k", "v", "in.csv"}, "",
                             dir.path());
    EXPECT_EQ(quiet.err, "");
}

}  // namespace
