// ordax --csv: RFC 4180 records (quoted separators, doubled quotes, quoted line ends), the
// header, -k by column name, CR LF and LF, apostrophes, on small files with the exact bytes
// expected, and on real data sets (statsmodels' copies of R's and others' tables, where
// Debian ships them) against Miller's sort where the two mean the same.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using test_support::binary_path;
using test_support::read_file;
using test_support::run_program;
using test_support::TempDir;
using test_support::write_file;

struct CsvCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string input;
    std::string expected;  // standard output
    int status;
    std::string error;  // standard error
};
void PrintTo(const CsvCase& row, std::ostream* out) { *out << row.name; }

const CsvCase kCsvCases[] = {
    {"QuotedComma", {"--csv", "--header", "-k", "name"},
     "name,n\n\"b,x\",1\na,2\n\"a,z\",3\n", "name,n\na,2\n\"a,z\",3\n\"b,x\",1\n", 0, ""},
    {"DoubledQuotesAreOneQuote", {"--csv", "-k1,1"},
     "\"a\"\"z\",1\n\"a\"\"b\",2\na\"c,3\n", "\"a\"\"b\",2\na\"c,3\n\"a\"\"z\",1\n", 0, ""},
    {"QuotedLineEndIsInsideTheRecord", {"--csv", "-k2,2n"},
     "x,3,\"two\nlines\"\ny,1,one\nz,2,\"a\n\nb\"\n", "y,1,one\nz,2,\"a\n\nb\"\nx,3,\"two\nlines\"\n",
     0, ""},
    {"ApostropheIsDataByDefault", {"--csv", "-k1,1"},
     "b,1\n'90s music,2\n'x',3\n", "'90s music,2\n'x',3\nb,1\n", 0, ""},
    {"ApostrophesQuoteWhenAsked", {"--csv", "--quotes='", "-k1,1"},
     "'b,c',1\n'a\nd',2\n", "'a\nd',2\n'b,c',1\n", 0, ""},
    {"EmptyFields", {"--csv", "-k2,2", "-k1,1"}, ",b\na,\n,,\nb,b\n", ",,\na,\n,b\nb,b\n", 0, ""},
    {"CrLfKeepsItsLineEnds", {"--csv", "--header", "-k", "n,n"},
     "id,n\r\na,10\r\nb,9\r\n\"c\",\"8\"\r\n", "id,n\r\n\"c\",\"8\"\r\nb,9\r\na,10\r\n", 0, ""},
    {"CrLfQuotedLineEnd", {"--csv", "-k1,1"}, "b,1\r\n\"a\r\nx\",2\r\n", "\"a\r\nx\",2\r\nb,1\r\n", 0,
     ""},
    {"CrLfOption", {"--csv", "--crlf", "-k2,2n"}, "a,2\nb,1\r\n", "b,1\r\na,2\r\n", 0, ""},
    {"NameWithLetters", {"--csv", "--header", "-k", "price,nr", "-k", "item"},
     "item,price\npen,1.5\ncup,10\nbox,1.5\n", "item,price\ncup,10\nbox,1.5\npen,1.5\n", 0, ""},
    {"QuotedHeaderName", {"--csv", "--header", "-k", "unit price,n"},
     "\"item\",\"unit price\"\na,\"1,5\"\nb,\"0.5\"\n", "\"item\",\"unit price\"\nb,\"0.5\"\na,\"1,5\"\n",
     0, ""},
    {"OtherSeparator", {"--csv=;", "-k2,2n"}, "a;\"2;x\"\nb;1\n", "b;1\na;\"2;x\"\n", 0, ""},
    {"TabFromT", {"--csv", "-t", "\t", "-k2,2"}, "a\tz\nb\t\"y\tq\"\n", "b\t\"y\tq\"\na\tz\n", 0, ""},
    {"UniqueByKey", {"--csv", "-u", "-k1,1"}, "a,1\n\"a\",2\nb,3\n", "a,1\nb,3\n", 0, ""},
    {"StableByKey", {"--csv", "-s", "-k1,1"}, "b,1\na,2\nb,0\na,1\n", "a,2\na,1\nb,1\nb,0\n", 0, ""},
    {"HeaderWithoutCsv", {"--header", "-n"}, "count\n10\n9\n", "count\n9\n10\n", 0, ""},
    {"HeaderOnly", {"--csv", "--header", "-k", "a"}, "a,b\n", "a,b\n", 0, ""},
    {"EmptyInput", {"--csv", "--header", "-k", "a"}, "", "", 0, ""},
    {"NoFinalLineEnd", {"--csv", "-k1,1"}, "b\n\"a\nc\"", "\"a\nc\"\nb\n", 0, ""},
    {"UnclosedQuote", {"--csv", "-k1,1"}, "a\n\"b,c\nd\n", "", 2,
     "ordax: -: a quoted field of the record at byte offset 2 is not closed before the end of "
     "the input\n"},
    {"UnknownColumn", {"--csv", "--header", "-k", "cost"}, "item,price\n", "", 2,
     "ordax: -: -k 'cost': the header has no such column\n"},
    {"CheckFindsDisorder", {"--csv", "--header", "-c", "-k", "n,n"}, "n\n1\n\"3\"\n2\n", "", 1,
     "ordax: -:4: disorder: 2\n"},
};

class CsvRecords : public testing::TestWithParam<CsvCase> {};

TEST_P(CsvRecords, SortAsCsvReadersMeanTheFields) {
    const CsvCase& c = GetParam();
    TempDir dir;
    std::vector<std::string> argv = {binary_path("ordax")};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    auto result = run_program(argv, c.input, dir.path(), {"LC_ALL=C"});
    EXPECT_EQ(result.exit_code, c.status) << result.err;
    EXPECT_EQ(result.out, c.expected);
    EXPECT_EQ(result.err, c.error);
}

INSTANTIATE_TEST_SUITE_P(Cases, CsvRecords, testing::ValuesIn(kCsvCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A small RFC 4180 reader of the test's own, to compare what two programs wrote as records.
std::vector<std::vector<std::string>> parse_csv(const std::string& text, char separator) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    bool started = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
            continue;
        }
        started = true;
        if (c == '"') {
            quoted = true;
        } else if (c == separator) {
            row.push_back(field);
            field.clear();
        } else if (c == '\n') {
            if (!field.empty() && field.back() == '\r') field.pop_back();
            row.push_back(field);
            rows.push_back(row);
            row.clear();
            field.clear();
            started = false;
        } else {
            field += c;
        }
    }
    if (started) {
        row.push_back(field);
        rows.push_back(row);
    }
    return rows;
}

bool exists(const std::string& path) {
    struct stat status{};
    return stat(path.c_str(), &status) == 0;
}

const std::string kData = "/usr/lib/python3/dist-packages/statsmodels";

struct MillerCase {
    const char* name;
    const char* file;  // under kData
    std::vector<std::string> ordax;
    std::vector<std::string> miller;  // after mlr --csv
};
void PrintTo(const MillerCase& row, std::ostream* out) { *out << row.name; }

// Where Miller and ordax mean the same: Miller's -f is byte order (ordax's in the C locale),
// its -nf and -nr numeric order on columns that hold numbers in every record, and its sort
// is stable (ordax -s).
const MillerCase kMillerCases[] = {
    {"TextWithApostrophesInQuotes", "/stats/tests/results/framing.csv", {"-k", "educ"},
     {"sort", "-f", "educ"}},
    {"TwoTextKeys", "/stats/tests/results/framing.csv", {"-k", "anx", "-k", "english,r"},
     {"sort", "-f", "anx", "-r", "english"}},
    {"QuotedCommasAndEmptyFields", "/datasets/fertility/fertility.csv", {"-k", "Country Name,r"},
     {"sort", "-r", "Country Name"}},
    {"NumbersWithQuotedHeader", "/datasets/sunspots/sunspots.csv", {"-k", "SUNACTIVITY,nr"},
     {"sort", "-nr", "SUNACTIVITY"}},
    {"TextThenNumber", "/gam/tests/results/autos.csv", {"-k", "make", "-k", "wb,n"},
     {"sort", "-f", "make", "-nf", "wb"}},
    {"Decimals", "/datasets/statecrime/statecrime.csv", {"-k", "poverty,n"},
     {"sort", "-nf", "poverty"}},
};

class MillerComparison : public testing::TestWithParam<MillerCase> {};

TEST_P(MillerComparison, SameRecordsInTheSameOrder) {
    const MillerCase& c = GetParam();
    const std::string file = kData + c.file;
    if (!exists(file)) GTEST_SKIP() << file << " is not installed (python3-statsmodels)";
    if (!exists("/usr/bin/mlr")) GTEST_SKIP() << "Miller is not installed";
    TempDir dir;
    std::vector<std::string> ordax = {binary_path("ordax"), "--csv", "--header", "-s"};
    ordax.insert(ordax.end(), c.ordax.begin(), c.ordax.end());
    ordax.push_back(file);
    std::vector<std::string> miller = {"/usr/bin/mlr", "--csv"};
    miller.insert(miller.end(), c.miller.begin(), c.miller.end());
    miller.push_back(file);
    auto ours = run_program(ordax, "", dir.path(), {"LC_ALL=C"});
    auto theirs = run_program(miller, "", dir.path(), {"LC_ALL=C"});
    ASSERT_EQ(ours.exit_code, 0) << ours.err;
    ASSERT_EQ(theirs.exit_code, 0) << theirs.err;
    const auto our_rows = parse_csv(ours.out, ',');
    const auto their_rows = parse_csv(theirs.out, ',');
    ASSERT_GT(our_rows.size(), 10u);
    EXPECT_EQ(our_rows, their_rows);
    // ordax writes each record as it was read: its bytes are the input's, reordered (with the
    // line end a last line lacked, as sort(1) adds it).
    std::string sorted_ours = ours.out;
    std::string sorted_input = read_file(file);
    if (!sorted_input.empty() && sorted_input.back() != '\n') sorted_input += '\n';
    std::sort(sorted_ours.begin(), sorted_ours.end());
    std::sort(sorted_input.begin(), sorted_input.end());
    EXPECT_TRUE(sorted_ours == sorted_input) << "the output's bytes are not the input's";
}

INSTANTIATE_TEST_SUITE_P(RealFiles, MillerComparison, testing::ValuesIn(kMillerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the two differ: Miller's numeric sort puts empty values first either way, ordax's (as
// sort(1)'s -n) reads an empty field as 0. On the records with a value they agree.
TEST(MillerComparison, EmptyNumbersAreZeroForOrdax) {
    const std::string file = kData + "/datasets/fertility/fertility.csv";
    if (!exists(file) || !exists("/usr/bin/mlr")) GTEST_SKIP() << "needs statsmodels and Miller";
    TempDir dir;
    // Column 1960 (the fifth): a name of digits is a field number, as in sort(1).
    auto ours = run_program({binary_path("ordax"), "--csv", "--header", "-s", "-k5,5nr", file},
                            "", dir.path(), {"LC_ALL=C"});
    auto theirs = run_program({"/usr/bin/mlr", "--csv", "sort", "-nr", "1960", file}, "",
                              dir.path(), {"LC_ALL=C"});
    ASSERT_EQ(ours.exit_code, 0) << ours.err;
    auto our_rows = parse_csv(ours.out, ',');
    auto their_rows = parse_csv(theirs.out, ',');
    ASSERT_EQ(our_rows.size(), their_rows.size());
    auto with_value = [](std::vector<std::vector<std::string>> rows) {
        std::vector<std::vector<std::string>> kept;
        for (auto& row : rows)
            if (row.size() > 4 && !row[4].empty()) kept.push_back(row);
        return kept;
    };
    EXPECT_EQ(with_value(our_rows), with_value(their_rows));
    EXPECT_TRUE(our_rows.back()[4].empty());       // ordax: empty is 0, last in -nr
    EXPECT_TRUE(their_rows[1][4].empty());         // Miller: empties first
}

// The same real file with CR LF line ends sorts into the same records with CR LF ends.
TEST(MillerComparison, CrLfFilesSortAsTheirLfForm) {
    const std::string file = kData + "/gam/tests/results/autos.csv";
    if (!exists(file)) GTEST_SKIP() << "needs statsmodels";
    TempDir dir;
    std::string lf = read_file(file);
    std::string crlf;
    for (char c : lf) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    write_file(dir.file("crlf.csv"), crlf);
    const std::vector<std::string> keys = {"-k", "make", "-k", "price,nr"};
    std::vector<std::string> a = {binary_path("ordax"), "--csv", "--header", file};
    std::vector<std::string> b = {binary_path("ordax"), "--csv", "--header", "crlf.csv"};
    a.insert(a.begin() + 3, keys.begin(), keys.end());
    b.insert(b.begin() + 3, keys.begin(), keys.end());
    auto from_lf = run_program(a, "", dir.path(), {"LC_ALL=C"});
    auto from_crlf = run_program(b, "", dir.path(), {"LC_ALL=C"});
    ASSERT_EQ(from_lf.exit_code, 0) << from_lf.err;
    ASSERT_EQ(from_crlf.exit_code, 0) << from_crlf.err;
    std::string expected;
    for (char c : from_lf.out) {
        if (c == '\n') expected += '\r';
        expected += c;
    }
    EXPECT_EQ(from_crlf.out, expected);
}

// A table of tabs whose header quotes its names with apostrophes: --quotes names them.
TEST(MillerComparison, ApostropheQuotedHeaderNames) {
    const std::string file = kData + "/datasets/anes96/anes96.csv";
    if (!exists(file)) GTEST_SKIP() << "needs statsmodels";
    TempDir dir;
    auto result = run_program({binary_path("ordax"), "--csv=\\t", "--quotes='", "--header", "-s",
                               "-k", "age,n", file},
                              "", dir.path(), {"LC_ALL=C"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto rows = parse_csv(result.out, '\t');
    ASSERT_GT(rows.size(), 100u);
    int last = -1;
    for (size_t i = 1; i < rows.size(); ++i) {
        const int age = std::stoi(rows[i][6]);
        EXPECT_LE(last, age) << "row " << i;
        last = age;
    }
}

}  // namespace
