// Whole dBase jobs of ORDAXOS2: tables of every version sorted by field name, in memory and
// through a final merge pass, checked record by record; memo files copied beside the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/dbase/dbase_tables.h"
#include "tests/support/test_support.h"

using dbase_tables::Field;
using dbase_tables::Row;
using test_support::ProgramResult;
using test_support::TempDir;

namespace {

// Runs ORDAXOS2 in dir with flags, the replies typed on one line.
ProgramResult run_ordax(const TempDir& dir, const std::vector<std::string>& flags,
                        const std::string& replies) {
    std::vector<std::string> argv = {test_support::binary_path("ORDAXOS2")};
    argv.insert(argv.end(), flags.begin(), flags.end());
    return test_support::run_program(argv, replies + "\n", dir.path());
}

// One sort key as the user names it, and how the test orders by it.
struct Key {
    std::string field;  // field name typed at the position question
    bool descending;
};

bool is_true(char c) { return std::string("YyTt1").find(c) != std::string::npos; }

// Numeric fields by value: an empty field ahead of every number, equal values by their text.
int number_order(const std::string& x, const std::string& y) {
    bool x_empty = x.find_first_not_of(' ') == std::string::npos;
    bool y_empty = y.find_first_not_of(' ') == std::string::npos;
    if (x_empty || y_empty) return int(y_empty) - int(x_empty);
    double a = std::strtod(x.c_str(), nullptr);
    double b = std::strtod(y.c_str(), nullptr);
    if (a != b) return a < b ? -1 : 1;
    return x < y ? -1 : x > y ? 1 : 0;
}

// The order ORDAXOS2 must produce: dates compare as text, numbers by value, logicals true
// above false; the keys from the first on.
bool goes_first(const std::vector<Field>& fields, const std::vector<Key>& keys,
                const std::string& a, const std::string& b) {
    for (const Key& key : keys) {
        int index = -1;
        for (size_t i = 0; i < fields.size(); ++i)
            if (fields[i].name == key.field) index = static_cast<int>(i);
        std::string x = dbase_tables::field_value(fields, a, index);
        std::string y = dbase_tables::field_value(fields, b, index);
        int order;
        char type = fields[static_cast<size_t>(index)].type;
        if (type == 'L')
            order = int(is_true(x[0])) - int(is_true(y[0]));
        else if (type == 'N' || type == 'F')
            order = number_order(x, y);
        else
            order = x < y ? -1 : x > y ? 1 : 0;
        if (order != 0) return key.descending ? order > 0 : order < 0;
    }
    return false;
}

std::string replies_for(const std::string& table, const std::vector<Key>& keys) {
    std::string replies = "s c c " + table + " out.dbf";
    for (const Key& key : keys) replies += " " + key.field + (key.descending ? " d" : " a");
    return replies + " 0";
}

// Rows whose key fields repeat values, so ties and several keys matter.
// memo_base is the memo block of the first row's text (each text takes one block).
std::vector<Row> sample_rows(int count, bool with_dates, bool with_memo, int memo_base = 1) {
    const char* names[] = {"smith", "jones", "brown", "Adams", "zeta", "o'neil", "lee", "ng"};
    const char* amounts[] = {"12.50", "-3", "100", "7.25", "0", "-20.5", "99.99", "3"};
    const char* flags = "TFYN?tf ";
    std::vector<Row> rows;
    for (int i = 0; i < count; ++i) {
        Row row;
        row.push_back(std::string(names[(i * 5) % 8]) + std::to_string(i % 3));
        row.push_back(amounts[(i * 3) % 8]);
        row.push_back(std::string(1, flags[(i * 7) % 8]));
        if (with_dates) {
            char date[9];
            std::snprintf(date, sizeof date, "%04d%02d%02d", 1990 + (i * 11) % 30, 1 + i % 12,
                          1 + (i * 13) % 28);
            row.push_back(date);
        }
        if (with_memo) row.push_back(i % 4 == 3 ? "" : std::to_string(memo_base + i));
        row.push_back(std::to_string(i));  // the row's own number: tells duplicates apart
        rows.push_back(row);
    }
    return rows;
}

std::vector<Field> sample_fields(bool with_dates, bool with_memo) {
    std::vector<Field> fields = {{"NAME", 'C', 12}, {"AMT", 'N', 8}, {"PAID", 'L', 1}};
    if (with_dates) fields.push_back({"WHEN", 'D', 8});
    if (with_memo) fields.push_back({"NOTE", 'M', 10});
    fields.push_back({"SERIAL", 'N', 6});
    return fields;
}

struct Version {
    uint8_t byte;
    const char* memo_extension;  // nullptr: no memo file
};

const Version kVersions[] = {{0x02, nullptr}, {0x03, nullptr}, {0x83, "DBT"}, {0xF5, "FPT"}};

std::string version_name(uint8_t version) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", version);
    return text;
}

// Sorts a table of each version on keys and checks the output table record by record.
// through_merge: the table is too large for the memory allowed, so a merge must have run;
// otherwise it is sorted in memory and written straight to the output.
void sort_and_check(const Version& version, const std::vector<Key>& keys, int rows_count,
                    const std::vector<std::string>& flags, bool through_merge) {
    bool dbase2 = version.byte == 0x02;
    bool memo = version.memo_extension != nullptr;
    std::vector<Field> fields = sample_fields(!dbase2, memo);
    // Memo texts follow the 512-byte header: blocks of 512 bytes (.DBT) or 64 bytes (.FPT).
    std::vector<Row> rows = sample_rows(rows_count, !dbase2, memo, version.byte == 0xF5 ? 8 : 1);
    std::string table = dbase2 ? dbase_tables::dbase2_table(fields, rows)
                               : dbase_tables::dbase3_table(version.byte, fields, rows);
    std::string header = dbase2 ? table.substr(0, 521)
                                : dbase_tables::dbase3_header(version.byte, fields,
                                                              static_cast<uint32_t>(rows.size()));
    TempDir dir;
    test_support::write_file(dir.file("SALES.DBF"), table);
    std::string memo_bytes;
    if (memo) {
        std::vector<std::string> texts;
        for (const Row& row : rows) texts.push_back("memo of " + row.back());
        memo_bytes = version.byte == 0x83 ? dbase_tables::dbt_memo_file(texts)
                                          : dbase_tables::fpt_memo_file(texts);
        test_support::write_file(dir.file(std::string("SALES.") + version.memo_extension),
                                 memo_bytes);
    }

    ProgramResult result = run_ordax(dir, flags, replies_for("sales.dbf", keys));
    std::string what = version_name(version.byte) + " keyed on " + keys[0].field;
    ASSERT_EQ(result.exit_code, 0) << what << "\n" << result.out << result.err;
    EXPECT_EQ(result.out.find("Pass 1.") != std::string::npos, through_merge) << what;

    std::string output = test_support::read_file(dir.file("OUT.DBF"));
    ASSERT_EQ(output.size(), table.size() + (table.back() == '\x1A' ? 0 : 1)) << what;
    EXPECT_EQ(output.substr(0, header.size()), header) << what;
    EXPECT_EQ(output.back(), '\x1A') << what;
    int record_length = dbase_tables::record_length(fields);
    std::vector<std::string> expected = dbase_tables::split_records(
        table, static_cast<int>(header.size()), record_length);
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const std::string& a, const std::string& b) {
                         return goes_first(fields, keys, a, b);
                     });
    std::vector<std::string> got =
        dbase_tables::split_records(output, static_cast<int>(header.size()), record_length);
    ASSERT_EQ(got.size(), expected.size()) << what;
    // Records equal on every key may come in any order; all of them must be there, in order
    // of the keys.
    std::vector<std::string> got_sorted = got, expected_sorted = expected;
    std::sort(got_sorted.begin(), got_sorted.end());
    std::sort(expected_sorted.begin(), expected_sorted.end());
    EXPECT_EQ(got_sorted, expected_sorted) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_FALSE(i > 0 && goes_first(fields, keys, got[i], got[i - 1]))
            << what << ": record " << i + 1 << " out of order";
        EXPECT_FALSE(goes_first(fields, keys, got[i], expected[i]) ||
                     goes_first(fields, keys, expected[i], got[i]))
            << what << ": record " << i + 1 << " has other keys than expected";
    }

    if (memo) {
        std::string copied = test_support::read_file(dir.file(std::string("OUT.") +
                                                              version.memo_extension));
        EXPECT_EQ(copied, memo_bytes + '\x1A') << what;
        EXPECT_NE(result.out.find(std::string("Now copying C:SALES.") + version.memo_extension +
                                  " ===> C:OUT." + version.memo_extension),
                  std::string::npos)
            << what << "\n" << result.out;
    } else {
        EXPECT_FALSE(test_support::file_exists(dir.file("OUT.DBT")));
        EXPECT_FALSE(test_support::file_exists(dir.file("OUT.FPT")));
        EXPECT_EQ(result.out.find("Now copying"), std::string::npos) << what;
    }
    EXPECT_FALSE(test_support::file_exists(dir.file("SORTPARM.DAT"))) << what;
    EXPECT_FALSE(test_support::file_exists(dir.file("db3parm.dat"))) << what;
}

const std::vector<std::vector<Key>> kKeySets = {
    {{"NAME", false}},
    {{"AMT", true}, {"SERIAL", false}},
    {{"PAID", true}, {"NAME", false}, {"SERIAL", true}},
};

TEST(DbaseJob, SortsSmallTablesOfEveryVersion) {
    for (const Version& version : kVersions) {
        for (const std::vector<Key>& keys : kKeySets)
            sort_and_check(version, keys, 60, {"-Q"}, false);
        if (version.byte != 0x02) sort_and_check(version, {{"WHEN", false}}, 60, {"-Q"}, false);
    }
}

// A table larger than the memory allowed goes through work files, and the final merge pass
// writes the header and the end-of-file byte.
TEST(DbaseJob, SortsEveryVersionThroughAFinalMergePass) {
    for (const Version& version : kVersions) {
        sort_and_check(version, {{"NAME", false}, {"SERIAL", false}}, 6000, {"-Q", "-U200"},
                       true);
        if (version.byte != 0x02)
            sort_and_check(version, {{"WHEN", true}, {"SERIAL", false}}, 6000, {"-Q", "-U200"},
                           true);
    }
}

// Tables as today's tools write them: lower-case field names, numbers with a sign and
// decimals, and blank numeric fields for missing values. A numeric field sorts by value, a
// blank one ahead of every number; names are found in any case.
TEST(DbaseJob, NumericFieldsSortByValueAndNamesInAnyCase) {
    const std::vector<Field> fields = {{"name", 'C', 4}, {"pop_est", 'N', 9}, {"rate", 'F', 6}};
    const std::vector<Row> rows = {
        {"a", "120.50", "1.5"}, {"b", "-40.00", "-0.5"}, {"c", "99.99", ""},
        {"d", "", "12"},        {"e", "7.00", "0.75"},   {"f", "-3.25", "-10"},
        {"g", "0.00", "2"},     {"h", "", ""},           {"i", "1000.00", "1.5"},
    };
    struct Case {
        uint8_t version;
        std::string keys;   // replies naming the keys
        std::string names;  // the name field of the records in the order expected
    };
    const Case cases[] = {
        {0x03, "pop_est a name a", "dhbfgecai"},
        {0x03, "POP_EST d name a", "iacegfbdh"},
        {0x03, "Rate a NAME d", "hcfbeiagd"},
        {0x83, "rate d pop_est d", "dgiaebfch"},
        {0x02, "pop_est a name a", "dhbfgecai"},
    };
    for (const Case& c : cases) {
        std::string what = version_name(c.version) + " " + c.keys;
        std::vector<Field> table_fields = fields;
        if (c.version == 0x02) table_fields[2].type = 'N';  // dBase II has no F fields
        std::string table = c.version == 0x02
                                ? dbase_tables::dbase2_table(table_fields, rows)
                                : dbase_tables::dbase3_table(c.version, table_fields, rows);
        int header_length = c.version == 0x02 ? 521 : 32 + 32 * 3 + 1;
        TempDir dir;
        test_support::write_file(dir.file("places.dbf"), table);
        if (c.version == 0x83)
            test_support::write_file(dir.file("places.dbt"), dbase_tables::dbt_memo_file({}));
        ProgramResult result = run_ordax(dir, {"-Q"}, "s c c places.dbf out.dbf " + c.keys + " 0");
        ASSERT_EQ(result.exit_code, 0) << what << "\n" << result.out << result.err;
        EXPECT_EQ(result.out.find("Sorry"), std::string::npos) << what;
        std::vector<std::string> got = dbase_tables::split_records(
            test_support::read_file(dir.file("OUT.DBF")), header_length,
            dbase_tables::record_length(table_fields));
        std::string names;
        for (const std::string& record : got)
            names += dbase_tables::field_value(table_fields, record, 0).substr(0, 1);
        EXPECT_EQ(names, c.names) << what;
    }
}

// A table without records still has its header: the output is the header and the 0x1A byte.
TEST(DbaseJob, EmptyTableGivesAnEmptyTable) {
    for (const Version& version : kVersions) {
        bool dbase2 = version.byte == 0x02;
        std::vector<Field> fields = sample_fields(!dbase2, version.memo_extension != nullptr);
        std::string table = dbase2 ? dbase_tables::dbase2_table(fields, {})
                                   : dbase_tables::dbase3_table(version.byte, fields, {});
        TempDir dir;
        test_support::write_file(dir.file("E.DBF"), table);
        if (version.memo_extension)
            test_support::write_file(dir.file(std::string("E.") + version.memo_extension),
                                     std::string(512, '\0'));
        ProgramResult result = run_ordax(dir, {"-Q"}, replies_for("e.dbf", {{"NAME", false}}));
        EXPECT_EQ(result.exit_code, 0) << version_name(version.byte) << result.err;
        EXPECT_EQ(test_support::read_file(dir.file("OUT.DBF")), table)
            << version_name(version.byte);
    }
}

// The dialog of a dBase III table: the field list, lookups by name, the messages for a memo
// field and a missing name, and the key stored from the header.
TEST(DbaseJob, DialogListsFieldsAndTakesNames) {
    std::vector<Field> fields = {{"NAME", 'C', 20}, {"DATE", 'D', 8}, {"AMT", 'N', 10},
                                 {"NOTE", 'M', 10}};
    std::vector<Row> rows = {{"b", "20000101", "5", ""}, {"a", "19990101", "7", ""}};
    TempDir dir;
    test_support::write_file(dir.file("T.DBF"), dbase_tables::dbase3_table(0x83, fields, rows));
    test_support::write_file(dir.file("T.DBT"), dbase_tables::dbt_memo_file({}));
    ProgramResult result =
        run_ordax(dir, {"-H"}, "s c c t.dbf out.dbf note x nosuch x amt d 0");
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("DELETE IND  C  0001 001 | NAME        C     2  20 | "
                              "DATE        C    22   8\n"
                              "AMT         N    30  10 | NOTE        M    40  10\n"),
              std::string::npos)
        << result.out;
    size_t memo = result.out.find("Sorry, I can't compare memo fields!");
    size_t missing = result.out.find("Sorry, I can't find the field!");
    EXPECT_NE(memo, std::string::npos);
    EXPECT_NE(missing, std::string::npos);
    EXPECT_LT(memo, missing);
    EXPECT_EQ(result.out.find("Enter field length"), std::string::npos);
    EXPECT_EQ(result.out.find("Enter field type"), std::string::npos);
    std::string output = test_support::read_file(dir.file("OUT.DBF"));
    int header_length = 32 + 32 * 4 + 1;
    std::vector<std::string> got = dbase_tables::split_records(output, header_length, 49);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(dbase_tables::field_value(fields, got[0], 2), "         7");
}

// Tables whose headers cannot be trusted end the dialog with status 8 and leave nothing.
TEST(DbaseJob, RefusesDamagedHeaders) {
    std::vector<Field> fields = {{"NAME", 'C', 20}};
    std::string good = dbase_tables::dbase3_table(0x03, fields, {{"x"}});
    std::string too_long = good;
    too_long[8] = static_cast<char>(0x00);
    too_long[9] = static_cast<char>(0x30);  // 12288 bytes
    too_long += std::string(13000, ' ');
    std::string short_word = good;
    short_word[8] = 40;
    std::string wrong_length = dbase_tables::dbase3_table(0x03, fields, {{"x"}});
    wrong_length[10] = 30;
    struct Case {
        std::string bytes;
        std::string message;
    };
    const std::vector<Case> cases = {
        {too_long, "is longer than 9400 bytes.  Sort terminated."},
        {short_word, "does not hold its field descriptors.  Sort terminated."},
        {wrong_length, "Logic error while processing dBase header.  Sort terminated."},
    };
    for (const Case& c : cases) {
        TempDir dir;
        test_support::write_file(dir.file("BAD.DBF"), c.bytes);
        ProgramResult result = run_ordax(dir, {"-Q"}, "s c c bad.dbf out.dbf name a 0\n\n");
        EXPECT_EQ(result.exit_code, 8) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("Please press RETURN"), std::string::npos) << result.err;
        EXPECT_FALSE(test_support::file_exists(dir.file("OUT.DBF")));
        EXPECT_FALSE(test_support::file_exists(dir.file("SORTPARM.DAT")));
    }
}

// A merge stopped before its final pass is resumed with -R: the final pass takes the header
// from db3parm.dat, as the table is not read again.
// The output of a restarted job: the table's header, then the table's records, all of them, in
// the order of keys (records equal on the keys in any order).
void expect_sorted_table(const std::string& output, const std::string& table,
                         const std::vector<Field>& fields, const std::vector<Key>& keys,
                         int header_length) {
    ASSERT_EQ(output.size(), table.size());
    EXPECT_EQ(output.substr(0, static_cast<size_t>(header_length)),
              table.substr(0, static_cast<size_t>(header_length)));
    EXPECT_EQ(output.back(), '\x1A');
    const int record_length = dbase_tables::record_length(fields);
    std::vector<std::string> got = dbase_tables::split_records(output, header_length, record_length);
    std::vector<std::string> expected =
        dbase_tables::split_records(table, header_length, record_length);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 1; i < got.size(); ++i)
        EXPECT_FALSE(goes_first(fields, keys, got[i], got[i - 1])) << "record " << i + 1;
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
}

TEST(DbaseJob, RestartedMergeWritesTheSavedHeader) {
    std::vector<Field> fields = sample_fields(true, false);
    std::vector<Row> rows = sample_rows(6000, true, false);
    std::string table = dbase_tables::dbase3_table(0x03, fields, rows);
    int header_length = 32 + 32 * static_cast<int>(fields.size()) + 1;
    TempDir dir;
    test_support::write_file(dir.file("BIG.DBF"), table);
    // The output's directory is missing, so the final pass cannot create it.
    ProgramResult stopped = run_ordax(dir, {"-Q", "-U200"}, "s c c big.dbf sub/out.dbf name a 0");
    ASSERT_EQ(stopped.exit_code, 4) << stopped.out << stopped.err;
    ASSERT_TRUE(test_support::file_exists(dir.file("SORTPARM.DAT")));
    EXPECT_EQ(test_support::read_file(dir.file("db3parm.dat")),
              table.substr(0, static_cast<size_t>(header_length)));
    // Nothing may come from the table itself on the restart.
    test_support::write_file(dir.file("BIG.DBF"), std::string(table.size(), 'x'));
    std::filesystem::create_directory(dir.file("SUB"));
    ProgramResult resumed = run_ordax(dir, {"-Q", "-R"}, "");
    ASSERT_EQ(resumed.exit_code, 0) << resumed.out << resumed.err;
    expect_sorted_table(test_support::read_file(dir.file("SUB/OUT.DBF")), table, fields,
                        {{"NAME", false}}, header_length);
}

// A table of long records (20 C(250) fields, 5001 bytes) stopped before its final pass
// restarts; a db3parm.dat whose length word was changed is refused before anything is written.
TEST(DbaseJob, TableOfLongRecordsRestartsItsMerge) {
    std::vector<Field> fields;
    for (int i = 1; i <= 20; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "F%02d", i);
        fields.push_back({name, 'C', 250});
    }
    ASSERT_EQ(dbase_tables::record_length(fields), 5001);
    std::vector<Row> rows;
    for (int r = 0; r < 120; ++r) {
        Row row;
        for (int i = 0; i < 20; ++i) row.push_back(std::to_string((r * 37 + i * 11) % 101) + "-" + std::to_string(r));
        rows.push_back(row);
    }
    std::string table = dbase_tables::dbase3_table(0x03, fields, rows);
    const int header_length = 32 + 32 * 20 + 1;
    TempDir dir;
    test_support::write_file(dir.file("LONG.DBF"), table);
    ProgramResult stopped = run_ordax(dir, {"-Q", "-U200"}, "s c c long.dbf sub/out.dbf f01 a 0");
    ASSERT_EQ(stopped.exit_code, 4) << stopped.out << stopped.err;
    ASSERT_NE(stopped.out.find("Pass 1."), std::string::npos) << stopped.out;
    std::filesystem::create_directory(dir.file("SUB"));

    const std::string header = test_support::read_file(dir.file("db3parm.dat"));
    ASSERT_EQ(header, table.substr(0, header_length));
    std::string damaged = header;
    damaged[8] = static_cast<char>(9400 & 0xFF);
    damaged[9] = static_cast<char>(9400 >> 8);
    test_support::write_file(dir.file("db3parm.dat"), damaged);
    ProgramResult refused = run_ordax(dir, {"-Q", "-R"}, "");
    EXPECT_EQ(refused.exit_code, 4);
    EXPECT_NE(refused.err.find("its db3parm.dat does not agree with its dBase header length"), std::string::npos)
        << refused.err;
    EXPECT_FALSE(test_support::file_exists(dir.file("SUB/OUT.DBF")));

    test_support::write_file(dir.file("db3parm.dat"), header);
    ProgramResult resumed = run_ordax(dir, {"-Q", "-R"}, "");
    ASSERT_EQ(resumed.exit_code, 0) << resumed.out << resumed.err;
    expect_sorted_table(test_support::read_file(dir.file("SUB/OUT.DBF")), table, fields,
                        {{"F01", false}}, header_length);
}

}  // namespace
