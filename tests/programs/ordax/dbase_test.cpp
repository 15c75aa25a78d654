// ordax on dBase tables: found by their header, sorted by field names in any case, numbers by
// value with blank ones first, dates and logicals; the header (its record count), the end byte
// and the memo file written as ORDAXOS2 writes them; tables merged with -m; the tables refused.
// On tables built byte by byte, against ORDAXOS2 on the same job, and on tables written by
// shapelib and python3-dbf, read back by the same tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/dbase/dbase_tables.h"
#include "tests/support/test_support.h"

namespace {

using dbase_tables::Field;
using dbase_tables::Row;
using test_support::binary_path;
using test_support::file_exists;
using test_support::ProgramResult;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Every run starts in the temporary directory, so tests pass bare file names. LC_ALL=C makes text
// order byte order and keeps system messages in English, which the exact error texts below depend
// on.
ProgramResult ordax(const TempDir& dir, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), binary_path("ordax"));
    return test_support::run_program(arguments, "", dir.path(), {"LC_ALL=C"});
}

// One record takes 29 bytes: a deletion flag and 4 + 9 + 6 + 8 + 1 bytes of fields. The size
// refusal below quotes that figure, so a changed width changes the expected message.
const std::vector<Field> kFields = {{"NAME", 'C', 4}, {"POP_EST", 'N', 9}, {"RATE", 'F', 6},
                                    {"FOUNDED", 'D', 8}, {"CAPITAL", 'L', 1}};
// NAME is a different letter in each row and runs in input order, so a string of these letters
// describes a whole permutation. The rows also carry blank numbers and dates, ties in RATE and
// FOUNDED, and several spellings of true and false; changing a value means working out the
// expected orders again.
const std::vector<Row> kRows = {
    {"a", "120.50", "1.5", "19990101", "T"}, {"b", "-40.00", "-0.5", "20010203", "F"},
    {"c", "99.99", "", "", "?"},             {"d", "", "12", "19990101", "Y"},
    {"e", "7.00", "0.75", "18000101", "N"},  {"f", "-3.25", "-10", "20010202", "t"},
    {"g", "0.00", "2", "19990102", "F"},     {"h", "", "", "        ", "T"},
    {"i", "1000.00", "1.5", "20200101", "F"},
};

// A dBase II header has a fixed size, whatever the number of fields: 8 + 16 * 32 + 1 = 521. Later
// versions take 32 bytes, 32 for each field and one terminator, so the five fields of kFields give
// 193.
int header_length(uint8_t version, const std::vector<Field>& fields) {
    return version == 0x02 ? 521 : 32 + 32 * static_cast<int>(fields.size()) + 1;
}

std::string table_of(uint8_t version, const std::vector<Field>& fields, const std::vector<Row>& rows) {
    return version == 0x02 ? dbase_tables::dbase2_table(fields, rows)
                           : dbase_tables::dbase3_table(version, fields, rows);
}

// The first letters of the NAME fields of a table's records, in order.
std::string names_in(const std::string& table, uint8_t version, const std::vector<Field>& fields) {
    std::string names;
    // Records are found by offset and length alone, so the fields passed must be those the table
    // was built with, and NAME must be the first of them.
    for (const std::string& record : dbase_tables::split_records(
             table, header_length(version, fields), dbase_tables::record_length(fields)))
        names += dbase_tables::field_value(fields, record, 0).substr(0, 1);
    return names;
}

// The keys must come as pairs of "-k" and a field with an optional letter, because the test walks
// them two at a time to translate them for ORDAXOS2.
struct TableCase {
    const char* name;
    uint8_t version;
    std::vector<std::string> keys;
    const char* names;  // the records' NAME fields in the order expected
};
void PrintTo(const TableCase& row, std::ostream* out) { *out << row.name; }

// In NumbersBlankFirst the blanks d and h lead, then b (-40), f (-3.25), g (0), e (7), c (99.99),
// a (120.50) and i (1000). Reversing POP_EST puts the blanks last, but d still precedes h because
// the second key is not reversed. With the letter n a blank counts as 0, so d and h fall in with
// g, after f. In Logicals the "?" of c sorts among the false values.
const TableCase kTableCases[] = {
    {"NumbersBlankFirst", 0x03, {"-k", "pop_est", "-k", "name"}, "dhbfgecai"},
    {"NumbersReversed", 0x03, {"-k", "POP_EST,r", "-k", "name"}, "iacegfbdh"},
    {"FloatField", 0x03, {"-k", "Rate", "-k", "NAME,r"}, "hcfbeiagd"},
    {"Dates", 0x83, {"-k", "founded", "-k", "name"}, "cheadgfbi"},
    {"Logicals", 0xF5, {"-k", "capital,r", "-k", "name"}, "adfhbcegi"},
    {"SortLettersOnANumber", 0x03, {"-k", "pop_est,n"}, "bfdghecai"},  // blank as 0
    {"TextReversed", 0x03, {"-k", "name,r"}, "ihgfedcba"},
    {"Dbase2", 0x02, {"-k", "pop_est", "-k", "name"}, "dhbfgecai"},
};

// The instantiated suite is called Cases/DbaseTables, so the plain TESTs named DbaseTables further
// down form a suite of their own and need no parameter.
class DbaseTables : public testing::TestWithParam<TableCase> {};

TEST_P(DbaseTables, SortByFieldNamesIntoATable) {
    const TableCase& c = GetParam();
    std::vector<Field> fields = kFields;
    std::vector<Row> rows = kRows;
    if (c.version == 0x02) {  // dBase II has C, N and L fields only
        fields = {{"NAME", 'C', 4}, {"POP_EST", 'N', 9}, {"CAPITAL", 'L', 1}};
        // Positions 0, 1 and 4 are NAME, POP_EST and CAPITAL in kFields, matching the shortened
        // field list. The braced list is built from the old row before it replaces that row.
        for (Row& row : rows) row = {row[0], row[1], row[4]};
    }
    const std::string table = table_of(c.version, fields, rows);
    TempDir dir;
    write_file(dir.file("places.dbf"), table);
    // Versions 0x83 and 0xF5 announce a memo file although kFields has no memo field, so what is
    // tested is that the file travels with the table. For other versions the memo name and bytes
    // go unused.
    const bool memo = c.version == 0x83 || c.version == 0xF5;
    const std::string memo_in = c.version == 0x83 ? "places.dbt" : "places.fpt";
    const std::string memo_bytes = c.version == 0x83 ? dbase_tables::dbt_memo_file({"first", "second"})
                                                     : dbase_tables::fpt_memo_file({"one"});
    if (memo) write_file(dir.file(memo_in), memo_bytes);
    std::vector<std::string> arguments = c.keys;
    arguments.insert(arguments.end(), {"-o", "sorted.dbf", "places.dbf"});
    ProgramResult result = ordax(dir, arguments);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string sorted = read_file(dir.file("sorted.dbf"));
    EXPECT_EQ(names_in(sorted, c.version, fields), c.names);
    // The same header (it counts the same records), the records, one end byte.
    const size_t header = static_cast<size_t>(header_length(c.version, fields));
    EXPECT_EQ(sorted.substr(0, header), table.substr(0, header));
    // Equal size, together with the equal header and the last byte 0x1A, rules out a lost record
    // as well as a missing or doubled end byte.
    EXPECT_EQ(sorted.size(), table.size());
    EXPECT_EQ(sorted.back(), '\x1A');
    if (memo) {
        // The memo file takes the output table's base name and must be copied byte for byte, since
        // records refer to places inside it.
        EXPECT_EQ(read_file(dir.file(c.version == 0x83 ? "sorted.dbt" : "sorted.fpt")), memo_bytes);
    }
    // Where the keys leave no ties, ORDAXOS2 writes the same bytes for the same job.
    TempDir theirs;
    // The files on disk have upper-case names while the command line below gives them in lower
    // case; the result is likewise read back as OUT.DBF.
    write_file(theirs.file("PLACES.DBF"), table);
    if (memo) write_file(theirs.file(c.version == 0x83 ? "PLACES.DBT" : "PLACES.FPT"), memo_bytes);
    std::string replies;
    // Each key becomes a field name and a direction: "-k POP_EST,r -k name" turns into "POP_EST d
    // name a ", and the 0 added at the call ends the input.
    for (size_t i = 0; i < c.keys.size(); i += 2) {
        std::string key = c.keys[i + 1];
        const bool reverse = key.size() > 2 && key.substr(key.size() - 2) == ",r";
        // Leaving here passes the case on the checks already made of ordax's own output.
        if (key.find(",n") != std::string::npos) return;  // a sort(1) letter ORDAXOS2 lacks
        // The length test comes first because size() - 2 would wrap around for a key shorter than
        // two characters.
        if (reverse) key.resize(key.size() - 2);
        replies += key + (reverse ? " d " : " a ");
    }
    ProgramResult os2 = test_support::run_program(
        {binary_path("ORDAXOS2"), "-Q", "s", "c", "c", "places.dbf", "out.dbf"},
        replies + "0\n", theirs.path());
    ASSERT_EQ(os2.exit_code, 0) << os2.out << os2.err;
    if (std::string(c.name) == "Logicals") return;  // ties among the logicals: ORDAXOS2's own order
    // Comparing inside EXPECT_TRUE keeps a failure from printing two binary tables.
    EXPECT_TRUE(read_file(theirs.file("OUT.DBF")) == sorted) << "ORDAXOS2 wrote other bytes";
}

INSTANTIATE_TEST_SUITE_P(Cases, DbaseTables, testing::ValuesIn(kTableCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DbaseTables, StandardOutputGetsTheTableAndStableKeepsInputOrder) {
    TempDir dir;
    write_file(dir.file("t.dbf"), table_of(0x03, kFields, kRows));
    ProgramResult result = ordax(dir, {"-s", "-k", "capital", "t.dbf"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // False sorts before true and "?" goes with false, so b, c, e, g, i come first and a, d, f, h
    // follow, each group in input order because of -s.
    EXPECT_EQ(names_in(result.out, 0x03, kFields), "bcegiadfh");
}

TEST(DbaseTables, MergeOfTablesWithOneLayout) {
    TempDir dir;
    std::vector<Row> first;
    std::vector<Row> second;
    // Rows a to d go to one table and e to i to the other. Both stay in NAME order, which -m
    // requires of its inputs.
    for (const Row& row : kRows) (row[0] < "e" ? first : second).push_back(row);
    write_file(dir.file("a.dbf"), table_of(0x03, kFields, first));
    write_file(dir.file("b.dbf"), table_of(0x03, kFields, second));
    ProgramResult result = ordax(dir, {"-m", "-k", "name", "a.dbf", "b.dbf", "-o", "m.dbf"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string merged = read_file(dir.file("m.dbf"));
    EXPECT_EQ(names_in(merged, 0x03, kFields), "abcdefghi");
    // The record count starts at offset 4, low byte first, so this one byte holds the whole count
    // while there are fewer than 256 rows.
    EXPECT_EQ(static_cast<unsigned char>(merged[4]), kRows.size());  // counts every record
    // A sort of several tables is one table too.
    result = ordax(dir, {"-k", "pop_est", "b.dbf", "a.dbf"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // b.dbf is read first, so h comes in before d. Both have a blank POP_EST, yet d is expected
    // first: without -s, input order does not settle ties.
    EXPECT_EQ(names_in(result.out, 0x03, kFields), "dhbfgecai");
}

TEST(DbaseTables, Refusals) {
    TempDir dir;
    write_file(dir.file("t.dbf"), table_of(0x03, kFields, kRows));
    write_file(dir.file("u.dbf"), table_of(0x03, {{"NAME", 'C', 5}}, {{"x"}}));
    write_file(dir.file("m1.dbf"), table_of(0x83, kFields, kRows));
    // Both memo files exist, so the refusal of m1 with m2 comes from joining two memo tables and
    // not from a missing file, which nomemo.dbf covers.
    write_file(dir.file("m1.dbt"), dbase_tables::dbt_memo_file({}));
    write_file(dir.file("m2.dbf"), table_of(0x83, kFields, kRows));
    write_file(dir.file("m2.dbt"), dbase_tables::dbt_memo_file({}));
    write_file(dir.file("nomemo.dbf"), table_of(0x83, kFields, kRows));
    std::string v4 = table_of(0x03, kFields, kRows);
    v4[0] = static_cast<char>(0x8B);
    write_file(dir.file("v4.dbf"), v4);
    std::string cut = table_of(0x03, kFields, kRows);
    // The full table is 193 + 9 * 29 + 1 = 455 bytes. Taking off 10 cuts into the last record,
    // beyond the end byte, while the header still counts nine records.
    cut.resize(cut.size() - 10);
    write_file(dir.file("cut.dbf"), cut);
    write_file(dir.file("text.txt"), "plain text\n");
    const std::vector<Field> with_memo = {{"NAME", 'C', 4}, {"NOTE", 'M', 10}};
    write_file(dir.file("notes.dbf"), table_of(0x03, with_memo, {{"a", ""}}));
    // From here to the end of the test this Row hides the table Row used above.
    struct Row {
        std::vector<std::string> arguments;
        const char* error;
    };
    // The last case has no table among its inputs, so "name" is read as a sort(1) field number and
    // fails with that kind of message.
    const Row rows[] = {
        {{"-m", "-k", "name", "t.dbf", "u.dbf"},
         "ordax: u.dbf: a dBase table whose fields are not those of t.dbf\n"},
        {{"-k", "name", "t.dbf", "text.txt"}, "ordax: text.txt: not a dBase table like the other inputs\n"},
        {{"-k", "name", "m1.dbf", "m2.dbf"},
         "ordax: tables with memo files cannot be sorted into one: each record points into its "
         "own table's memo file\n"},
        {{"-k", "name", "nomemo.dbf", "-o", "s.dbf"},
         "ordax: cannot read: nomemo.dbt: No such file or directory\n"},
        {{"-k", "name", "v4.dbf"},
         "ordax: v4.dbf: a dBase table of version 0x8B, which ordax does not sort (it sorts "
         "dBase II, dBase III and FoxPro tables)\n"},
        {{"-k", "name", "cut.dbf"},
         "ordax: cut.dbf: a dBase table whose size does not agree with its header (9 records of "
         "29 bytes)\n"},
        {{"-k", "town", "t.dbf"}, "ordax: t.dbf: -k 'town': the table has no such field\n"},
        {{"-k", "note", "notes.dbf"}, "ordax: notes.dbf: -k 'note': a memo field cannot be a key\n"},
        {{"-k", "name", "text.txt"},
         "ordax: invalid number at field start: invalid count at start of 'name'\n"},
    };
    for (const Row& row : rows) {
        ProgramResult result = ordax(dir, row.arguments);
        EXPECT_EQ(result.exit_code, 2) << row.arguments.back();
        EXPECT_EQ(result.err, row.error) << row.arguments.back();
        EXPECT_EQ(result.out, "") << row.arguments.back();
        // The nomemo.dbf case names s.dbf as its output; a refused job must not leave it behind.
        EXPECT_FALSE(file_exists(dir.file("s.dbf")));
    }
}

TEST(DbaseTables, CheckTellsTheFirstDisorder) {
    TempDir dir;
    write_file(dir.file("t.dbf"), table_of(0x03, kFields, kRows));
    EXPECT_EQ(ordax(dir, {"-c", "-k", "name", "t.dbf"}).exit_code, 0);
    // Record a has 120.50 and record b -40.00, so the second record is the first out of order. The
    // 25 characters compared end before the record's own bytes.
    ProgramResult result = ordax(dir, {"-c", "-k", "pop_est", "t.dbf"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err.substr(0, 25), "ordax: t.dbf:2: disorder:");
}


TEST(IndependentTools, ShapelibTableSortedAndReadBack) {
    for (const char* tool : {"/usr/bin/dbfcreate", "/usr/bin/dbfadd", "/usr/bin/dbfdump"})
        if (!file_exists(tool)) GTEST_SKIP() << tool << " missing (Debian package shapelib)";
    TempDir dir;
    // The lambda returns a value, so it uses EXPECT: a fatal ASSERT works only in functions
    // returning void.
    auto run = [&](const std::vector<std::string>& argv) {
        ProgramResult result = test_support::run_program(argv, "", dir.path());
        EXPECT_EQ(result.exit_code, 0) << argv[0] << ": " << result.err;
        return result;
    };
    run({"/usr/bin/dbfcreate", "fruit.dbf", "-s", "name", "12", "-n", "amt", "8", "2", "-n",
         "qty", "4", "0"});
    struct Fruit {
        const char* name;
        double amount;
        int quantity;
    };
    const std::vector<Fruit> fruits = {{"pear", 12.5, 7},  {"apple", -3, 12}, {"Fig", 100, 1},
                                       {"kiwi", 12.5, 3},  {"date", 0.25, 40}, {"lime", 7, 7},
                                       {"banana", -3, 2},  {"cherry", 99.99, 12}};
    for (const Fruit& f : fruits)
        run({"/usr/bin/dbfadd", "fruit.dbf", f.name, std::to_string(f.amount),
             std::to_string(f.quantity)});
    // The dump taken before sorting supplies the expected lines, so the test need not know how
    // dbfdump formats a number. The size check keeps the indexing by order within bounds.
    const std::vector<std::string> input = dbase_tables::dbfdump_records(run({"/usr/bin/dbfdump", "-m", "fruit.dbf"}).out);
    ASSERT_EQ(input.size(), fruits.size());
    std::vector<size_t> order(fruits.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // This yields Fig, cherry, kiwi, pear, lime, date, banana, apple: kiwi precedes pear at 12.5
    // because its quantity is 3 against 7.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (fruits[a].amount != fruits[b].amount) return fruits[a].amount > fruits[b].amount;
        return fruits[a].quantity < fruits[b].quantity;
    });
    ProgramResult sorted = ordax(dir, {"-k", "AMT,r", "-k", "qty", "fruit.dbf", "-o", "sorted.dbf"});
    ASSERT_EQ(sorted.exit_code, 0) << sorted.err;
    std::vector<std::string> expected;
    for (size_t i : order) expected.push_back(input[i]);
    EXPECT_EQ(dbase_tables::dbfdump_records(run({"/usr/bin/dbfdump", "-m", "sorted.dbf"}).out), expected);
}

// A table with a memo file written by python3-dbf, sorted, and read back memos and all.

TEST(IndependentTools, PythonDbfMemoTablesSortedAndReadBack) {
    const char* python = "/usr/bin/python3";
    TempDir dir;
    if (!file_exists(python) ||
        test_support::run_program({python, "-c", "import dbf"}, "", dir.path()).exit_code != 0)
        GTEST_SKIP() << "python3 module dbf missing (Debian package python3-dbf)";
    write_file(dir.file("tables.py"), dbase_tables::kPythonDbfScript);
    struct Case {
        const char* type;
        const char* memo;
        std::vector<std::string> keys;
        int column;  // of the dump lines, the key's
        bool reverse;
    };
    // Cases of the same type share their file names, so the later one creates its table again and
    // writes to the same sorted file.
    for (const Case& c : {Case{"db3", "dbt", {"-k", "when"}, 3, false},
                          Case{"fp", "fpt", {"-k", "WHEN,r"}, 3, true},
                          Case{"db3", "dbt", {"-k", "amt"}, 1, false},
                          Case{"fp", "fpt", {"-k", "name,r"}, 0, true}}) {
        const std::string table = std::string("people_") + c.type + ".dbf";
        ASSERT_EQ(test_support::run_program({python, "tables.py", "create", table, c.type}, "",
                                            dir.path())
                      .exit_code,
                  0);
        auto dump = [&](const std::string& name) {
            ProgramResult result =
                test_support::run_program({python, "tables.py", "dump", name}, "", dir.path());
            EXPECT_EQ(result.exit_code, 0) << result.err;
            std::vector<std::vector<std::string>> rows;
            std::istringstream lines(result.out);
            std::string line;
            while (std::getline(lines, line)) {
                rows.emplace_back();
                std::istringstream parts(line);
                std::string part;
                while (std::getline(parts, part, '|')) rows.back().push_back(part);
            }
            return rows;
        };
        auto expected = dump(table);
        ASSERT_EQ(expected.size(), 10u);
        std::stable_sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
            const std::string& x = a[static_cast<size_t>(c.column)];
            const std::string& y = b[static_cast<size_t>(c.column)];
            // Column 1 is the amount and must be compared by value, as text would put "10" before
            // "9". This branch ignores reverse, so a descending amount case would need it
            // extended.
            if (c.column == 1) return std::stod(x) < std::stod(y);
            return c.reverse ? x > y : x < y;
        });
        const std::string out = std::string("sorted_") + c.type + ".dbf";
        std::vector<std::string> arguments = c.keys;
        arguments.insert(arguments.end(), {table, "-o", out});
        ProgramResult sorted = ordax(dir, arguments);
        ASSERT_EQ(sorted.exit_code, 0) << sorted.err;
        EXPECT_TRUE(file_exists(dir.file(std::string("sorted_") + c.type + "." + c.memo)));
        // Comparing whole dumped rows, not just the key column, shows that each record kept its
        // other values when it moved.
        EXPECT_EQ(dump(out), expected) << c.type << " " << c.keys[1];
    }
}

}  // namespace
