// Locating the fields of delimited records and normalising numeric fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console_reporter.h"
#include "records/delimited_fields.h"

namespace {

// Field numbers count from 0. The expected text is compared only when present is true.
struct LocateCase {
    const char* record;
    int field_number;
    bool present;
    std::string field;
};
// Test lists and CTest logs show a row by what it asks.
void PrintTo(const LocateCase& row, std::ostream* out) {
    *out << "field " << row.field_number << " of " << testing::PrintToString(row.record);
}

class LocateTable : public testing::TestWithParam<LocateCase> {};

TEST_P(LocateTable, FindsTheFieldOrWarnsOnce) {
    const LocateCase& c = GetParam();
    // A copy of exactly the record and its NUL, so that the bounds checked below are those of the
    // record.
    std::vector<char> record(c.record, c.record + std::string(c.record).size() + 1);
    // A value no call should leave behind: an absent field must set the length to 0.
    int length = -1;
    // Each case's warnings are its own: a job's warnings, given once per record, start afresh.
    FieldWarnings warnings(console_reporter());
    testing::internal::CaptureStdout();
    const char* field = locate_delimited_field(record.data(), c.field_number, &length, warnings);
    // The second call must find the same field but print nothing more. The printed text is
    // compared whole, so a repeated warning would fail the test.
    EXPECT_EQ(locate_delimited_field(record.data(), c.field_number, &length, warnings), field);
    std::string printed = testing::internal::GetCapturedStdout();
    if (c.present) {
        ASSERT_NE(field, nullptr) << c.record << " field " << c.field_number;
        EXPECT_EQ(std::string(field, static_cast<size_t>(length)), c.field);
        EXPECT_GE(field, record.data());
        // The last element is the NUL, so a field may end there but not beyond it.
        EXPECT_LE(field + length, record.data() + record.size() - 1);
        EXPECT_EQ(printed, "");
    } else {
        EXPECT_EQ(field, nullptr) << c.record << " field " << c.field_number;
        EXPECT_EQ(length, 0);
        EXPECT_EQ(printed, "Warning field " + std::to_string(c.field_number) +
                               " not present in the following record:\n" + c.record + "\n");
    }
}

// A record that is empty or ends in a separator gives an empty field for any higher number, so
// field 7 of \"a,\" is present while field 2 of \"a,b\" is not. Both quote characters open a
// field. Text between a closing quote and the next separator is skipped: 'q'junk gives q. An
// unclosed quote takes the rest of the record, so no field follows it.
INSTANTIATE_TEST_SUITE_P(
    Fields, LocateTable,
    testing::Values(LocateCase{"a,b,c", 0, true, "a"}, LocateCase{"a,b,c", 1, true, "b"},
                    LocateCase{"a,b,c", 2, true, "c"}, LocateCase{"a,b,c", 3, false, ""},
                    LocateCase{"a,b", 2, false, ""}, LocateCase{"a,", 1, true, ""},
                    LocateCase{"a,", 2, true, ""}, LocateCase{"a,", 7, true, ""},
                    LocateCase{"", 0, true, ""}, LocateCase{"", 5, true, ""},
                    LocateCase{",,x", 1, true, ""}, LocateCase{",,x", 2, true, "x"},
                    LocateCase{"'x,y',5", 0, true, "x,y"}, LocateCase{"'x,y',5", 1, true, "5"},
                    LocateCase{"\"a,b\",\"c\"", 1, true, "c"},
                    LocateCase{"\"it's\",2", 0, true, "it's"},
                    LocateCase{"'open,field", 0, true, "open,field"},
                    LocateCase{"'open,field", 1, false, ""},
                    LocateCase{"'q'junk,next", 0, true, "q"},
                    LocateCase{"'q'junk,next", 1, true, "next"},
                    LocateCase{"a,'b", 1, true, "b"}, LocateCase{"ab\"c,d", 0, true, "ab\"c"}));

// The normalised text is the full 16 characters. A field that is too long both warns and loses its
// digits.
struct NormaliseCase {
    std::string field;
    std::string normalised;
    bool warns;
};
// Test lists and CTest logs show a row by its field.
void PrintTo(const NormaliseCase& row, std::ostream* out) { *out << testing::PrintToString(row.field); }

class NormaliseTable : public testing::TestWithParam<NormaliseCase> {};

TEST_P(NormaliseTable, RightAlignsSixteenCharacters) {
    const NormaliseCase& c = GetParam();
    // The prefix makes the field number 1 and starts it at offset 2, so the warning has to show
    // the whole record and not just the field.
    std::string record = "k," + c.field;
    std::string before = record;
    // One extra byte past the size the function may use holds a mark, which shows whether anything
    // was written beyond the buffer.
    char buffer[kNumericBufferSize + 1];
    buffer[kNumericBufferSize] = '#';
    int length = static_cast<int>(c.field.size());
    testing::internal::CaptureStdout();
    FieldWarnings warnings(console_reporter());
    // The length goes in as the size of the field and comes back as the width of the result: 3
    // becomes 16 for -12.
    char* result =
        normalise_numeric_field(record.c_str(), buffer, record.c_str() + 2, &length, 1, warnings);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, buffer);
    EXPECT_EQ(std::string(buffer), c.normalised) << "field '" << c.field << "'";
    EXPECT_EQ(buffer[kNumericBufferSize], '#');
    EXPECT_EQ(length, kNumericFieldWidth);
    // The result is built in the buffer, and the record must keep its bytes.
    EXPECT_EQ(record, before);
    EXPECT_EQ(printed, c.warns ? "Field number 1 too long for numeric compare in string:\n" + record + "\n"
                               : std::string());
}

// A minus sign moves to the front and zeros fill the gap: -12 becomes the sign, 13 zeros and 12.
// Leading blanks and a plus sign are dropped, but a trailing blank counts as a character, so \"9
// \" gets 14 zeros. Sixteen characters just fit, sign included. With 17 the digits all become
// zeros and a minus sign stays. An empty field gives zeros without a warning.
INSTANTIATE_TEST_SUITE_P(
    Fields, NormaliseTable,
    testing::Values(NormaliseCase{"-12", "-000000000000012", false},
                    NormaliseCase{"3.5", "00000000000003.5", false},
                    NormaliseCase{"1234567890123456", "1234567890123456", false},
                    NormaliseCase{"-123456789012345", "-123456789012345", false},
                    NormaliseCase{"12345678901234567", "0000000000000000", true},
                    NormaliseCase{"-1234567890123456", "-000000000000000", true},
                    NormaliseCase{"", "0000000000000000", false},
                    NormaliseCase{"  42", "0000000000000042", false},
                    NormaliseCase{"+42", "0000000000000042", false},
                    NormaliseCase{" -7", "-000000000000007", false},
                    NormaliseCase{"9 ", std::string(14, '0') + "9 ", false}));

}  // namespace
