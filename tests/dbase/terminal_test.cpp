// The field picker of a dBase key question in a real terminal (tmux): '?', arrow and page
// keys, Enter, ESC ESC, and the screen put back afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dbase/dbase_tables.h"
#include "tests/support/test_support.h"
#include "tests/support/tmux_terminal.h"

using dbase_tables::Field;
using dbase_tables::Row;

namespace {

// Drives the sorter through a tmux session the way a user would, with a table of 40 fields so that
// the picker needs more than one page. Keys are sent, then the test waits for a text that marks
// the next state before it reads the screen, because the program draws in its own time. One pass
// picks the first key, a second cancels the picker, and the sorted file is finally read to prove
// that the highlighted field became the key.
const char kPrompt[] = "scroll field display:";

// One corner or side character is enough to count as a frame, so a window that was only partly
// removed is still noticed.
bool has_frame(const std::string& screen) {
    for (const char* frame : {"\u2554", "\u2557", "\u255A", "\u255D", "\u2551"})
        if (screen.find(frame) != std::string::npos) return true;
    return false;
}

TEST(Terminal, FieldPickerAtADbaseKeyQuestion) {
    if (!test_support::tmux_available()) GTEST_SKIP() << "tmux missing (Debian package tmux)";
    std::vector<Field> fields;
    for (int i = 1; i <= 40; ++i) fields.push_back({"F" + std::to_string(100 + i), 'C', 2});
    std::vector<Row> rows;
    for (int r = 0; r < 6; ++r) {
        Row row;
        // Steps of 7 modulo 10 give the six rows different digits within a field. For F119 (i =
        // 18) they are 4, 1, 8, 5, 2, 9, so the input is not already in order.
        for (int i = 0; i < 40; ++i) row.push_back(std::to_string((r * 7 + i * 3) % 10) + "x");
        rows.push_back(row);
    }
    test_support::TempDir dir;
    test_support::write_file(dir.file("T.DBF"), dbase_tables::dbase3_table(0x03, fields, rows));

    test_support::TmuxTerminal session(dir.path(), test_support::shell_quoted(test_support::binary_path("ORDAXOS2")) + " -H");
    ASSERT_TRUE(session.wait_for("X to QUIT:")) << session.screen_text();
    session.type("s c c t.dbf out.dbf");
    session.send({"Enter"});
    ASSERT_TRUE(session.wait_for(kPrompt)) << session.screen_text();
    // Kept as the reference for the screen once the picker has closed.
    std::vector<std::string> before = session.screen();
    EXPECT_EQ(before[0].rfind("Field Name Typ Strt Len", 0), 0u) << session.screen_text();
    EXPECT_NE(before[2].find("DELETE IND  C  0001 001"), std::string::npos);

    // '?': the picker over the right of the screen, first page, first name highlighted.
    session.type("?");
    session.send({"Enter"});
    ASSERT_TRUE(session.wait_for("Select a Field")) << session.screen_text();
    std::vector<std::string> picker = session.screen();
    EXPECT_TRUE(has_frame(session.screen_text()));
    EXPECT_NE(picker[3].find("(Press ESC to CANCEL)"), std::string::npos) << session.screen_text();
    // Rows 6 to 21 hold the 16 names of a page, F101 to F116, so the next page starts at F117.
    EXPECT_NE(picker[6].find("F101"), std::string::npos) << session.screen_text();
    EXPECT_NE(picker[21].find("F116"), std::string::npos) << session.screen_text();
    EXPECT_NE(picker[22].find("PgDn"), std::string::npos) << session.screen_text();

    // PgDn: the second page; three Downs and an Up: F119.
    session.send({"NPage"});
    ASSERT_TRUE(session.wait_for("PgUp")) << session.screen_text();
    EXPECT_NE(session.screen()[6].find("F117"), std::string::npos) << session.screen_text();
    // From F117 three Downs reach F120 and the Up goes back to F119, which tests both directions.
    session.send({"Down", "Down", "Down", "Up"});
    session.send({"Enter"});
    ASSERT_TRUE(session.wait_for("Enter Sort sequence")) << session.screen_text();
    std::vector<std::string> after = session.screen();
    EXPECT_FALSE(has_frame(session.screen_text())) << session.screen_text();
    // Only the top 16 rows are compared, because the dialog goes on below them with the picked
    // name and the next question.
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 16),
              std::vector<std::string>(before.begin(), before.begin() + 16))
        << session.screen_text();
    EXPECT_NE(session.screen_text().find("F119"), std::string::npos) << session.screen_text();
    session.type("d");
    session.send({"Enter"});

    // Second key: '?' then ESC ESC cancels; the empty name is not found.
    ASSERT_TRUE(session.wait_for("Field     2")) << session.screen_text();
    session.type("?");
    session.send({"Enter"});
    ASSERT_TRUE(session.wait_for("Select a Field")) << session.screen_text();
    session.send({"Escape"});
    // The first Escape only asks for confirmation; waiting for that message ensures the second one
    // answers it.
    ASSERT_TRUE(session.wait_for("ESC to confirm")) << session.screen_text();
    session.send({"Escape"});
    ASSERT_TRUE(session.wait_for("Sorry, I can't find the field!")) << session.screen_text();
    EXPECT_FALSE(has_frame(session.screen_text())) << session.screen_text();
    // The field list heading must be back after a cancel as well as after a pick.
    EXPECT_EQ(session.screen()[0], before[0]);
    // Enter leaves the error message, and the same key number is asked again, so the cancel used
    // up no key.
    session.send({"Enter"});
    ASSERT_TRUE(session.wait_for("Field     2")) << session.screen_text();
    // Ends the key list with F119 as the only key.
    session.type("0");
    session.send({"Enter"});
    // The output is read only after the program has ended, when it is complete.
    ASSERT_EQ(session.wait_for_exit(), 0) << session.screen_text();

    // The table is sorted on F119, descending.
    std::string output = test_support::read_file(dir.file("OUT.DBF"));
    // The header is 32 bytes, 40 descriptors of 32 bytes and the end mark, 1313 bytes in total.
    std::vector<std::string> sorted = dbase_tables::split_records(
        output, 32 + 32 * 40 + 1, dbase_tables::record_length(fields));
    ASSERT_EQ(sorted.size(), rows.size());
    // Starts at 1 to compare neighbours; index 18 is F119, as the names start at F101. The
    // expected digits run 9, 8, 5, 4, 2, 1.
    for (size_t i = 1; i < sorted.size(); ++i)
        EXPECT_GE(dbase_tables::field_value(fields, sorted[i - 1], 18),
                  dbase_tables::field_value(fields, sorted[i], 18));
}

}  // namespace
