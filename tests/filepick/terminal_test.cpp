// filepick in a real terminal (tmux), alone and started by a '?' answer of ORDAXOS2, with the
// two failure messages of the dialog when no name comes back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/tmux_terminal.h"

namespace {

using test_support::shell_quoted;

TEST(FilepickTerminal, ShowsTheCaptionAndTheFilesAndWritesTheChoice) {
    if (!test_support::tmux_available()) GTEST_SKIP() << "tmux missing (Debian package tmux)";
    test_support::TempDir dir;
    // The names are created out of order, so finding Alpha.dat, beta.csv and gamma.txt on rows 5,
    // 6 and 7 shows that the selector sorts its list.
    for (const char* name : {"gamma.txt", "Alpha.dat", "beta.csv"})
        test_support::write_file(dir.file(name), name);
    // The single quotes matter: without them the shell would expand *.* into the file names and
    // replace $$ in filepick.$$$ by its process id.
    test_support::TmuxTerminal session(
        dir.path(), "TITLE='Select file to SORT' " + shell_quoted(test_support::binary_path("filepick")) +
                        " '*.*' , , , , , , , 'filepick.$$$'");
    // This has to be an ASSERT, because the rows indexed below mean something only once the window
    // has been drawn.
    ASSERT_TRUE(session.wait_for("Select file to SORT")) << session.screen_text();
    std::vector<std::string> screen = session.screen();
    // rfind with position 0 is a prefix test, so the double-line corner must stand in the very
    // first column of the top row.
    EXPECT_EQ(screen[0].rfind("\u2554\u2550", 0), 0u) << session.screen_text();
    EXPECT_NE(screen[2].find("(Press ESC to CANCEL)"), std::string::npos);
    EXPECT_NE(screen[5].find("Alpha.dat"), std::string::npos) << session.screen_text();
    EXPECT_NE(screen[6].find("beta.csv"), std::string::npos) << session.screen_text();
    EXPECT_NE(screen[7].find("gamma.txt"), std::string::npos) << session.screen_text();
    // The keys make three steps down in all. With three files that is a full circle: from
    // Alpha.dat to beta, gamma, Alpha, beta, and Up to Alpha again. A bar that stopped at the last
    // file would give beta.csv instead.
    session.send({"Down", "Down", "Down", "Down", "Up"});
    session.send({"Enter"});
    ASSERT_EQ(session.wait_for_exit(), 0) << session.screen_text();
    EXPECT_EQ(test_support::read_file(dir.file("filepick.$$$")), "Alpha.dat\r\n");
}

TEST(FilepickTerminal, DialogRunsTheSelectorAndTakesItsAnswer) {
    if (!test_support::tmux_available()) GTEST_SKIP() << "tmux missing (Debian package tmux)";
    test_support::TempDir dir;
    test_support::write_file(dir.file("a.dat"), "1\r\n");
    // The records are in descending order and differ from those of a.dat, so the output shows both
    // that this file was picked and that it was sorted.
    test_support::write_file(dir.file("b.dat"), "q\r\np\r\n");
    test_support::TmuxTerminal session(dir.path(),
                                  shell_quoted(test_support::binary_path("ORDAXOS2")) + " -H");
    ASSERT_TRUE(session.wait_for("X to QUIT:")) << session.screen_text();
    session.type("s c c ?");
    session.send({"Enter"});
    ASSERT_TRUE(session.wait_for("Select file to SORT")) << session.screen_text();
    // These two keys must leave the bar on b.dat; the check for C:B.DAT and the one on the output
    // both depend on it.
    session.send({"End", "Down"});
    session.send({"Enter"});
    ASSERT_TRUE(session.wait_for("ENTER NAME OF OUTPUT FILE")) << session.screen_text();
    // One snapshot serves both checks, so they judge the same screen: the picked name is shown in
    // upper case with its drive, and no window corner remains.
    std::string shown = session.screen_text();
    EXPECT_NE(shown.find("C:B.DAT"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("\u2554"), std::string::npos) << "selector window left behind\n" << shown;
    session.type("out.dat v 1 1 c a 0");
    session.send({"Enter"});
    ASSERT_EQ(session.wait_for_exit(), 0) << session.screen_text();
    // Six bytes are exactly the two sorted records with their CR LF; whatever follows them is not
    // checked.
    EXPECT_EQ(test_support::read_file(dir.file("OUT.DAT")).substr(0, 6), "p\r\nq\r\n");
}

TEST(FilepickTerminal, NoNameBackEndsTheRunWithItsMessage) {
    if (!test_support::tmux_available()) GTEST_SKIP() << "tmux missing (Debian package tmux)";
    struct Case {
        const char* what;
        std::string stand_in;  // script replacing filepick; empty: the real one, cancelled
        int exit_code;
        std::string message;
    };
    // The shell loop leaves the last argument, the answer file, in $last and writes only CR LF
    // there. So the second case has an answer file without a name in it, while the first has no
    // answer file to open; the exit codes 1 and 4 tell them apart.
    const std::vector<Case> cases = {
        {"cancelled", "", 4, "Unable to open File Selector Work File.  ORDAX cancelled!"},
        {"empty answer", "for a; do last=$a; done; printf '\\r\\n' > \"$last\"\n", 1,
         "Bad File Selector Work File.  ORDAX cancelled!"},
    };
    for (const Case& c : cases) {
        test_support::TempDir dir;
        test_support::write_file(dir.file("a.dat"), "1\r\n");
        test_support::TempDir bin;
        std::string program = test_support::binary_path("ORDAXOS2");
        if (!c.stand_in.empty()) {
            program = bin.file("ORDAXOS2");
            std::filesystem::copy_file(test_support::binary_path("ORDAXOS2"), program);
            chmod(program.c_str(), 0700);
            // Like the real selector, it leaves its answer in a file of the user's own.
            test_support::write_file(bin.file("filepick"), "#!/bin/sh\numask 077\n" + c.stand_in);
            chmod(bin.file("filepick").c_str(), 0700);
        }
        test_support::TmuxTerminal session(dir.path(), shell_quoted(program) + " -H");
        ASSERT_TRUE(session.wait_for("X to QUIT:")) << session.screen_text();
        session.type("s c c ?");
        session.send({"Enter"});
        if (c.stand_in.empty()) {
            ASSERT_TRUE(session.wait_for("Select file to SORT")) << session.screen_text();
            // The first Escape only brings up a request to confirm. Waiting for that text makes
            // sure the second Escape answers it.
            session.send({"Escape"});
            ASSERT_TRUE(session.wait_for("ESC to confirm")) << session.screen_text();
            session.send({"Escape"});
        }
        ASSERT_TRUE(session.wait_for(c.message)) << c.what << "\n" << session.screen_text();
        EXPECT_EQ(session.wait_for_exit(), c.exit_code) << c.what;
        EXPECT_FALSE(test_support::file_exists(dir.file("filepick.$$$"))) << c.what;
    }
}

}  // namespace
