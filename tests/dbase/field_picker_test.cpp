// The field picker on the screen model, keys fed through standard input.
#include "dialog/field_picker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "tests/dbase/capture.h"

namespace {

// The window of the key dialog: rows 1-22, columns 55-78; 16 names per page.
constexpr int kTop = 1, kLeft = 55, kBottom = 22, kRight = 78;
// The title, the hint, the rule and the marker row stand between the top frame and the list, so
// the names start at row 6 and end at row 21: 22 - 1 - 5 = 16 rows.
constexpr int kFirstListRow = kTop + 5;
constexpr int kPageSize = kBottom - kTop - 5;
constexpr int kInnerLeft = kLeft + 1;
// A marker is four characters wide, so it covers columns 72 to 75.
constexpr int kMarkerColumn = kRight - 6;
constexpr uint8_t kItem = 0x07, kHighlight = 0x70, kMessage = 0x0F, kFrame = 0x02;
constexpr uint8_t kBackgroundAttr = 0x1E;

// An extended key is two bytes, 0xE0 and then a scan code; Enter and ESC are single bytes.
const std::string kUp = "\xE0\x48", kDown = "\xE0\x50", kPgUp = "\xE0\x49", kPgDn = "\xE0\x51",
                  kHome = "\xE0\x47", kEnd = "\xE0\x4F", kEnter = "\r", kEsc = "\x1B";

// The list in the form the picker takes: items points into the strings of text, so a Names must
// outlive the call and a copy would still point at the strings of the original.
struct Names {
    std::vector<std::string> text;
    std::vector<const char*> items;
    explicit Names(int count, const char* prefix = "FIELD") {
        for (int i = 0; i < count; ++i) text.push_back(prefix + std::to_string(i));
        // A second loop, because push_back may move the strings while text grows, which would
        // leave pointers taken earlier dangling.
        for (const std::string& name : text) items.push_back(name.c_str());
    }
};

class FieldPickerTest : public ::testing::Test {
protected:
    // Also called directly by tests that pick more than once, so that nothing drawn by an earlier
    // pick can satisfy a later check.
    void SetUp() override {
        console_start();
        // A known background, to tell what the picker drew from what it left alone.
        std::string dots(kScreenColumns, '.');
        for (int row = 0; row < kScreenRows; ++row)
            vio_wrt_char_str_att(dots.data(), kScreenColumns, row, 0, kBackgroundAttr);
    }

    // Returns what the picker returns: the index of the name in the whole list, -1 for a cancel,
    // -3 or -4 for a window it refuses. The drawing stays on the screen afterwards, and the tests
    // read it there.
    int pick(const Names& names, const std::string& keys, int item_width = 10,
             int top = kTop, int left = kLeft, int bottom = kBottom, int right = kRight) {
        capture::set_standard_input(keys);
        return pick_from_list(names.items.data(), static_cast<int>(names.items.size()),
                              item_width, top, left, bottom, right, "Select a Field", kItem,
                              kHighlight, kMessage, kFrame);
    }

    // Names on the list rows, as shown (blank rows as empty strings).
    static std::vector<std::string> shown_names() {
        std::vector<std::string> rows;
        for (int row = kFirstListRow; row < kBottom; ++row) {
            std::string text = capture::screen_text(row, kInnerLeft, kRight - 1);
            // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
            // text is erased and the row counts as empty.
            text.erase(text.find_last_not_of(' ') + 1);
            rows.push_back(text);
        }
        return rows;
    }

    // Index of the list row drawn in the highlight attribute, or -1 (exactly one expected).
    static int highlighted_row() {
        // Looks at the first inner column of the list rows. A second highlighted row gives -2,
        // which no expected index can equal, so a highlight left behind by a move is noticed.
        int found = -1;
        for (int row = kFirstListRow; row < kBottom; ++row) {
            if (screen_attribute(row, kInnerLeft) != kHighlight) continue;
            if (found >= 0) return -2;
            found = row - kFirstListRow;
        }
        return found;
    }

    // The names a page starting at index first should show, padded with empty strings to 16 rows:
    // with 40 names and first = 32 that is 8 names and 8 blanks, the form shown_names() returns.
    static std::vector<std::string> expected_page(const Names& names, int first) {
        std::vector<std::string> rows;
        for (int i = 0; i < kPageSize; ++i) {
            size_t index = static_cast<size_t>(first + i);
            rows.push_back(index < names.text.size() ? names.text[index] : "");
        }
        return rows;
    }
};

TEST_F(FieldPickerTest, DrawsTheFramedWindow) {
    // 40 names do not fit on a page of 16, so the first page must announce a later one.
    Names names(40);
    EXPECT_EQ(pick(names, kEnter), 0);
    EXPECT_EQ(screen_char(kTop, kLeft), 0xC9);
    EXPECT_EQ(screen_char(kTop, kRight), 0xBB);
    EXPECT_EQ(screen_char(kBottom, kLeft), 0xC8);
    EXPECT_EQ(screen_char(kBottom, kRight), 0xBC);
    // The corners were checked above, so this loop runs strictly between them.
    for (int column = kLeft + 1; column < kRight; ++column) {
        EXPECT_EQ(screen_char(kTop, column), 0xCD) << column;
        EXPECT_EQ(screen_attribute(kTop, column), kFrame) << column;
    }
    for (int row = kTop + 1; row < kBottom; ++row) {
        EXPECT_EQ(screen_char(row, kLeft), 0xBA) << row;
        EXPECT_EQ(screen_char(row, kRight), 0xBA) << row;
        EXPECT_EQ(screen_attribute(row, kRight), kFrame) << row;
    }
    EXPECT_EQ(capture::screen_text(kTop + 1, kInnerLeft, kInnerLeft + 13), "Select a Field");
    EXPECT_EQ(screen_attribute(kTop + 1, kInnerLeft), kItem);
    EXPECT_EQ(capture::screen_text(kTop + 2, kInnerLeft, kInnerLeft + 20),
              "(Press ESC to CANCEL)");
    // The rule under the hint is a single line and fills the inner columns, while the frame is
    // double.
    for (int column = kInnerLeft; column < kRight; ++column)
        EXPECT_EQ(screen_char(kTop + 3, column), 0xC4) << column;
    // Outside the window nothing changed.
    EXPECT_EQ(screen_char(kTop, kLeft - 1), '.');
    // Row 23 lies just below the window.
    EXPECT_EQ(screen_attribute(kBottom + 1, kLeft), kBackgroundAttr);
    EXPECT_EQ(screen_char(0, kRight), '.');
    EXPECT_EQ(screen_char(kTop, kRight + 1), '.');
    // The first page with its markers: no earlier page, more names below.
    EXPECT_EQ(shown_names(), expected_page(names, 0));
    // Without an earlier page the marker's place holds the line character of its row.
    EXPECT_EQ(capture::screen_text(kTop + 4, kMarkerColumn, kMarkerColumn + 3),
              std::string(4, '\xC4'));
    EXPECT_EQ(capture::screen_text(kBottom, kMarkerColumn, kMarkerColumn + 3), "PgDn");
    EXPECT_EQ(screen_attribute(kBottom, kMarkerColumn), kMessage);
    EXPECT_EQ(highlighted_row(), 0);
}

// Each case: keys, then Enter; the name chosen, the page shown and the row highlighted.
TEST_F(FieldPickerTest, KeysMoveTheHighlightAndThePages) {
    struct Case {
        int count;
        std::string keys;
        // Index in the whole list, not on the page: the highlighted row is chosen - page_first,
        // for example 18 - 16 = 2.
        int chosen;
        int page_first;
        bool earlier_marker;  // "PgUp" shown
        bool later_marker;    // "PgDn" shown
    };
    // Down and Up stay on their page: Down wraps from the last name to the first, Up stops at the
    // first. Paging and Home or End put the highlight on the first name of the page. End shows the
    // last full page, 40 - 16 = 24; PgUp goes from there to 8 and then to 0, not below. PgDn goes
    // 0, 16, 32 and stays at 32, where eight Downs pass the 8 names and come back to 32.
    const std::vector<Case> cases = {
        {5, kEnd, 0, 0, false, false},
        {5, kDown + kDown + kDown + kDown + kDown, 0, 0, false, false},
        {5, kDown + kDown + kDown + kDown, 4, 0, false, false},
        {5, kUp, 0, 0, false, false},
        {5, kDown + kDown + kUp, 1, 0, false, false},
        {5, kDown + kDown + kPgDn, 0, 0, false, false},
        {5, kDown + kPgUp, 0, 0, false, false},
        {40, kPgDn, 16, 16, true, true},
        {40, kPgDn + kPgDn, 32, 32, true, false},
        {40, kPgDn + kPgDn + kPgDn, 32, 32, true, false},
        {40, kPgDn + kPgDn + kDown + kDown + kDown + kDown + kDown + kDown + kDown + kDown, 32,
         32, true, false},
        {40, kPgDn + kDown + kDown, 18, 16, true, true},
        {40, kPgDn + kUp, 16, 16, true, true},
        {40, kEnd, 24, 24, true, false},
        {40, kEnd + kHome, 0, 0, false, true},
        {40, kEnd + kPgUp, 8, 8, true, true},
        {40, kEnd + kPgUp + kPgUp, 0, 0, false, true},
        {40, kDown + kDown + kDown + kHome, 0, 0, false, true},
        {16, kPgDn + kEnd, 0, 0, false, false},
        {17, kPgDn, 16, 16, true, false},
        {17, kEnd + kUp + kDown, 2, 1, true, false},
        // Extended keys may also come as a zero byte and the scan code.
        {40, std::string("\0\x51", 2) + kDown, 17, 16, true, true},
        // Keys without a meaning here change nothing.
        {40, "x\t" + std::string("\xE0\x3B"), 0, 0, false, true},
    };
    for (const Case& c : cases) {
        SetUp();
        Names names(c.count);
        // The added Enter ends the pick and leaves the last page on the screen for the checks
        // below.
        int chosen = pick(names, c.keys + kEnter);
        SCOPED_TRACE(testing::Message() << c.count << " names, case chosen " << c.chosen);
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(shown_names(), expected_page(names, c.page_first));
        EXPECT_EQ(highlighted_row(), c.chosen - c.page_first);
        EXPECT_EQ(capture::screen_text(kTop + 4, kMarkerColumn, kMarkerColumn + 3),
                  c.earlier_marker ? "PgUp" : std::string(4, '\xC4'));
        // The lower marker sits in the bottom frame, so without a later page the double line shows
        // there, in the frame's attribute; the upper one gives way to a single line.
        EXPECT_EQ(capture::screen_text(kBottom, kMarkerColumn, kMarkerColumn + 3),
                  c.later_marker ? "PgDn" : std::string(4, '\xCD'));
        EXPECT_EQ(screen_attribute(kBottom, kMarkerColumn), c.later_marker ? kMessage : kFrame);
    }
}

TEST_F(FieldPickerTest, EscapeAsksForConfirmation) {
    Names names(40);
    // ESC then any other key: the header comes back and the highlight stays.
    EXPECT_EQ(pick(names, kDown + kDown + kEsc + kEnter + kEnter), 2);
    EXPECT_EQ(capture::screen_text(kTop + 1, kInnerLeft, kInnerLeft + 13), "Select a Field");
    EXPECT_EQ(capture::screen_text(kTop + 2, kInnerLeft, kInnerLeft + 20),
              "(Press ESC to CANCEL)");
    EXPECT_EQ(highlighted_row(), 2);

    // An extended key after the first ESC is also "any other key", taken whole.
    SetUp();
    // Down, ESC, PgDn, Down, Enter: PgDn just withdraws the cancel, so the highlight goes from 1
    // to 2. Had it also paged, the result would be 17.
    EXPECT_EQ(pick(names, kDown + kEsc + kPgDn + kDown + kEnter), 2);

    SetUp();
    // The second ESC ends the pick with the question still drawn, so its text can be checked:
    // title replaced, hint blanked over the 22 inner columns, question written on the rule.
    EXPECT_EQ(pick(names, kDown + kEsc + kEsc), -1);
    EXPECT_EQ(capture::screen_text(kTop + 1, kInnerLeft, kInnerLeft + 15), "CANCEL Selection");
    EXPECT_EQ(screen_attribute(kTop + 1, kInnerLeft), kMessage);
    EXPECT_EQ(capture::screen_text(kTop + 2, kInnerLeft, kRight - 1), std::string(22, ' '));
    EXPECT_EQ(screen_attribute(kTop + 2, kInnerLeft), 0x07);
    EXPECT_EQ(capture::screen_text(kTop + 3, kInnerLeft, kInnerLeft + 13), "ESC to confirm");
}

// Input that runs out must end the pick as a cancel, never as a choice of the highlighted name: at
// the start, after moves, while the cancel awaits its confirmation, and after a lead byte without
// its scan code.
TEST_F(FieldPickerTest, TheEndOfTheKeysCancels) {
    Names names(8);
    EXPECT_EQ(pick(names, ""), -1);
    EXPECT_EQ(pick(names, kDown + kDown), -1);
    EXPECT_EQ(pick(names, kDown + kEsc), -1);
    EXPECT_EQ(pick(names, std::string("\xE0")), -1);
}

TEST_F(FieldPickerTest, WindowsTooSmallAreRefusedBeforeDrawing) {
    struct Case {
        int top, left, bottom, right;
        int result;
    };
    // The page size is bottom - top - 5, so bottom 6 gives 0 and bottom 7 gives 1. The inner width
    // is right - left - 1, so right 76 gives 20 and right 77 gives 21, just the length of the ESC
    // hint.
    const std::vector<Case> cases = {
        {1, 55, 5, 78, -3},   // no list row at all
        {1, 55, 6, 78, -3},   // page size 0: nothing could be shown
        {1, 55, 5, 76, -3},   // both too small: the height is checked first
        {1, 55, 22, 76, -4},  // inner width 20
        {1, 55, 7, 77, 0},    // inner width 21, one list row: usable
    };
    Names names(5);
    for (const Case& c : cases) {
        SetUp();
        EXPECT_EQ(pick(names, kEnter, 10, c.top, c.left, c.bottom, c.right), c.result)
            << c.top << "-" << c.bottom << " x " << c.left << "-" << c.right;
        // The refusals are the results below -1; for them the dots must be untouched on the whole
        // screen.
        if (c.result < -1) {
            for (int row = 0; row < kScreenRows; ++row)
                EXPECT_EQ(capture::screen_text(row), std::string(kScreenColumns, '.')) << row;
        }
    }
}

TEST_F(FieldPickerTest, OneListRowStillWorks) {
    Names names(3);
    EXPECT_EQ(pick(names, kDown + kEnter, 10, 1, 55, 7, 78), 0);  // Down wraps on a 1-row page
    // Each PgDn moves on by the page size of 1, so two of them reach index 2, shown on row 6, the
    // single list row.
    EXPECT_EQ(pick(names, kPgDn + kPgDn + kEnter, 10, 1, 55, 7, 78), 2);
    EXPECT_EQ(capture::screen_text(6, kInnerLeft, kInnerLeft + 5), "FIELD2");
}

TEST_F(FieldPickerTest, NamesAreCutToTheItemWidth) {
    Names names(3, "AVERYLONGNAME");
    EXPECT_EQ(pick(names, kDown + kEnter, 10), 1);
    EXPECT_EQ(capture::screen_text(kFirstListRow, kInnerLeft, kRight - 1),
              "AVERYLONGN" + std::string(12, ' '));
    // The highlight is as wide as the item, 10 columns, and not as the window: the eleventh column
    // keeps the item attribute.
    EXPECT_EQ(screen_attribute(kFirstListRow + 1, kInnerLeft + 9), kHighlight);
    EXPECT_EQ(screen_attribute(kFirstListRow + 1, kInnerLeft + 10), kItem);

    // A width beyond the window is brought inside the frame.
    SetUp();
    Names wide(2, std::string(40, 'W').c_str());
    // The width of 60 comes down to 21, one less than the 22 inner columns, so a blank remains
    // before the frame.
    EXPECT_EQ(pick(wide, kEnter, 60), 0);
    EXPECT_EQ(capture::screen_text(kFirstListRow, kInnerLeft, kRight - 2), std::string(21, 'W'));
    EXPECT_EQ(screen_char(kFirstListRow, kRight - 1), ' ');
    EXPECT_EQ(screen_char(kFirstListRow, kRight), 0xBA);
}

TEST_F(FieldPickerTest, AnEmptyListIsACancel) {
    Names names(0);
    // Enter would choose index 0 if the picker read it as usual; with no names there is nothing to
    // choose.
    capture::set_standard_input(kEnter);
    EXPECT_EQ(pick_from_list(names.items.data(), 0, 10, kTop, kLeft, kBottom, kRight, "T", kItem,
                             kHighlight, kMessage, kFrame),
              -1);
}

TEST_F(FieldPickerTest, DrawBoxDrawsTheGivenFrame) {
    // Index 1 is the horizontal line and index 3 the vertical one; the other four are the corners.
    const char single[6] = {'+', '-', '+', '|', '+', '+'};
    // The coordinates are inclusive: columns 10 to 14 give two corners with three dashes between
    // them. The inside keeps its dots and its attribute.
    draw_box(3, 10, 6, 14, 0x4F, single);
    EXPECT_EQ(capture::screen_text(3, 9, 15), ".+---+.");
    EXPECT_EQ(capture::screen_text(4, 9, 15), ".|...|.");
    EXPECT_EQ(capture::screen_text(5, 9, 15), ".|...|.");
    EXPECT_EQ(capture::screen_text(6, 9, 15), ".+---+.");
    EXPECT_EQ(screen_attribute(6, 12), 0x4F);
    EXPECT_EQ(screen_attribute(4, 12), kBackgroundAttr);
}

}  // namespace
