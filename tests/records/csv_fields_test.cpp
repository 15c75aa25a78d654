// CSV records: where a record ends when quoted fields hold line ends, and each field's value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/csv_fields.h"

namespace {

// Counts the fields first, then looks each one up by its index from 0 and decodes it, so
// count_csv_fields and find_csv_field are checked against each other as well as against the
// expected values. The checks are EXPECTs, so a field wrongly reported absent still adds a value
// and the comparison shows the whole list.
std::vector<std::string> values(const CsvFormat& format, const std::string& record) {
    std::vector<std::string> out;
    const int64_t count = count_csv_fields(format, record.data(), record.size());
    for (int64_t i = 0; i < count; ++i) {
        CsvField field = find_csv_field(format, record.data(), record.size(), i);
        EXPECT_TRUE(field.present) << record << " field " << i;
        std::string value;
        append_csv_value(record.data(), record.size(), field, value);
        out.push_back(value);
    }
    // The index just past the last field must be absent, which catches a count that is too small.
    // An empty record has one empty field, so there index 1 is tried.
    EXPECT_FALSE(find_csv_field(format, record.data(), record.size(), count).present) << record;
    return out;
}

// Each byte of quotes is a character that may open a quoted field. The separator stands last so
// that rows using the comma can leave it out.
struct FieldsCase {
    const char* name;
    std::string record;
    std::string quotes;
    std::vector<std::string> expected;
    char separator = ',';
};
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of FieldsCase.
void PrintTo(const FieldsCase& row, std::ostream* out) { *out << row.name; }

// In DoubledQuote each pair inside the quotes gives one quote and the last single quote closes the
// field. A CR at the end of a record is dropped, but one inside quotes is kept. In
// LeadingBlankMakesAPlainField the blank comes first, so the quote is data and the comma splits
// the record.
const FieldsCase kFieldsCases[] = {
    {"Plain", "a,b,c", "\"", {"a", "b", "c"}},
    {"QuotedComma", "\"Smith, J\",42", "\"", {"Smith, J", "42"}},
    {"DoubledQuote", "\"say \"\"hi\"\"\",x", "\"", {"say \"hi\"", "x"}},
    {"EmptyFields", ",,", "\"", {"", "", ""}},
    {"EmptyQuoted", "\"\",a", "\"", {"", "a"}},
    {"EmptyRecord", "", "\"", {""}},
    {"QuotedLineEnds", "\"two\nlines\",\"and\r\ncr\"", "\"", {"two\nlines", "and\r\ncr"}},
    {"FinalCrBelongsToNoField", "a,\"b\"\r", "\"", {"a", "b"}},
    {"FinalCrOfAPlainField", "a,b\r", "\"", {"a", "b"}},
    {"ApostropheIsDataByDefault", "'90s music,x", "\"", {"'90s music", "x"}},
    {"ApostropheQuotesWhenAsked", "'a,b',c", "\"'", {"a,b", "c"}},
    {"EitherQuoteClosesOnlyItself", "'it\"s',\"it's\"", "\"'", {"it\"s", "it's"}},
    {"QuoteInsideAPlainFieldIsData", "ab\"c,d", "\"", {"ab\"c", "d"}},
    {"BytesAfterTheClosingQuoteJoin", "\"ab\"c,d", "\"", {"abc", "d"}},
    {"UnclosedQuoteRunsToTheEnd", "a,\"b,c", "\"", {"a", "b,c"}},
    {"LeadingBlankMakesAPlainField", " \"a,b\"", "\"", {" \"a", "b\""}},
    {"SemicolonSeparator", "a,b;\"c;d\"", "\"", {"a,b", "c;d"}, ';'},
    {"TabSeparator", "1\t\"x\ty\"\t", "\"", {"1", "x\ty", ""}, '\t'},
};

class CsvFields : public testing::TestWithParam<FieldsCase> {};

TEST_P(CsvFields, GiveTheValuesACsvReaderGives) {
    const FieldsCase& c = GetParam();
    CsvFormat format;
    format.quotes = c.quotes;
    format.separator = c.separator;
    EXPECT_EQ(values(format, c.record), c.expected);
}

// Row names become the ends of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Records, CsvFields, testing::ValuesIn(kFieldsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Field 1 is quoted but holds no doubled quote, so its value can be read in place: begin is 3 and
// end is 6, inside the quotes. Field 2 holds a doubled quote, so its bytes in the record differ
// from its value.
TEST(CsvFields, PlainFieldsLieInTheRecord) {
    CsvFormat format;
    const std::string record = "x,\"abc\",\"a\"\"b\"";
    CsvField field = find_csv_field(format, record.data(), record.size(), 1);
    EXPECT_TRUE(field.plain);
    EXPECT_EQ(record.substr(field.begin, field.end - field.begin), "abc");
    field = find_csv_field(format, record.data(), record.size(), 2);
    EXPECT_FALSE(field.plain);
    field = find_next_csv_field(format, record.data(), record.size(), field);
    EXPECT_FALSE(field.present);
}

struct EndCase {
    const char* name;
    std::string text;
    char end_byte;
    size_t end;
    bool inside_quotes;
};
void PrintTo(const EndCase& row, std::ostream* out) { *out << row.name; }

// Offsets count from 0. In CrLf the line end at 5 is quoted, so the record ends at the LF at 9 and
// the CR at 8 still belongs to it. Without an end byte, end is the size of the text. NulEnds gives
// its length of 7 because a string built from the literal alone would stop at the first NUL.
const EndCase kEndCases[] = {
    {"AtTheLineEnd", "a,b\nc,d\n", '\n', 3, false},
    {"QuotedLineEndIsData", "\"a\nb\",c\nd\n", '\n', 7, false},
    {"DoubledQuoteStaysInside", "\"a\"\"\nb\"\nx", '\n', 7, false},
    {"QuoteAfterDataIsData", "a\"b\nc\"\n", '\n', 3, false},
    {"CrLf", "a,\"b\r\nc\"\r\nd", '\n', 9, false},
    {"NoEndByte", "a,b", '\n', 3, false},
    {"EndsInsideQuotes", "a,\"b\nc", '\n', 6, true},
    {"NulEnds", std::string("\"a\0b\"\0c", 7), '\0', 5, false},
    {"QuotedAfterSeparator", "x,\"\n\"\n", '\n', 5, false},
};

class CsvRecordEnds : public testing::TestWithParam<EndCase> {};

TEST_P(CsvRecordEnds, AtTheFirstEndByteOutsideQuotes) {
    const EndCase& c = GetParam();
    CsvFormat format;
    CsvRecordEnd end = find_csv_record_end(format, c.text.data(), c.text.size(), c.end_byte);
    EXPECT_EQ(end.end, c.end);
    EXPECT_EQ(end.inside_quotes, c.inside_quotes);
}

INSTANTIATE_TEST_SUITE_P(Texts, CsvRecordEnds, testing::ValuesIn(kEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

// By default the apostrophe is data and the record ends at offset 10. Once it is a quote
// character, the first byte opens a field that nothing closes, so both line ends are data.
TEST(CsvRecordEnds, ApostrophesQuoteOnlyWhenAsked) {
    const std::string text = "'90s music\nnext\n";
    CsvFormat format;
    EXPECT_EQ(find_csv_record_end(format, text.data(), text.size(), '\n').end, 10u);
    format.quotes = "\"'";
    CsvRecordEnd end = find_csv_record_end(format, text.data(), text.size(), '\n');
    EXPECT_TRUE(end.inside_quotes);
}

}  // namespace
