// dBase tables written by independent tools, sorted by ORDAXOS2 and read back by the same
// tools: shapelib's dbfcreate, dbfadd and dbfdump, and python3-dbf for tables with memo files.
// Each test is skipped when its tool is not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "tests/dbase/dbase_tables.h"
#include "tests/support/test_support.h"

using test_support::ProgramResult;
using test_support::TempDir;

namespace {

// Checks the sorter against outside programs, so that a table layout misread by both the sorter
// and this project's own helpers would still show up. An outside tool writes a table in a
// temporary directory and dumps it, the sorter is run on it with its dialog replies as input, and
// the same tool dumps the result. The expected records come from the first dump, reordered by a
// C++ comparator that mirrors the sort keys, so both sides of the comparison carry the tool's own
// formatting. Tables are made afresh for each case, and the first dump must come before the
// comparison order is built.
const char kPython[] = "/usr/bin/python3";

bool is_program(const std::string& path) { return test_support::file_exists(path); }

// The tests pass bare file names such as fruit.dbf, so they count on the program running in dir.
ProgramResult run(const TempDir& dir, const std::vector<std::string>& argv,
                  const std::string& input = "") {
    return test_support::run_program(argv, input, dir.path());
}

// The replies travel as one line of input; the added newline finishes the last reply, so callers
// leave it off.
ProgramResult sort_table(const TempDir& dir, const std::string& replies) {
    return run(dir, {test_support::binary_path("ORDAXOS2"), "-Q"}, replies + "\n");
}


TEST(IndependentTools, ShapelibTableSortedAndReadBack) {
    // GTEST_SKIP returns from the test, so the first missing tool ends it before a table is made.
    for (const char* tool : {"/usr/bin/dbfcreate", "/usr/bin/dbfadd", "/usr/bin/dbfdump"})
        if (!is_program(tool)) GTEST_SKIP() << tool << " missing (Debian package shapelib)";
    struct Row {
        std::string name;
        std::string amount;
        std::string quantity;
    };
    // Amounts 12.5 and -3 and quantities 7 and 12 occur twice, so the second key of a case has
    // ties to settle. Fig has a capital to fix the order of cases: by byte value it comes before
    // apple.
    const std::vector<Row> rows = {
        {"pear", "12.5", "7"},   {"apple", "-3", "12"},  {"Fig", "100", "1"},
        {"kiwi", "12.5", "3"},   {"date", "0.25", "40"}, {"lime", "7", "7"},
        {"banana", "-3", "2"},   {"cherry", "99.99", "12"},
    };
    // goes_first takes indices into rows, not rows, so the order it gives can be applied to the
    // dumped records, which stand in the same sequence.
    struct Case {
        std::string keys;                                    // replies naming the keys
        std::function<bool(size_t, size_t)> goes_first;      // order over the rows
    };
    // Numbers compare by value (-3 below 0.25, 100 above 99.99).
    auto amount = [&](size_t i) { return std::stod(rows[i].amount); };
    // Taken as a number, 7 comes before 12; as text it would come after.
    auto quantity = [&](size_t i) { return std::stoi(rows[i].quantity); };
    const std::vector<Case> cases = {
        {"name a", [&](size_t a, size_t b) { return rows[a].name < rows[b].name; }},
        {"AMT d qty a",
         [&](size_t a, size_t b) {
             // Comparing doubles with != is sound here because equal amounts come from the same
             // text. Kiwi and pear tie at 12.5, and quantity 3 then puts kiwi before pear.
             if (amount(a) != amount(b)) return amount(a) > amount(b);
             return quantity(a) < quantity(b);
         }},
        {"qty a Name d",
         [&](size_t a, size_t b) {
             // Pear and lime tie at 7, and the descending name puts pear first.
             if (quantity(a) != quantity(b)) return quantity(a) < quantity(b);
             return rows[a].name > rows[b].name;
         }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // Field names in lower case, as the tool writes what it is given.
        ASSERT_EQ(run(dir, {"/usr/bin/dbfcreate", "fruit.dbf", "-s", "name", "12", "-n", "amt",
                            "8", "2", "-n", "qty", "3", "0"})
                      .exit_code,
                  0);
        // Records are added in the order of rows, which is what lets input[i] stand for rows[i]
        // further down.
        for (const Row& row : rows)
            ASSERT_EQ(run(dir, {"/usr/bin/dbfadd", "fruit.dbf", row.name, row.amount,
                                row.quantity})
                          .exit_code,
                      0);
        std::vector<std::string> input =
            dbase_tables::dbfdump_records(run(dir, {"/usr/bin/dbfdump", "-m", "fruit.dbf"}).out);
        // Must stop the test on a mismatch, since input is indexed with row numbers below.
        ASSERT_EQ(input.size(), rows.size());

        // The replies name the two files, then the keys with their sequence; the closing 0 ends
        // the key questions.
        ProgramResult sorted = sort_table(dir, "s c c fruit.dbf sorted.dbf " + c.keys + " 0");
        ASSERT_EQ(sorted.exit_code, 0) << c.keys << "\n" << sorted.out << sorted.err;
        // The reply said sorted.dbf, but the output is looked up in upper case, which matters
        // where file names are case-sensitive.
        ProgramResult dump = run(dir, {"/usr/bin/dbfdump", "-m", "SORTED.DBF"});
        ASSERT_EQ(dump.exit_code, 0) << dump.err;

        std::vector<size_t> order(rows.size());
        std::iota(order.begin(), order.end(), 0);
        // std::sort may swap equal elements, so a comparator must leave no two rows tied; names,
        // amount with quantity, and quantity with name are all unique in rows. For "name a" the
        // order becomes 2, 1, 6, 7, 4, 3, 5, 0, from Fig to pear.
        std::sort(order.begin(), order.end(), c.goes_first);
        std::vector<std::string> expected;
        for (size_t i : order) expected.push_back(input[i]);
        // Comparing the whole lists also catches lost, repeated or altered records, not just a
        // wrong order.
        EXPECT_EQ(dbase_tables::dbfdump_records(dump.out), expected) << c.keys;
    }
}


// The values stay as the text the script printed, so a logical field is compared as "True".
struct PyRecord {
    std::string name, amount, paid, when, note;
};

// Splits at the first four bars only and gives the rest of the line to note, so "Ann|1|True|x|a|b"
// yields the note "a|b". A line must hold at least four bars, and a note must not contain a line
// break.
std::vector<PyRecord> parse_python_dump(const std::string& text) {
    std::vector<PyRecord> records;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> parts;
        size_t at = 0;
        for (int i = 0; i < 4; ++i) {
            size_t bar = line.find('|', at);
            parts.push_back(line.substr(at, bar - at));
            at = bar + 1;
        }
        parts.push_back(line.substr(at));
        records.push_back({parts[0], parts[1], parts[2], parts[3], parts[4]});
    }
    return records;
}

TEST(IndependentTools, PythonDbfMemoTablesSortedAndReadBack) {
    if (!is_program(kPython)) GTEST_SKIP() << "no " << kPython;
    {
        // An interpreter can be present without the module, so a trial import decides; the braces
        // drop the probe's directory before the cases start.
        TempDir probe;
        if (run(probe, {kPython, "-c", "import dbf"}).exit_code != 0)
            GTEST_SKIP() << "python3 module dbf missing (Debian package python3-dbf)";
    }
    struct Case {
        const char* dbf_type;  // python3-dbf's name of the table kind
        const char* memo_extension;
        std::string keys;
        std::function<bool(const PyRecord&, const PyRecord&)> goes_first;
    };
    const std::vector<Case> cases = {
        {"db3", "DBT", "when a",
         [](const PyRecord& a, const PyRecord& b) { return a.when < b.when; }},
        {"fp", "FPT", "when d",
         [](const PyRecord& a, const PyRecord& b) { return a.when > b.when; }},
        {"db3", "DBT", "paid d name a",
         [](const PyRecord& a, const PyRecord& b) {
             // Descending order puts true before false. The two values differ here, so looking at
             // a alone settles it.
             if (a.paid != b.paid) return a.paid == "True";
             return a.name < b.name;
         }},
        {"fp", "FPT", "name d",
         [](const PyRecord& a, const PyRecord& b) { return a.name > b.name; }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        test_support::write_file(dir.file("tables.py"), dbase_tables::kPythonDbfScript);
        ProgramResult made = run(dir, {kPython, "tables.py", "create", "people.dbf", c.dbf_type});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        ProgramResult before = run(dir, {kPython, "tables.py", "dump", "people.dbf"});
        ASSERT_EQ(before.exit_code, 0) << before.err;
        std::vector<PyRecord> expected = parse_python_dump(before.out);
        ASSERT_EQ(expected.size(), 10u);
        // Stable, so records with equal keys are expected in their input order.
        std::stable_sort(expected.begin(), expected.end(), c.goes_first);

        ProgramResult sorted = sort_table(dir, "s c c people.dbf sorted.dbf " + c.keys + " 0");
        ASSERT_EQ(sorted.exit_code, 0) << c.keys << "\n" << sorted.out << sorted.err;
        // The memo file must take the output table's base name, with the extension that belongs to
        // the table kind.
        EXPECT_TRUE(test_support::file_exists(dir.file(std::string("SORTED.") +
                                                       c.memo_extension)))
            << c.keys;
        // Dumping the sorted table makes the module fetch the notes through it, so the note check
        // below also covers the links from records to memo texts.
        ProgramResult after = run(dir, {kPython, "tables.py", "dump", "SORTED.DBF"});
        ASSERT_EQ(after.exit_code, 0) << after.err;
        std::vector<PyRecord> got = parse_python_dump(after.out);
        // Guards the indexing of expected in the loop.
        ASSERT_EQ(got.size(), expected.size()) << c.keys;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].name, expected[i].name) << c.keys << " record " << i + 1;
            EXPECT_EQ(got[i].amount, expected[i].amount) << c.keys << " record " << i + 1;
            EXPECT_EQ(got[i].paid, expected[i].paid) << c.keys << " record " << i + 1;
            EXPECT_EQ(got[i].when, expected[i].when) << c.keys << " record " << i + 1;
            EXPECT_EQ(got[i].note, expected[i].note) << c.keys << " record " << i + 1;
        }
    }
}

}  // namespace
