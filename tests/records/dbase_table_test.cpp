// dBase headers: the layout of tables of each version, and files that only look like tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "records/dbase_table.h"

namespace {

// One column for the table builder. The length is stored in one byte, so it must not exceed 255,
// and the name must fit in the 11 bytes before the type.
struct Field {
    const char* name;
    char type;
    int length;
};

// A dBase III family table: header, records of the fields given, and an end byte if asked.
std::vector<uint8_t> dbase3_table(uint8_t version, const std::vector<Field>& fields,
                                  int records, bool end_byte) {
    // The fixed part, one descriptor of 32 bytes for each field, and the end mark: three fields
    // give 32 + 96 + 1 = 129.
    const int header = 32 + 32 * static_cast<int>(fields.size()) + 1;
    // Starts at 1 because every record opens with a deletion flag ahead of its fields.
    int record = 1;
    for (const Field& f : fields) record += f.length;
    std::vector<uint8_t> bytes(static_cast<size_t>(header), 0);
    bytes[0] = version;
    // Only the low byte of the count is written, so a table may have at most 255 records.
    bytes[4] = static_cast<uint8_t>(records);
    // Header and record lengths are stored low byte first: 129 becomes 0x81, 0x00.
    bytes[8] = static_cast<uint8_t>(header);
    bytes[9] = static_cast<uint8_t>(header >> 8);
    bytes[10] = static_cast<uint8_t>(record);
    bytes[11] = static_cast<uint8_t>(record >> 8);
    for (size_t i = 0; i < fields.size(); ++i) {
        // The vector was filled with zeros, so a short name is already padded and the bytes not
        // set here stay zero.
        uint8_t* d = bytes.data() + 32 + 32 * i;
        std::memcpy(d, fields[i].name, std::strlen(fields[i].name));
        d[11] = static_cast<uint8_t>(fields[i].type);
        d[16] = static_cast<uint8_t>(fields[i].length);
    }
    bytes[static_cast<size_t>(header) - 1] = 0x0D;
    // Blanks also fill the first byte of each record, which marks it as not deleted.
    bytes.insert(bytes.end(), static_cast<size_t>(records * record), ' ');
    if (end_byte) bytes.push_back(0x1A);
    return bytes;
}

// The whole table is in memory, so its size is passed for both lengths. A test makes the file
// disagree with its header by changing the bytes before this call.
DbaseHeaderKind judge(const std::vector<uint8_t>& bytes, DbaseTable& table) {
    return read_dbase_table(bytes.data(), bytes.size(), static_cast<int64_t>(bytes.size()), table);
}

// The widths add up to 38, and the deletion flag makes the record 39 bytes. The fields start at 1,
// 21 and 29.
const std::vector<Field> kFields = {{"NAME", 'C', 20}, {"DATE", 'D', 8}, {"AMT", 'N', 10}};

TEST(DbaseTable, ReadsTheFieldsOfADbase3Table) {
    DbaseTable table;
    ASSERT_EQ(judge(dbase3_table(0x03, kFields, 3, true), table), DbaseHeaderKind::kTable);
    EXPECT_EQ(table.header_length, 32 + 3 * 32 + 1);
    EXPECT_EQ(table.record_length, 39);
    EXPECT_EQ(table.record_count, 3);
    ASSERT_EQ(table.fields.size(), 3u);
    // Names match whatever their case, but only as a whole: DAT must not find DATE.
    const DbaseField* amt = find_dbase_field(table, "amt");
    ASSERT_NE(amt, nullptr);
    EXPECT_EQ(amt->start, 29);  // position 30 counted from 1
    EXPECT_EQ(amt->length, 10);
    EXPECT_EQ(amt->type, 'N');
    EXPECT_EQ(find_dbase_field(table, "Date")->type, 'D');
    EXPECT_EQ(find_dbase_field(table, "DAT"), nullptr);
}

// With two records the file has 129 + 78 = 207 bytes, or 208 with the end byte, and both sizes
// must be accepted.
TEST(DbaseTable, EveryVersionWithOrWithoutTheEndByte) {
    for (uint8_t version : {0x03, 0x83, 0xF5})
        for (bool end_byte : {true, false}) {
            DbaseTable table;
            EXPECT_EQ(judge(dbase3_table(version, kFields, 2, end_byte), table),
                      DbaseHeaderKind::kTable)
                << int{version};
            EXPECT_EQ(table.version, version);
        }
}

// Here descriptors begin at byte 8 and are 16 bytes long, with the type at 11 and the length at
// 12. The header is 521 bytes however few fields it describes.
TEST(DbaseTable, ReadsADbase2Header) {
    std::vector<uint8_t> bytes(521, 0);
    bytes[0] = 2;
    bytes[1] = 2;  // two records
    bytes[6] = 1 + 5 + 1;
    std::memcpy(bytes.data() + 8, "CITY", 4);
    bytes[8 + 11] = 'C';
    bytes[8 + 12] = 5;
    std::memcpy(bytes.data() + 24, "OK", 2);
    bytes[24 + 11] = 'L';
    bytes[24 + 12] = 1;
    // The end mark follows the second descriptor, at 8 + 2 * 16, well before the records at 521.
    bytes[40] = 0x0D;
    // Two records of 7 bytes each: the flag, CITY with 5 and OK with 1.
    bytes.insert(bytes.end(), 14, 'x');
    bytes.push_back(0x1A);
    DbaseTable table;
    ASSERT_EQ(judge(bytes, table), DbaseHeaderKind::kTable);
    EXPECT_EQ(table.header_length, 521);
    ASSERT_EQ(table.fields.size(), 2u);
    EXPECT_EQ(find_dbase_field(table, "ok")->start, 6);
}

// Two refusals are told apart: kNotTable when the header contradicts itself, kOtherTable when it
// is a table's header but the version or the file size is not one that is read.
TEST(DbaseTable, FilesThatOnlyLookLikeTables) {
    DbaseTable table;
    // Text that begins with a version byte.
    const std::string text = "\x03 some text\nmore text that is long enough to hold a header\n"
                             "and then some more lines of it\n";
    EXPECT_EQ(read_dbase_table(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                               static_cast<int64_t>(text.size()), table),
              DbaseHeaderKind::kNotTable);
    // A record length that is not the sum of the fields'.
    std::vector<uint8_t> bytes = dbase3_table(0x03, kFields, 1, true);
    // The flag and fields add up to 39, so 40 breaks the sum.
    bytes[10] = 40;
    EXPECT_EQ(judge(bytes, table), DbaseHeaderKind::kNotTable);
    // No end mark after the descriptors.
    bytes = dbase3_table(0x03, kFields, 1, true);
    bytes[32 + 3 * 32] = 0;
    EXPECT_EQ(judge(bytes, table), DbaseHeaderKind::kNotTable);
    // A sound header whose file holds a record more or less than it counts.
    bytes = dbase3_table(0x03, kFields, 2, false);
    // One more record of 39 blanks, while the header still counts two.
    bytes.insert(bytes.end(), 39, ' ');
    EXPECT_EQ(judge(bytes, table), DbaseHeaderKind::kOtherTable);
    // dBase IV and Visual FoxPro headers.
    EXPECT_EQ(judge(dbase3_table(0x8B, kFields, 1, true), table), DbaseHeaderKind::kOtherTable);
    // The builder lays these out like the tables accepted above, so the version byte alone
    // decides.
    EXPECT_EQ(judge(dbase3_table(0x30, kFields, 1, true), table), DbaseHeaderKind::kOtherTable);
}

TEST(DbaseTable, LayoutsAndMemoNames) {
    DbaseTable a;
    DbaseTable b;
    judge(dbase3_table(0x03, kFields, 1, true), a);
    judge(dbase3_table(0x03, kFields, 5, false), b);
    // The tables differ in record count and end byte, neither of which is part of the layout. One
    // field's width going from 10 to 11 is enough to change it.
    EXPECT_TRUE(same_dbase_layout(a, b));
    judge(dbase3_table(0x03, {{"NAME", 'C', 20}, {"DATE", 'D', 8}, {"AMT", 'N', 11}}, 1, true), b);
    EXPECT_FALSE(same_dbase_layout(a, b));
    // The version picks the extension, and its case follows that of the table's own. A dot in a
    // directory name is no extension, so a.b/table gets one added. A version without a memo file
    // gives an empty name.
    EXPECT_EQ(dbase_memo_name("dir/t.dbf", 0x83), "dir/t.dbt");
    EXPECT_EQ(dbase_memo_name("T.DBF", 0xF5), "T.FPT");
    EXPECT_EQ(dbase_memo_name("a.b/table", 0x83), "a.b/table.DBT");
    EXPECT_EQ(dbase_memo_name("t.dbf", 0x03), "");
}

}  // namespace
