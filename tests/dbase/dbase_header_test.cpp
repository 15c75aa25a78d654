// Reading, checking, listing and searching dBase headers, in process.
#include "dbase/dbase_header.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "console/ask.h"
#include "job/settings.h"
#include "platform/console.h"
#include "tests/dbase/capture.h"
#include "tests/dbase/dbase_tables.h"
#include "tests/support/test_support.h"

using dbase_tables::Field;
using test_support::TempDir;

namespace {

// Each of the three column titles is 23 characters wide and the two separators take 3 each, so the
// line is 75 long. That is why the screen checks below read columns 0 to 74.
const std::string kListHeader =
    "Field Name Typ Strt Len | Field Name Typ Strt Len | Field Name Typ Strt Len";

// With the deletion byte at position 1, these fields start at 2, 22 and 30, and the record is 1 +
// 20 + 8 + 10 = 39 bytes long. The expected listings and length words below rest on these numbers.
const std::vector<Field> kThreeFields = {{"NAME", 'C', 20}, {"DATE", 'D', 8}, {"AMT", 'N', 10}};

// Builds count fields named F001, F002 and so on, the four-character shape listed_names looks for.
// Types cycle C, N, D, L and lengths run from 1 to 7, so starting positions advance unevenly and a
// miscounted offset shows. F001 is C with length 2; F004 is L with length 5.
std::vector<Field> numbered_fields(int count) {
    std::vector<Field> fields;
    for (int i = 1; i <= count; ++i) {
        char name[12];
        std::snprintf(name, sizeof name, "F%03d", i);
        fields.push_back({name, i % 4 == 0 ? 'L' : i % 4 == 1 ? 'C' : i % 4 == 2 ? 'N' : 'D',
                          1 + i % 7});
    }
    return fields;
}

// The header as the dialog holds it: loaded into a 9400-byte buffer.
struct HeldHeader {
    // Zero-filled, so a byte the reader did not store can be told from one it did.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kDbase3HeaderSize, 0);
    explicit HeldHeader(const std::string& header) {
        // Copies without a bound check: header must not exceed kDbase3HeaderSize bytes. An empty
        // string leaves the buffer zeroed, ready for read_dbase_header to fill.
        std::memcpy(bytes.data(), header.data(), header.size());
    }
    const uint8_t* data() const { return bytes.data(); }
};

// Quiet mode, the dBase III record length, sort_params and the console model are globals shared by
// the tests of the process. The fixture puts them back to a known state before each test, so the
// order of the tests does not matter.
class DbaseHeaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        console_start();
        quiet_mode = 0;
        dbase3_record_length = 0;
        std::memset(&sort_params, 0, sizeof sort_params);
    }
    void TearDown() override { quiet_mode = 0; }

    // A name the file layer maps to path (the current drive takes absolute paths as given).
    static std::string os2_name(const std::string& path) { return "C:" + path; }

    // Lists the dBase III family fields from first; returns the output, sets record length.
    std::string list3(const HeldHeader& header, int first, int& record_length, int& last) {
        // The listing is returned as text while the two numbers come back through the references.
        // The lambda captures by reference, so record_length and last are already set when the
        // captured text is returned.
        return capture::standard_output(
            [&] { record_length = list_dbase3_fields(header.data(), first, last); });
    }
};

// Field names of the entries in a listing, in order (the deletion entry excluded).
std::vector<std::string> listed_names(const std::string& listing) {
    // Takes a four-character name wherever an F is followed by a digit and two blanks stand behind
    // the fourth character. The title "Field Name" drops out because an i follows its F, and a
    // type letter F because a blank follows it.
    std::vector<std::string> names;
    for (size_t at = 0; (at = listing.find('F', at)) != std::string::npos; ++at) {
        // The size test must come first: compare throws when its starting position lies beyond the
        // end of the string.
        if (at + 4 <= listing.size() && std::isdigit(static_cast<unsigned char>(listing[at + 1])) &&
            listing.compare(at + 4, 2, "  ") == 0)
            names.push_back(listing.substr(at, 4));
    }
    return names;
}

// A table needs both a name containing .DBF and a known version byte; otherwise the file type
// comes back as 0. T.DBF.OLD therefore counts as a table, while T.DB and T.DAT do not, although
// their contents are those of a good table.
TEST_F(DbaseHeaderTest, RecognisesTablesByNameAndVersionByte) {
    struct Case {
        const char* file;
        std::string bytes;
        uint8_t file_type;
    };
    std::string three = dbase_tables::dbase3_table(0x03, kThreeFields, {});
    std::string memo = dbase_tables::dbase3_table(0x83, kThreeFields, {});
    std::string fox = dbase_tables::dbase3_table(0xF5, kThreeFields, {});
    std::string two = dbase_tables::dbase2_table({{"NAME", 'C', 8}}, {});
    // A good table in everything but its first byte, so only the version byte can be the ground
    // for refusing it.
    std::string foreign = three;
    foreign[0] = 0x30;
    const std::vector<Case> cases = {
        {"T.DBF", three, 0x03},      {"T.DBF", memo, 0x83},   {"T.DBF", fox, 0xF5},
        {"T.DBF", two, 0x02},        {"T.DBF", foreign, 0},   {"T.DBF", "\x8B" "abc", 0},
        {"T.DBF", "", 0},            {"T.DAT", three, 0},     {"T.DBF.OLD", three, 0x03},
        {"T.DB", three, 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        test_support::write_file(dir.file(c.file), c.bytes);
        // Preset to a value no case expects, so a reader that left file_type alone would fail even
        // the cases that expect 0.
        uint8_t file_type = 0xEE;
        HeldHeader held("");
        read_dbase_header(os2_name(dir.file(c.file)).c_str(), file_type, held.bytes.data());
        // For the empty file c.bytes[0] is still valid: a std::string yields a null character at
        // its own size.
        EXPECT_EQ(file_type, c.file_type) << c.file << " first byte " << int(uint8_t(c.bytes[0]));
    }
}

// The two families land in different places: a dBase III header goes to the caller's buffer, a
// dBase II header to sort_params.dbase2_header. The second read is given the same buffer but is
// checked in sort_params.
TEST_F(DbaseHeaderTest, LoadsTheWholeHeaderOfEachFamily) {
    TempDir dir;
    std::string header3 = dbase_tables::dbase3_header(0x83, kThreeFields, 2);
    test_support::write_file(dir.file("S.DBF"), header3 + dbase_tables::records(
        kThreeFields, {{"b", "19990101", "1"}, {"a", "20000101", "2"}}) + "\x1A");
    HeldHeader held("");
    read_dbase_header(os2_name(dir.file("S.DBF")).c_str(), sort_params.file_type,
                      held.bytes.data());
    EXPECT_EQ(sort_params.file_type, 0x83);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(held.bytes.data()), header3.size()), header3);
    // The records follow the header directly in the file, so a zero here shows that reading
    // stopped at the header's length.
    EXPECT_EQ(held.bytes[header3.size()], 0) << "read past the header's own length";

    std::string header2 = dbase_tables::dbase2_header({{"CODE", 'C', 5}, {"OK", 'L', 1}}, 1);
    test_support::write_file(dir.file("D2.DBF"), header2 + " abcdeT\x1A");
    read_dbase_header(os2_name(dir.file("D2.DBF")).c_str(), sort_params.file_type,
                      held.bytes.data());
    EXPECT_EQ(sort_params.file_type, 0x02);
    // 521 bytes are the 8 fixed bytes, 32 descriptor slots of 16 bytes and one closing byte.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(sort_params.dbase2_header), 521), header2);
}

// The upper limit is inclusive: a length word of exactly 9400 is accepted, while 9401 is refused
// in the test of bad headers below.
TEST_F(DbaseHeaderTest, AcceptsAHeaderFillingTheWholeBuffer) {
    TempDir dir;
    std::string header = dbase_tables::dbase3_header(0x03, numbered_fields(128), 0);
    header.resize(kDbase3HeaderSize, '\0');
    // The length word is stored low byte first at offsets 8 and 9; 9400 is 0x24B8, so B8 goes to
    // offset 8 and 24 to offset 9.
    header[8] = static_cast<char>(kDbase3HeaderSize & 0xFF);
    header[9] = static_cast<char>(kDbase3HeaderSize >> 8);
    test_support::write_file(dir.file("BIG.DBF"), header + "\x1A");
    HeldHeader held("");
    uint8_t file_type = 0;
    read_dbase_header(os2_name(dir.file("BIG.DBF")).c_str(), file_type, held.bytes.data());
    EXPECT_EQ(file_type, 0x03);
    EXPECT_EQ(held.bytes[kDbase3HeaderSize - 1], 0);
    // 128 descriptors of 32 bytes follow the 32 fixed bytes, so the end mark stands at offset
    // 4128, well inside the zero padding.
    EXPECT_EQ(held.bytes[32 + 32 * 128], 0x0D);
}

// The dialog's console in a death test: no reply waiting, nothing on the screen.
void without_console() {
    // Call this only inside the statement of EXPECT_EXIT. That statement runs in a child process,
    // so the redirected streams do not disturb the tests that follow. The expected messages are
    // matched against standard error, which stays open.
    std::freopen("/dev/null", "rb", stdin);
    std::freopen("/dev/null", "w", stdout);
}

// Reads the header of name as the dialog does, in a death test.
void read_header_without_console(const std::string& name) {
    without_console();
    HeldHeader held("");
    uint8_t file_type = 0;
    read_dbase_header(name.c_str(), file_type, held.bytes.data());
}

// Headers that cannot be trusted end the dialog with status 8 after a RETURN.
TEST_F(DbaseHeaderTest, RefusesHeadersThatDoNotFitOrDoNotHoldTheirDescriptors) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    // The three descriptors fill offsets 32 to 127 and the end mark is at 128. Each bad case below
    // changes one thing about this table, so its message can have only one cause.
    std::string good = dbase_tables::dbase3_table(0x03, kThreeFields, {{"x", "19990101", "1"}});
    // Works on a copy of good and changes only the length word, low byte first; length must fit in
    // 16 bits.
    auto with_length_word = [&](int length) {
        std::string bytes = good;
        bytes[8] = static_cast<char>(length & 0xFF);
        bytes[9] = static_cast<char>(length >> 8);
        return bytes;
    };
    std::string unmarked = good;
    unmarked[32 + 32 * 3] = 'X';  // the 0x0D mark overwritten: descriptors run on
    // The added blanks make the file longer than the 9401 bytes its header claims, so it cannot be
    // refused as cut short instead.
    std::string long_file = with_length_word(kDbase3HeaderSize + 1) + std::string(10000, ' ');
    // The order of the checks shows here. Length word 65535 on a short file must be reported as
    // too long, not as cut short. Length 74 ends 10 bytes into the second descriptor, and length
    // 128 ends just before the end mark. The files cut to 70 and 20 bytes end inside the
    // descriptors and inside the fixed part.
    const std::vector<Case> cases = {
        {"length word above the buffer", long_file, "is longer than 9400 bytes"},
        {"length word 65535", with_length_word(65535), "is longer than 9400 bytes"},
        {"length word cutting the descriptors", with_length_word(32 + 32 + 10),
         "does not hold its field descriptors"},
        {"length word missing the end mark", with_length_word(32 + 32 * 3),
         "does not hold its field descriptors"},
        {"length word below the fixed part", with_length_word(20),
         "does not hold its field descriptors"},
        {"no end mark within the length", unmarked, "does not hold its field descriptors"},
        {"file shorter than its header", good.substr(0, 70), "is cut short"},
        {"file shorter than the fixed part", good.substr(0, 20), "is cut short"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        test_support::write_file(dir.file("BAD.DBF"), c.bytes);
        std::string name = os2_name(dir.file("BAD.DBF"));
        // The pattern leaves the directory open with .* because the temporary directory differs
        // from run to run.
        std::string expected = std::string("dBase header of .*BAD.DBF ") + c.message +
                               "\\.  Sort terminated\\.\n\nPlease press RETURN\n";
        EXPECT_EXIT(read_header_without_console(name), ::testing::ExitedWithCode(8), expected)
            << c.what;
    }
}

// The file is not created, so the failure comes from opening it, with a message of its own but the
// same status 8 and the same RETURN prompt.
TEST_F(DbaseHeaderTest, MissingTableEndsWithStatusEight) {
    TempDir dir;
    std::string name = os2_name(dir.file("GONE.DBF"));
    EXPECT_EXIT(read_header_without_console(name), ::testing::ExitedWithCode(8),
                "Unable to open .*GONE.DBF\n\nPlease press RETURN\n");
}

// The deletion entry takes the first of the three columns, so only two fields fit on the first row
// and AMT moves to the next. last is the zero-based index of the table's last field, hence 2 for
// three fields.
TEST_F(DbaseHeaderTest, ListsThreeFieldsOfADbase3Table) {
    HeldHeader header(dbase_tables::dbase3_header(0x03, kThreeFields, 0));
    int record_length = 0, last = -1;
    std::string listing = list3(header, 0, record_length, last);
    EXPECT_EQ(record_length, 39);
    EXPECT_EQ(last, 2);
    // No line end follows the 80 dashes: they fill the screen row, and a line end of their own
    // would leave an empty row before the entries.
    EXPECT_EQ(listing, kListHeader + "\n" + std::string(80, '-') +
                           "DELETE IND  C  0001 001 | NAME        C     2  20 | "
                           "DATE        C    22   8\n"
                           "AMT         N    30  10\n" +
                           std::string(80, '=') + "\n");

    // On the screen: the 80 dashes fill row 1, the entries start row 2.
    screen_feed(listing.data(), static_cast<int64_t>(listing.size()));
    EXPECT_EQ(capture::screen_text(0, 0, 74), kListHeader);
    EXPECT_EQ(capture::screen_text(1), std::string(80, '-'));
    EXPECT_EQ(capture::screen_text(2, 0, 22), "DELETE IND  C  0001 001");
    EXPECT_EQ(capture::screen_text(3, 0, 22), "AMT         N    30  10");
    EXPECT_EQ(capture::screen_text(4), std::string(80, '='));
}

// D is listed as C and L as T, while F and M keep their letters. find_dbase3_field differs for F,
// which it reports as N.
TEST_F(DbaseHeaderTest, ShowsTypeLettersAsTheyCompare) {
    HeldHeader header(dbase_tables::dbase3_header(
        0x03, {{"WHEN", 'D', 8}, {"OK", 'L', 1}, {"RATE", 'F', 6}, {"NOTE", 'M', 10}}, 0));
    int record_length = 0, last = -1;
    std::string listing = list3(header, 0, record_length, last);
    EXPECT_NE(listing.find("WHEN        C     2   8"), std::string::npos) << listing;
    EXPECT_NE(listing.find("OK          T    10   1"), std::string::npos) << listing;
    EXPECT_NE(listing.find("RATE        F    11   6"), std::string::npos) << listing;
    EXPECT_NE(listing.find("NOTE        M    17  10"), std::string::npos) << listing;
    // The deletion byte counts as 1, which gives 26 and makes the first field start at position 2.
    EXPECT_EQ(record_length, 1 + 8 + 1 + 6 + 10);
}

// Quiet mode drops the text but not the work: the record length and the last index must still come
// back, since callers take them from this call.
TEST_F(DbaseHeaderTest, QuietModeClearsTheScreenAndListsNothing) {
    HeldHeader header(dbase_tables::dbase3_header(0x03, kThreeFields, 0));
    const char junk[] = "leftover text on the screen";
    // The text is put on the top row and far down at row 20, so clearing only the rows a listing
    // would use is not enough to pass.
    vio_wrt_char_str_att(junk, sizeof junk - 1, 0, 0, 0x07);
    vio_wrt_char_str_att(junk, sizeof junk - 1, 20, 5, 0x07);
    quiet_mode = 2;
    int record_length = 0, last = -1;
    std::string listing = list3(header, 0, record_length, last);
    EXPECT_EQ(listing, "");
    EXPECT_EQ(record_length, 39);
    EXPECT_EQ(last, 2);
    EXPECT_EQ(capture::screen_text(0), std::string(80, ' '));
    EXPECT_EQ(capture::screen_text(20), std::string(80, ' '));
}

// A page has 12 rows of three entries. The first page gives one of its 36 places to the deletion
// entry and so shows 35 fields; later pages show up to 36.
TEST_F(DbaseHeaderTest, PagesAHundredFields) {
    std::vector<Field> fields = numbered_fields(100);
    HeldHeader header(dbase_tables::dbase3_header(0x03, fields, 0));
    int record_length = 0, last = -1;
    std::string first_page = list3(header, 0, record_length, last);
    EXPECT_EQ(record_length, dbase_tables::record_length(fields));
    // The index is that of the last field in the table, not of the last one on this page, which is
    // F035.
    EXPECT_EQ(last, 99);
    std::vector<std::string> names = listed_names(first_page);
    ASSERT_EQ(names.size(), 35u);
    EXPECT_EQ(names.front(), "F001");
    EXPECT_EQ(names.back(), "F035");
    EXPECT_NE(first_page.find("DELETE IND  C  0001 001"), std::string::npos);
    // The closing rule is 75 signs plus the five characters of PgDn=, so it still fills 80
    // columns; with the line end that makes 81 characters.
    EXPECT_EQ(first_page.substr(first_page.size() - 81), std::string(75, '=') + "PgDn=\n");

    // Index 72 is F073, and 100 - 72 leaves 28 fields, too few for a full page. The PgUp mark then
    // stands in the upper rule and the lower rule carries no PgDn mark.
    std::string later_page = list3(header, 72, record_length, last);
    names = listed_names(later_page);
    ASSERT_EQ(names.size(), 28u);
    EXPECT_EQ(names.front(), "F073");
    EXPECT_EQ(names.back(), "F100");
    EXPECT_EQ(later_page.find("DELETE IND"), std::string::npos);
    EXPECT_EQ(later_page.substr(kListHeader.size() + 1, 80), std::string(75, '-') + "PgUp-");
    EXPECT_EQ(later_page.substr(later_page.size() - 81), std::string(80, '=') + "\n");

    // The starting position shown is 2 plus the lengths of the fields before.
    int start = 2;
    // The first 72 lengths add up to 285, so F073 starts at 287.
    for (int i = 0; i < 72; ++i) start += fields[static_cast<size_t>(i)].length;
    char entry[40];
    // Applies the same letter changes as the listing, D to C and L to T. Here F073 is type C with
    // length 4, so the entry ends in 287 and 4.
    std::snprintf(entry, sizeof entry, "F073        %c  %4d  %2d", fields[72].type == 'D' ? 'C'
                  : fields[72].type == 'L' ? 'T' : fields[72].type, start, fields[72].length);
    EXPECT_NE(later_page.find(entry), std::string::npos) << entry;

    // A full page stays within the 16 rows above the key questions.
    std::string middle = list3(header, 36, record_length, last);
    screen_feed(middle.data(), static_cast<int64_t>(middle.size()));
    // Titles, upper rule and 12 entry rows take rows 0 to 13, which puts the closing rule on row
    // 14. Only its first 75 columns are compared because the page mark fills the last five.
    EXPECT_EQ(capture::screen_text(14, 0, 74), std::string(75, '='));
    EXPECT_EQ(capture::screen_text(15), std::string(80, ' '));
}

// Every field shows on some page, and '-' retraces the pages '+' went through.
TEST_F(DbaseHeaderTest, PagingShowsEveryFieldExactlyOnce) {
    // The counts lie around the page ends: the first page ends at 35 fields, the second at 35 + 36
    // = 71 and the third at 107. One field more or less on either side shows an entry skipped or
    // repeated between pages.
    for (int count : {1, 2, 34, 35, 36, 37, 40, 71, 72, 73, 100, 107, 108, 128}) {
        std::vector<Field> fields = numbered_fields(count);
        HeldHeader header(dbase_tables::dbase3_header(0x03, fields, 0));
        // Gives each table the same starting state SetUp gives the first one.
        dbase3_record_length = 0;
        int record_length = 0, last = -1;
        std::vector<std::string> seen;
        std::vector<int> starts;
        int top = 0;
        for (;;) {
            starts.push_back(top);
            std::vector<std::string> page = listed_names(list3(header, top, record_length, last));
            seen.insert(seen.end(), page.begin(), page.end());
            int next = dbase3_next_page_start(top, last);
            // On the last page dbase3_next_page_start returns the start it was given, which is the
            // signal to stop.
            if (next == top) break;
            top = next;
        }
        // Must be an ASSERT: the loop below indexes seen up to count.
        ASSERT_EQ(seen.size(), static_cast<size_t>(count)) << count << " fields";
        for (int i = 0; i < count; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], fields[i].name);
        // Runs from the last page down to index 1, comparing each start with the one before it.
        // With starts 0, 35 and 71 it checks 71 to 35, then 35 to 0; a table of one page skips the
        // loop.
        for (size_t i = starts.size(); i-- > 1;)
            EXPECT_EQ(dbase3_previous_page_start(starts[i]), starts[i - 1]) << count;
        EXPECT_EQ(dbase3_previous_page_start(0), 0);
    }
}

// The second page starts at index 35 and holds the remaining five fields. Paging past either end
// stays put: forward from the last page returns the same start, and back from the first full
// page's successor returns 0.
TEST_F(DbaseHeaderTest, FortyFieldsPageForwardAndBack) {
    std::vector<Field> fields = numbered_fields(40);
    HeldHeader header(dbase_tables::dbase3_header(0x03, fields, 0));
    int record_length = 0, last = -1;
    list3(header, 0, record_length, last);
    int second = dbase3_next_page_start(0, last);
    std::vector<std::string> names = listed_names(list3(header, second, record_length, last));
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "F036");
    EXPECT_EQ(names.back(), "F040");
    EXPECT_EQ(dbase3_next_page_start(second, last), second);
    EXPECT_EQ(dbase3_previous_page_start(second), 0);
}

// The record length in the header must equal the deletion byte plus the field lengths. Both tables
// add up to 39, and the length words lie above and below that, so a check in one direction only
// would fail.
TEST_F(DbaseHeaderTest, LogicErrorWhenRecordLengthDisagrees) {
    struct Case {
        int family;
        int length_word;
    };
    for (Case c : {Case{3, 40}, Case{3, 38}, Case{2, 40}, Case{2, 1}}) {
        if (c.family == 3) {
            HeldHeader header(dbase_tables::dbase3_header(0x03, kThreeFields, 0, c.length_word));
            EXPECT_EXIT(
                {
                    without_console();
                    int last = 0;
                    list_dbase3_fields(header.data(), 0, last);
                },
                ::testing::ExitedWithCode(8),
                "^Logic error while processing dBase header\\.  Sort terminated\\.\n\n"
                "Please press RETURN\n$");
        } else {
            std::string header =
                dbase_tables::dbase2_header({{"A", 'C', 20}, {"B", 'N', 18}}, 0, c.length_word);
            // The copy is made before EXPECT_EXIT so that the child process finds the header in
            // sort_params. The dBase II message differs from the other family's by one more line
            // end before the RETURN prompt.
            std::memcpy(sort_params.dbase2_header, header.data(), header.size());
            EXPECT_EXIT(
                {
                    without_console();
                    list_dbase2_fields(sort_params.dbase2_header);
                },
                ::testing::ExitedWithCode(8),
                "^Logic error while processing dBase header\\.  Sort terminated\\.\n\n\n"
                "Please press RETURN\n$");
        }
    }
}

// The dBase II listing has no rules above or below the entries and uses narrower number columns.
// The starts are 2, 7, 13 and 14, and the record is 1 + 5 + 6 + 1 + 12 = 25 bytes long.
TEST_F(DbaseHeaderTest, ListsDbase2Fields) {
    std::vector<Field> fields = {{"CODE", 'C', 5}, {"QTY", 'N', 6}, {"PAID", 'L', 1},
                                 {"REMARK", 'C', 12}};
    std::string header = dbase_tables::dbase2_header(fields, 0);
    std::memcpy(sort_params.dbase2_header, header.data(), header.size());
    int record_length = 0;
    std::string listing = capture::standard_output(
        [&] { record_length = list_dbase2_fields(sort_params.dbase2_header); });
    EXPECT_EQ(record_length, 25);
    EXPECT_EQ(listing, kListHeader + "\n" +
                           "DELETE IND  C  0001 001 | CODE        C    2  5 | "
                           "QTY         N    7  6\n"
                           "PAID        T   13  1 | REMARK      C   14 12\n");
}

// A dBase II table has at most 32 fields, so the listing is not paged: with the deletion entry, 33
// entries come out in one call.
TEST_F(DbaseHeaderTest, ListsAllThirtyTwoDbase2Fields) {
    std::vector<Field> fields = numbered_fields(32);
    for (Field& field : fields)
        if (field.type == 'D') field.type = 'C';
    std::string header = dbase_tables::dbase2_header(fields, 0);
    std::memcpy(sort_params.dbase2_header, header.data(), header.size());
    int record_length = 0;
    std::string listing = capture::standard_output(
        [&] { record_length = list_dbase2_fields(sort_params.dbase2_header); });
    EXPECT_EQ(record_length, dbase_tables::record_length(fields));
    std::vector<std::string> names = listed_names(listing);
    ASSERT_EQ(names.size(), 32u);
    EXPECT_EQ(names.back(), "F032");
}

// Positions count every field before the one sought, including memo fields that cannot be
// compared: NOTES takes 50 to 59, so ABCDEFGHIJ starts at 60. A name must match in full, so
// neither NAM nor NAMES finds NAME, and an unknown type letter such as Q is passed through.
TEST_F(DbaseHeaderTest, FindsDbase3FieldsByName) {
    struct Case {
        const char* name;
        int start;
        int length;
        char type;
        const char* message;  // shown when the field cannot be used
    };
    std::vector<Field> fields = {{"NAME", 'C', 20}, {"DATE", 'D', 8}, {"AMT", 'N', 10},
                                 {"PAID", 'L', 1},  {"RATE", 'F', 9}, {"NOTES", 'M', 10},
                                 {"ABCDEFGHIJ", 'C', 3}, {"CUSTOM", 'Q', 4},
                                 {"pop_est", 'N', 12}};  // as today's tools name fields
    HeldHeader header(dbase_tables::dbase3_header(0x83, fields, 0));
    const std::vector<Case> cases = {
        {"NAME", 2, 20, 'C', nullptr},       {"DATE", 22, 8, 'C', nullptr},
        {"AMT", 30, 10, 'N', nullptr},       {"PAID", 40, 1, 'T', nullptr},
        {"RATE", 41, 9, 'N', nullptr},       {"ABCDEFGHIJ", 60, 3, 'C', nullptr},
        {"CUSTOM", 63, 4, 'Q', nullptr},
        {"NOTES", -1, 0, 0, "Sorry, I can't compare memo fields!\n"},
        {"NAM", -1, 0, 0, "Sorry, I can't find the field!\n"},
        {"NAMES", -1, 0, 0, "Sorry, I can't find the field!\n"},
        {"", -1, 0, 0, "Sorry, I can't find the field!\n"},
        // Names match whatever the case of their letters, on either side.
        {"name", 2, 20, 'C', nullptr},       {"Rate", 41, 9, 'N', nullptr},
        {"POP_EST", 67, 12, 'N', nullptr},   {"pop_est", 67, 12, 'N', nullptr},
        {"POP_ES", -1, 0, 0, "Sorry, I can't find the field!\n"},
    };
    for (const Case& c : cases) {
        // Clears the pending replies and queues two. If the search asks for RETURN it uses up
        // "ok", and the ask at the end of the loop gets "after"; without a message that ask gets
        // "ok".
        ask("\xFF" "ok after");
        // These presets match no expected result, so the search must write all three outputs even
        // when it fails, giving -1, 0 and a null type.
        int start = 99, length = 99;
        char type = '?';
        std::string shown = capture::standard_output(
            [&] { find_dbase3_field(header.data(), c.name, start, length, type); });
        EXPECT_EQ(start, c.start) << c.name;
        EXPECT_EQ(length, c.length) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(shown, c.message ? c.message : "") << c.name;
        // The "Press RETURN" question takes exactly one reply when a message was shown.
        EXPECT_STREQ(ask("next"), c.message ? "after" : "ok") << c.name;
    }
}

// Unlike the dBase III search, this one reports a memo field as type M with its position, and a
// missing name only through start -1, so callers must test start themselves.
TEST_F(DbaseHeaderTest, FindsDbase2FieldsByNameWithoutMessages) {
    struct Case {
        const char* name;
        int start;
        int length;
        char type;
    };
    std::vector<Field> fields = {{"CODE", 'C', 5}, {"QTY", 'N', 6}, {"PAID", 'L', 1},
                                 {"MEMO", 'M', 10}, {"city", 'C', 4}};
    std::string header = dbase_tables::dbase2_header(fields, 0);
    std::memcpy(sort_params.dbase2_header, header.data(), header.size());
    const std::vector<Case> cases = {
        {"CODE", 2, 5, 'C'}, {"QTY", 7, 6, 'N'}, {"PAID", 13, 1, 'T'}, {"MEMO", 14, 10, 'M'},
        {"COD", -1, 0, 0},   {"", -1, 0, 0},     {"code", 2, 5, 'C'},  {"CITY", 24, 4, 'C'},
        {"CIT", -1, 0, 0},
    };
    for (const Case& c : cases) {
        int start = 99, length = 99;
        char type = '?';
        std::string shown = capture::standard_output(
            [&] { find_dbase2_field(sort_params.dbase2_header, c.name, start, length, type); });
        EXPECT_EQ(start, c.start) << c.name;
        EXPECT_EQ(length, c.length) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(shown, "") << c.name;
    }
}

TEST_F(DbaseHeaderTest, AllThirtyTwoDbase2SlotsAreSearched) {
    std::vector<Field> fields = numbered_fields(32);
    std::string header = dbase_tables::dbase2_header(fields, 0);
    std::memcpy(sort_params.dbase2_header, header.data(), header.size());
    int start = 0, length = 0;
    char type = 0;
    find_dbase2_field(sort_params.dbase2_header, "F032", start, length, type);
    // The last field ends where the record ends, so its start is the record length minus its own
    // length plus 1: 127 - 5 + 1 = 123.
    EXPECT_EQ(start, dbase_tables::record_length(fields) - fields[31].length + 1);
    const char* names[kMaxFieldNames];
    EXPECT_EQ(build_dbase2_name_table(sort_params.dbase2_header, names), 32);
    // The table is closed by a null pointer even when all 32 slots are in use, so the array needs
    // room for one entry more than there are fields.
    EXPECT_EQ(names[32], nullptr);
}

// The tables hold pointers into the header bytes, not copies, so the header must outlive the table
// and stay where it is.
TEST_F(DbaseHeaderTest, NameTablesPointIntoTheHeaders) {
    for (int count : {1, 3, 128}) {
        std::vector<Field> fields = numbered_fields(count);
        HeldHeader header(dbase_tables::dbase3_header(0xF5, fields, 0));
        const char* names[kMaxFieldNames];
        // Filled with a non-null text so that the closing null must have been written by the call.
        std::fill(std::begin(names), std::end(names), "unset");
        ASSERT_EQ(build_dbase3_name_table(header.data(), names), count);
        for (int i = 0; i < count; ++i) {
            // dBase III names stand at the start of 32-byte descriptors that begin at offset 32.
            EXPECT_EQ(names[i], reinterpret_cast<const char*>(header.data() + 32 + 32 * i));
            EXPECT_EQ(std::string(names[i]), fields[static_cast<size_t>(i)].name);
        }
        EXPECT_EQ(names[count], nullptr);
    }
    std::vector<Field> fields = {{"CODE", 'C', 5}, {"QTY", 'N', 6}};
    std::string header = dbase_tables::dbase2_header(fields, 0);
    std::memcpy(sort_params.dbase2_header, header.data(), header.size());
    const char* names[kMaxFieldNames];
    ASSERT_EQ(build_dbase2_name_table(sort_params.dbase2_header, names), 2);
    EXPECT_STREQ(names[0], "CODE");
    EXPECT_STREQ(names[1], "QTY");
    // dBase II descriptors are 16 bytes apart and begin at offset 8, so the second name is at
    // offset 24.
    EXPECT_EQ(names[1], reinterpret_cast<const char*>(sort_params.dbase2_header + 8 + 16));
    EXPECT_EQ(names[2], nullptr);
}

// Only versions 0x83 and 0xF5 have a memo file, with extension DBT and FPT; for others the call
// returns false and empties the name. A dot counts as the start of the extension only behind the
// last slash of either kind, so C:DIR.V2\OUT gains .DBT instead of losing part of its directory.
TEST(MemoFileName, ReplacesTheExtensionOfTheTableName) {
    struct Case {
        const char* table;
        uint8_t version;
        bool made;
        const char* memo;
    };
    const std::vector<Case> cases = {
        {"C:SALES.DBF", 0x83, true, "C:SALES.DBT"},
        {"C:SALES.DBF", 0xF5, true, "C:SALES.FPT"},
        {"D:\\DATA\\OUT.X", 0x83, true, "D:\\DATA\\OUT.DBT"},
        {"C:OUT", 0xF5, true, "C:OUT.FPT"},
        {"C:DIR.V2\\OUT", 0x83, true, "C:DIR.V2\\OUT.DBT"},
        {"C:DIR.V2/OUT", 0x83, true, "C:DIR.V2/OUT.DBT"},
        {"C:A.B.DBF", 0xF5, true, "C:A.B.FPT"},
        {"C:.DBF", 0x83, true, "C:.DBT"},
        {":X", 0x83, true, ":X"},
        {"C:SALES.DBF", 0x03, false, ""},
        {"C:SALES.DBF", 0x02, false, ""},
    };
    for (const Case& c : cases) {
        // The preset text shows that a refused name is really emptied and not just left alone.
        char memo[kNameSize] = "unchanged";
        EXPECT_EQ(memo_file_name(c.table, c.version, memo), c.made) << c.table;
        EXPECT_STREQ(memo, c.memo) << c.table;
    }
    // With a four-character extension this makes kNameSize - 1 characters, which with the closing
    // null just fills the buffer. One letter more must be refused and the result emptied, not cut.
    std::string longest(kNameSize - 5, 'N');
    char memo[kNameSize];
    EXPECT_TRUE(memo_file_name((longest + ".DBF").c_str(), 0x83, memo));
    EXPECT_EQ(std::string(memo), longest + ".DBT");
    EXPECT_FALSE(memo_file_name((longest + "N.DBF").c_str(), 0x83, memo));
    EXPECT_STREQ(memo, "");
}

}  // namespace
