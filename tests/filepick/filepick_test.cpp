// filepick on its own, and the '?' answers of the ORDAXOS2 dialog that start it, with keys
// fed through standard input.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

using test_support::ProgramResult;
using test_support::TempDir;

namespace {

// The cursor keys are two bytes each, 0xE0 and then a key code, while Enter and Esc are a single
// byte. Key sequences are built by joining these strings.
const std::string kDown = "\xE0\x50", kEnd = "\xE0\x4F", kPgDn = "\xE0\x51", kEnter = "\r",
                  kEsc = "\x1B";
// The same seven commas that ORDAXOS2 puts between the mask and the work file when it starts the
// selector.
const std::vector<std::string> kEmptyArguments(7, ",");

ProgramResult run_filepick(const TempDir& dir, const std::string& mask, const std::string& keys,
                           const std::vector<std::string>& environment = {}) {
    std::vector<std::string> argv = {test_support::binary_path("filepick"), mask};
    argv.insert(argv.end(), kEmptyArguments.begin(), kEmptyArguments.end());
    argv.push_back("filepick.$$$");
    return test_support::run_program(argv, keys, dir.path(), environment);
}

void make_files(const TempDir& dir, const std::vector<std::string>& names) {
    for (const std::string& name : names) test_support::write_file(dir.file(name), name);
}

// The names filepick offers for mask, in its order: the i-th is chosen with i Downs.
std::vector<std::string> offered_names(const TempDir& dir, const std::string& mask) {
    std::vector<std::string> names;
    // With two files, 0 Downs give the first, 1 gives the second, and 2 give the first again,
    // which ends the loop. When nothing matches, the first run fails and the list stays empty. The
    // limit of 40 stops the loop if the list never wraps, so a test must offer fewer names than
    // that.
    for (int i = 0; i < 40; ++i) {
        std::string keys;
        for (int k = 0; k < i; ++k) keys += kDown;
        ProgramResult result = run_filepick(dir, mask, keys + kEnter);
        if (result.exit_code != 0) break;
        std::string answer = test_support::read_file(dir.file("filepick.$$$"));
        // Removed before the next run, so that a run which writes nothing cannot pass off this
        // answer as its own.
        std::filesystem::remove(dir.file("filepick.$$$"));
        // Three bytes are the shortest answer: a name of one character and the CR LF that is cut
        // off below.
        EXPECT_GE(answer.size(), 3u);
        EXPECT_EQ(answer.substr(answer.size() - 2), "\r\n");
        std::string name = answer.substr(0, answer.size() - 2);
        if (!names.empty() && name == names.front()) break;  // Down wrapped around
        names.push_back(name);
    }
    return names;
}

TEST(Filepick, OffersTheMatchingFilesInOrder) {
    TempDir dir;
    make_files(dir, {"b.txt", "A.dat", "c.TXT", "README", "notes.Txt.bak", "x1.txt", "x22.txt"});
    // A folder whose name fits *.txt, which must be missing from every list below.
    std::filesystem::create_directory(dir.file("sub.txt"));
    struct Case {
        std::string mask;
        std::vector<std::string> names;
    };
    // The order ignores case, so README comes between notes.Txt.bak and x1.txt. "*.*" also takes
    // README, which has no dot. "?" stands for exactly one character, so x?.txt takes x1.txt but
    // not x22.txt. "*.t*" takes notes.Txt.bak because the second star runs on over ".bak".
    const std::vector<Case> cases = {
        {"*.*", {"A.dat", "b.txt", "c.TXT", "notes.Txt.bak", "README", "x1.txt", "x22.txt"}},
        {"*", {"A.dat", "b.txt", "c.TXT", "notes.Txt.bak", "README", "x1.txt", "x22.txt"}},
        {"*.txt", {"b.txt", "c.TXT", "x1.txt", "x22.txt"}},
        {"*.TXT", {"b.txt", "c.TXT", "x1.txt", "x22.txt"}},
        {"x?.txt", {"x1.txt"}},
        {"x*.txt", {"x1.txt", "x22.txt"}},
        {"readme", {"README"}},
        {"*.t*", {"b.txt", "c.TXT", "notes.Txt.bak", "x1.txt", "x22.txt"}},
    };
    for (const Case& c : cases) EXPECT_EQ(offered_names(dir, c.mask), c.names) << c.mask;
}

TEST(Filepick, KeysChooseAndCancel) {
    TempDir dir;
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) names.push_back("f" + std::to_string(100 + i) + ".dat");
    make_files(dir, names);
    struct Case {
        std::string keys;
        int exit_code;
        std::string chosen;  // empty: no work file
    };
    // The list fills the screen inside the frame: 19 names a page.
    const std::vector<Case> cases = {
        {kEnter, 0, "f100.dat"},
        {kDown + kDown + kEnter, 0, "f102.dat"},
        {kPgDn + kEnter, 0, "f119.dat"},
        {kEnd + kEnter, 0, "f111.dat"},
        {kEsc + kEnter + kDown + kEnter, 0, "f101.dat"},
        {kEsc + kEsc, 1, ""},
        {kDown + kDown, 1, ""},
        {"", 1, ""},
    };
    for (const Case& c : cases) {
        // Without this, the answer of the case before would still be there and a cancelled run
        // would seem to have written one. Removing a file that does not exist is no error, which
        // the first case relies on.
        std::filesystem::remove(dir.file("filepick.$$$"));
        ProgramResult result = run_filepick(dir, "*.*", c.keys);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        if (c.chosen.empty()) {
            EXPECT_FALSE(test_support::file_exists(dir.file("filepick.$$$")));
        } else {
            EXPECT_EQ(test_support::read_file(dir.file("filepick.$$$")), c.chosen + "\r\n");
        }
    }
}

TEST(Filepick, RefusesWhatItCannotDo) {
    TempDir dir;
    // The folder is still empty here. Finding no match ends with status 1, like a cancel, while
    // wrong usage ends with status 2.
    ProgramResult none = run_filepick(dir, "*.*", kEnter);
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_NE(none.err.find("No files match *.*"), std::string::npos) << none.err;
    EXPECT_FALSE(test_support::file_exists(dir.file("filepick.$$$")));

    make_files(dir, {"a.txt"});
    // Only the mask is given and no work file. a.txt exists by now, so the refusal cannot come
    // from an empty list.
    ProgramResult usage =
        test_support::run_program({test_support::binary_path("filepick"), "*.*"}, "", dir.path());
    EXPECT_EQ(usage.exit_code, 2);
    EXPECT_NE(usage.err.find("usage: filepick"), std::string::npos);
}

TEST(Filepick, RefusesAnAnswerFileItCannotCreate) {
    SKIP_UNLESS_UNPRIVILEGED("root may create a file in any directory");
    TempDir dir;
    make_files(dir, {"a.txt"});
    std::filesystem::create_directory(dir.file("locked"));
    // Mode 0500 lets the folder be entered and read, but no file can be created in it.
    chmod(dir.file("locked").c_str(), 0500);
    // The commas are left out here: a mask and a work file are enough, and the last argument is
    // the work file.
    ProgramResult unwritable = test_support::run_program(
        {test_support::binary_path("filepick"), "*.*", "locked/answer"}, kEnter, dir.path());
    chmod(dir.file("locked").c_str(), 0700);
    EXPECT_EQ(unwritable.exit_code, 2);
    EXPECT_NE(unwritable.err.find("cannot create locked/answer"), std::string::npos)
        << unwritable.err;
}

// ORDAXOS2 with its own copy of a stand-in filepick, to give the dialog answers that the real
// selector never gives.
struct SelectorStandIn {
    TempDir bin;
    std::string ordax;
    // The script is the body of an sh program and finds the work file in its last argument. The
    // object must outlive the run, since the program and its selector lie in its bin folder.
    explicit SelectorStandIn(const std::string& script) {
        ordax = bin.file("ORDAXOS2");
        std::filesystem::copy_file(test_support::binary_path("ORDAXOS2"), ordax);
        // Like the real selector, it leaves its answer in a file of the user's own.
        test_support::write_file(bin.file("filepick"), "#!/bin/sh\numask 077\n" + script);
        chmod(bin.file("filepick").c_str(), 0700);
        chmod(ordax.c_str(), 0700);
    }
};

TEST(FileSelectorAnswers, DialogTakesTheChosenName) {
    TempDir dir;
    make_files(dir, {"a.dat", "b.dat"});
    test_support::write_file(dir.file("b.dat"), "zz\r\nyy\r\nxx\r\n");
    // The reply line, then the selector's keys, then the rest of the replies.
    std::string input = "s c c ?\n" + kDown + kEnter + "out.dat v 1 2 c a 0\n";
    ProgramResult result =
        test_support::run_program({test_support::binary_path("ORDAXOS2"), "-Q"}, input, dir.path());
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("C:B.DAT"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("sorting C:B.DAT ===> C:OUT.DAT"), std::string::npos);
    std::string sorted = test_support::read_file(dir.file("OUT.DAT"));
    // Three records of four bytes make the 12 bytes compared; whatever follows them in the file is
    // not checked.
    EXPECT_EQ(sorted.substr(0, 12), "xx\r\nyy\r\nzz\r\n");
    EXPECT_FALSE(test_support::file_exists(dir.file("filepick.$$$")));
}

TEST(FileSelectorAnswers, NoUsableAnswerEndsTheRun) {
    enum class Selector { kReal, kStandIn, kNone };
    struct Case {
        const char* what;
        Selector selector;
        std::string script;  // the stand-in selector
        int exit_code;
        std::string message;
    };
    const std::string unable =
        "Unable to open File Selector Work File.  ORDAX cancelled!\nNo such file or directory\n";
    const std::string bad = "Bad File Selector Work File.  ORDAX cancelled!\r\n";
    const std::string name120(120, 'n');
    // Status 4 means that no work file was there, 1 that it held no name, and 8 that the name was
    // read but no such file exists.
    const std::vector<Case> cases = {
        {"cancelled in the real selector", Selector::kReal, "", 4, unable},
        {"work file with only CR LF", Selector::kStandIn,
         "for a; do last=$a; done; printf '\\r\\n' > \"$last\"\n", 1, bad},
        {"empty work file", Selector::kStandIn, "for a; do last=$a; done; : > \"$last\"\n", 1,
         bad},
        {"selector that ends without an answer", Selector::kStandIn, "exit 0\n", 4, unable},
        {"no selector to start", Selector::kNone, "", 4, unable},
        {"a 120-character answer keeps 94 characters", Selector::kStandIn,
         "for a; do last=$a; done; printf '" + name120 + "\\r\\n' > \"$last\"\n", 8,
         "C:" + std::string(94, 'N') + ":"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        make_files(dir, {"a.dat"});
        std::string program = test_support::binary_path("ORDAXOS2");
        std::unique_ptr<SelectorStandIn> stand_in;
        // The case without a selector needs this private copy as well, because its filepick is
        // deleted and the built one must stay in place.
        if (c.selector != Selector::kReal) {
            stand_in = std::make_unique<SelectorStandIn>(c.script);
            program = stand_in->ordax;
            // Nothing called filepick can then be run, beside the program or on PATH.
            if (c.selector == Selector::kNone)
                std::filesystem::remove(stand_in->bin.file("filepick"));
        }
        std::string keys = c.selector == Selector::kReal ? kEsc + kEsc : "";
        // With this PATH the scripts can use only what the shell has built in, such as printf, and
        // no outside command such as cat or dirname.
        ProgramResult result = test_support::run_program(
            {program, "-Q"}, "s c c ?\n" + keys + "\n\n", dir.path(), {"PATH=/nonexistent"});
        EXPECT_EQ(result.exit_code, c.exit_code) << c.what << "\n" << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.what << "\n" << result.err;
        EXPECT_FALSE(test_support::file_exists(dir.file("filepick.$$$"))) << c.what;
        // The job block is saved only after the dialog, so its absence shows that the run ended at
        // the question.
        EXPECT_FALSE(test_support::file_exists(dir.file("SORTPARM.DAT"))) << c.what;
    }
}

}  // namespace
