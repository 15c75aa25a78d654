// The installed toolset, as a user meets it: cmake --install put it into a prefix (the test
// fixture install_into_prefix), and everything here runs from other directories, without the
// build tree. Every part is in its place, the programs run and find their help file and
// library, outside C programs build against the library through pkg-config and through
// find_package, every program answers --help and --version, and the manual pages format
// without a warning.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/install/installed_tree.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using installed_tree::installed;
using installed_tree::on_path;
using installed_tree::shell;
using installed_tree::split;
using test_support::ProgramResult;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

const std::string& kPrefix = installed_tree::prefix();

std::string program(const std::string& name) { return installed(ORDAX_INSTALL_BINDIR, name); }
std::string library_folder() { return kPrefix + "/" + ORDAX_INSTALL_LIBDIR; }

TEST(InstalledTree, HoldsEveryPartInItsPlace) {
    struct Part {
        std::string path;
        std::string link_target;  // empty: a regular file
        bool executable;
    };
    const std::string lib = ORDAX_INSTALL_LIBDIR;
    const std::string bin = ORDAX_INSTALL_BINDIR;
    const Part parts[] = {
        {bin + "/ordax", "", true},
        {bin + "/ORDAXOS2", "", true},
        {bin + "/ordaxos2", "ORDAXOS2", true},
        {bin + "/ordf32", "", true},
        {bin + "/filepick", "", true},
        {bin + "/bytelens", "", true},
        {lib + "/libbytelens.so.1.0.0", "", false},
        {lib + "/libbytelens.so.1", "libbytelens.so.1.0.0", false},
        {lib + "/libbytelens.so", "libbytelens.so.1", false},
        {lib + "/pkgconfig/bytelens.pc", "", false},
        {lib + "/cmake/bytelens/bytelensConfig.cmake", "", false},
        {lib + "/cmake/bytelens/bytelensConfigVersion.cmake", "", false},
        {std::string(ORDAX_INSTALL_INCLUDEDIR) + "/bytelens.h", "", false},
        {std::string(ORDAX_INSTALL_DATADIR) + "/ordax/ORDAXOS2.HLP", "", false},
        {std::string(ORDAX_INSTALL_DOCDIR) + "/README.md", "", false},
        {bin + "/ordax-dask", "", true},
        {"lib/python3/dist-packages/ordax_dask/__init__.py", "", false},
        {"lib/python3/dist-packages/ordax_dask/command.py", "", false},
        {"lib/python3/dist-packages/ordax_dask/options.py", "", false},
        {"lib/python3/dist-packages/ordax_dask/records.py", "", false},
        {"lib/python3/dist-packages/ordax_dask/steps.py", "", false},
        {"lib/python3/dist-packages/ordax_dask/version.py", "", false},
    };
    for (const Part& part : parts) {
        SCOPED_TRACE(part.path);
        fs::path path = kPrefix + "/" + part.path;
        if (part.link_target.empty()) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
        } else {
            ASSERT_TRUE(fs::is_symlink(fs::symlink_status(path)));
            EXPECT_EQ(fs::read_symlink(path).string(), part.link_target);
        }
        if (part.executable) {
            EXPECT_EQ(access(path.c_str(), X_OK), 0);
        }
    }
    EXPECT_EQ(read_file(installed(ORDAX_INSTALL_DATADIR, "ordax/ORDAXOS2.HLP")),
              read_file(test_support::source_path("dialog/ORDAXOS2.HLP")));
}

TEST(InstalledTree, TheLibraryCarriesItsVersionedName) {
    if (!on_path("readelf")) GTEST_SKIP() << "readelf is not installed";
    ProgramResult dynamic =
        shell("readelf -d '" + library_folder() + "/libbytelens.so.1.0.0'", "/");
    ASSERT_EQ(dynamic.exit_code, 0) << dynamic.err;
    EXPECT_NE(dynamic.out.find("Library soname: [libbytelens.so.1]"), std::string::npos) << dynamic.out;
}

// Each program through its installed path (and ORDAXOS2 through its lower-case link), run in a
// directory that holds nothing.
// The fault seams of the tests (ORDAX_FAIL_WRITE, ORDAX_FAIL_READ) are in no installed file: a
// stray entry in a user's environment cannot cut an output short.
TEST(InstalledTree, HoldsNoFaultSeam) {
    const std::vector<std::string> files = {
        program("ORDAXOS2"), program("ordf32"), program("filepick"), program("bytelens"),
        installed(ORDAX_INSTALL_LIBDIR, "libbytelens.so.1")};
    for (const std::string& file : files) {
        const std::string bytes = test_support::read_file(file);
        ASSERT_GT(bytes.size(), 0u) << file;
        EXPECT_EQ(bytes.find("ORDAX_FAIL"), std::string::npos) << file;
    }
}

TEST(InstalledPrograms, AnswerHelpAndVersionOnStandardOutput) {
    struct Case {
        std::string name;
        std::string shown_name;  // in the usage line, --version and the manual page's name
    };
    const Case cases[] = {{"ordax", "ordax"},       {"ORDAXOS2", "ORDAXOS2"},
                          {"ordaxos2", "ORDAXOS2"}, {"ordf32", "ordf32"},
                          {"filepick", "filepick"}, {"bytelens", "bytelens"},
                          {"ordax-dask", "ordax-dask"}};
    TempDir elsewhere;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramResult help = test_support::run_program({program(c.name), "--help"}, "", elsewhere.path());
        EXPECT_EQ(help.exit_code, 0);
        EXPECT_EQ(help.out.rfind("Usage: " + c.shown_name + " ", 0), 0u) << help.out;
        EXPECT_NE(help.out.find(c.shown_name + "(1)"), std::string::npos) << help.out;
        EXPECT_TRUE(fs::is_regular_file(installed(ORDAX_INSTALL_MANDIR, "man1/" + c.shown_name + ".1")))
            << "the manual page --help names";
        EXPECT_EQ(help.err, "");
        ProgramResult version =
            test_support::run_program({program(c.name), "--version"}, "", elsewhere.path());
        EXPECT_EQ(version.exit_code, 0);
        EXPECT_EQ(version.out, c.shown_name + " (ORDAX for Linux) " ORDAX_VERSION "\n");
        EXPECT_EQ(version.err, "");
        EXPECT_TRUE(fs::is_empty(elsewhere.path())) << "nothing is written";
    }
}

TEST(InstalledPrograms, ORDAXOS2ShowsItsHelpScreensFromAnyDirectory) {
    const std::string help = read_file(test_support::source_path("dialog/ORDAXOS2.HLP"));
    const std::string first_line = help.substr(0, help.find('\n') + 1);
    for (const char* name : {"ORDAXOS2", "ordaxos2"}) {
        SCOPED_TRACE(name);
        TempDir elsewhere;
        ProgramResult shown = test_support::run_program({program(name), "-Q"}, "?\n" + std::string(20, '\n'),
                                                        elsewhere.path());
        EXPECT_EQ(shown.exit_code, 0);
        EXPECT_EQ(shown.err, "");
        EXPECT_NE(shown.out.find(first_line), std::string::npos) << shown.out;
    }
}

TEST(InstalledPrograms, ORDAXOS2RunsTheSampleJobInAnotherDirectory) {
    TempDir job;
    const std::string sample = read_file(test_support::source_path("data/sample.txt"));
    write_file(job.file("sample.txt"), sample);
    write_file(job.file("sort-sample.rep"), read_file(test_support::source_path("data/sort-sample.rep")));
    ProgramResult run = test_support::run_program({program("ORDAXOS2"), "-Q", "@sort-sample.rep"}, "",
                                                  job.path());
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;

    // The replies sort the CR LF lines on columns 1-12, ascending; the names there differ.
    std::vector<std::string> lines;
    for (size_t at = 0; at < sample.size();) {
        size_t end = sample.find("\r\n", at) + 2;
        lines.push_back(sample.substr(at, end - at));
        at = end;
    }
    std::sort(lines.begin(), lines.end(),
              [](const std::string& a, const std::string& b) { return a.compare(0, 12, b, 0, 12) < 0; });
    std::string expected;
    for (const std::string& line : lines) expected += line;
    EXPECT_EQ(read_file(job.file("SAMPLE.SRT")), expected);  // the sample has no end mark
}

TEST(InstalledPrograms, BytelensFindsItsLibrary) {
    TempDir elsewhere;
    write_file(elsewhere.file("ab.txt"), "ab\nc");
    ProgramResult shown = test_support::run_program({program("bytelens"), "ab.txt"}, "", elsewhere.path());
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_EQ(shown.out, "...\r\nab\x01\r\n660\r\n12A\r\n..\r\nc\x01\r\n60\r\n30\r\n");
}

TEST(InstalledPrograms, OrdfSortsStandardInput) {
    TempDir elsewhere;
    ProgramResult sorted = test_support::run_program({program("ordf32"), "1", "1", "A"}, "b\r\nc\r\na\r\n",
                                                     elsewhere.path());
    ASSERT_EQ(sorted.exit_code, 0) << sorted.err;
    EXPECT_EQ(sorted.out, "a\r\nb\r\nc\r\n");
}

TEST(InstalledPrograms, OrdaxSortsAPipeAsSortDoes) {
    TempDir elsewhere;
    ProgramResult sorted = test_support::run_program({program("ordax"), "-t", ":", "-k2,2n"},
                                                     "b:10\na:9\nc:-1", elsewhere.path());
    ASSERT_EQ(sorted.exit_code, 0) << sorted.err;
    EXPECT_EQ(sorted.out, "c:-1\na:9\nb:10\n");
    EXPECT_TRUE(fs::is_empty(elsewhere.path())) << "nothing is written";
}

// The installed ordax-dask sorts on a local cluster of its own with the installed ordax beside
// it, into the bytes the installed ordax writes, and leaves nothing else behind.
TEST(InstalledPrograms, OrdaxDaskSortsOnALocalClusterWithTheOrdaxBesideIt) {
    if (shell("'" ORDAX_DASK_PYTHON "' -c 'import distributed'", "/").exit_code != 0)
        GTEST_SKIP() << ORDAX_DASK_PYTHON " has no Dask distributed (python3-distributed)";
    TempDir job;
    std::string first, second;
    for (int n = 0; n < 2000; ++n) {
        std::string line = std::string(1, "abc"[n % 3]) + " " + std::to_string(n % 17) + "\n";
        (n % 2 ? first : second) += line;
    }
    write_file(job.file("first"), first);
    write_file(job.file("second"), second + "z 3");
    ProgramResult run = test_support::run_program(
        {program("ordax-dask"), "--local-workers=2", "--parts=3", "--split-size=4K", "-k2,2n",
         "--single-file", "first", "second", "-o", "sorted"},
        "", job.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    ProgramResult expected =
        test_support::run_program({program("ordax"), "-k2,2n", "first", "second"}, "", job.path());
    EXPECT_EQ(read_file(job.file("sorted")), expected.out);
    EXPECT_EQ(std::distance(fs::directory_iterator(job.path()), fs::directory_iterator()), 3)
        << "the inputs and the output only";
}

// An outside program of the library's users: its display of fixed records of 4 bytes.
const char kCaller[] =
    "#include <bytelens.h>\n"
    "#include <stdio.h>\n"
    "int main(void) {\n"
    "    static const char in[] = \"AB\\tCxy\\r\\x7f\";\n"
    "    char out[BYTELENS_OUT_SIZE_MAX(8)];\n"
    "    int count = BYTELENS(in, 8, 4, out);\n"
    "    fwrite(out, 1, (size_t)count, stdout);\n"
    "    return count == 48 && out[count] == 0 ? 0 : 1;\n"
    "}\n";
const std::string kCallerDisplay =
    "....\r\nAB\x01" "C\r\n4404\r\n1293\r\n....\r\nxy\x01\x7f\r\n7707\r\n89DF\r\n";

// Builds caller.c of project against the installed library through pkg-config and runs it.
ProgramResult build_and_run_with_pkg_config(const TempDir& project) {
    const std::vector<std::string> environment = {"PKG_CONFIG_PATH=" + library_folder() + "/pkgconfig"};
    ProgramResult built = shell(std::string(ORDAX_C_COMPILER) + " " ORDAX_SANITIZE_FLAGS
                                " -Wall -Wextra -Werror -o caller caller.c $(pkg-config --cflags --libs bytelens)",
                                project.path(), environment);
    if (built.exit_code != 0) return built;
    return test_support::run_program({project.file("caller")}, "", project.path(),
                                     {"LD_LIBRARY_PATH=" + library_folder()});
}

TEST(InstalledLibrary, BuildsIntoACProgramThroughPkgConfig) {
    if (!on_path("pkg-config")) GTEST_SKIP() << "pkg-config is not installed";
    TempDir project;
    write_file(project.file("caller.c"), kCaller);
    ProgramResult version = shell("pkg-config --modversion bytelens", project.path(),
                                  {"PKG_CONFIG_PATH=" + library_folder() + "/pkgconfig"});
    EXPECT_EQ(version.out, ORDAX_VERSION "\n") << version.err;
    ProgramResult ran = build_and_run_with_pkg_config(project);
    EXPECT_EQ(ran.exit_code, 0) << ran.err;
    EXPECT_EQ(ran.out, kCallerDisplay);
}

// The text of each .EX ... .EE block after the heading .SH EXAMPLES of a manual page, with
// the escapes the pages use in them undone (\e a backslash, \& nothing, \- a minus).
std::vector<std::string> example_blocks(const std::string& page) {
    std::vector<std::string> blocks;
    std::stringstream lines(page);
    bool in_examples = false;
    bool in_block = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(".SH ", 0) == 0) in_examples = line == ".SH EXAMPLES";
        if (!in_examples) continue;
        if (line == ".EX") {
            in_block = true;
            blocks.emplace_back();
        } else if (line == ".EE") {
            in_block = false;
        } else if (in_block) {
            std::string text;
            for (size_t i = 0; i < line.size(); ++i) {
                if (line[i] == '\\' && i + 1 < line.size()) {
                    char escape = line[++i];
                    if (escape == 'e') text += '\\';
                    if (escape == '-') text += '-';
                } else {
                    text += line[i];
                }
            }
            blocks.back() += text + "\n";
        }
    }
    return blocks;
}

// BYTELENS(3) shows a C program and the display it writes: the program builds against the
// installed library and writes exactly that display (each line ended by CR LF, the byte 0x01
// shown as ^A on the page).
TEST(InstalledLibrary, RunsTheExampleOfItsManualPageAsThePageShows) {
    if (!on_path("pkg-config")) GTEST_SKIP() << "pkg-config is not installed";
    const std::vector<std::string> blocks =
        example_blocks(read_file(installed(ORDAX_INSTALL_MANDIR, "man3/BYTELENS.3")));
    ASSERT_EQ(blocks.size(), 2u);
    std::string display;
    for (const std::string& line : split(blocks[1], '\n')) {
        std::string shown = line;
        for (size_t at; (at = shown.find("^A")) != std::string::npos;) shown.replace(at, 2, "\x01");
        display += shown + "\r\n";
    }
    TempDir project;
    write_file(project.file("caller.c"), blocks[0]);
    ProgramResult ran = build_and_run_with_pkg_config(project);
    ASSERT_EQ(ran.exit_code, 0) << ran.out << ran.err;
    EXPECT_EQ(ran.out, display);
}

TEST(InstalledLibrary, BuildsIntoACProgramThroughFindPackage) {
    TempDir project;
    write_file(project.file("caller.c"), kCaller);
    write_file(project.file("CMakeLists.txt"),
               "cmake_minimum_required(VERSION 3.25)\n"
               "project(caller LANGUAGES C)\n"
               "find_package(bytelens " ORDAX_VERSION " REQUIRED)\n"
               "add_executable(caller caller.c)\n"
               "target_link_libraries(caller PRIVATE bytelens::bytelens)\n");
    const std::string cmake = ORDAX_CMAKE_COMMAND;
    ProgramResult configured = test_support::run_program(
        {cmake, "-S", project.path(), "-B", project.file("build"), "-DCMAKE_PREFIX_PATH=" + kPrefix,
         "-DCMAKE_C_COMPILER=" ORDAX_C_COMPILER, "-DCMAKE_C_FLAGS=" ORDAX_SANITIZE_FLAGS},
        "", project.path());
    ASSERT_EQ(configured.exit_code, 0) << configured.out << configured.err;
    ProgramResult built =
        test_support::run_program({cmake, "--build", project.file("build")}, "", project.path());
    ASSERT_EQ(built.exit_code, 0) << built.out << built.err;
    // The imported target carries the installed library's path, so the program runs as built.
    ProgramResult ran = test_support::run_program({project.file("build/caller")}, "", project.path());
    EXPECT_EQ(ran.exit_code, 0) << ran.err;
    EXPECT_EQ(ran.out, kCallerDisplay);
}

// The manual pages and their links, as "share/man/manN/NAME.N" paths under the prefix.
std::vector<std::string> man_pages() { return split(ORDAX_MAN_PAGES, ':'); }
std::vector<std::string> man_links() { return split(ORDAX_MAN_LINKS, ':'); }

TEST(ManualPages, AreInstalledAndFormatWithoutWarnings) {
    const std::vector<std::string> pages = man_pages();
    ASSERT_GE(pages.size(), 1u);
    const bool have_man = on_path("man");
    if (!have_man && !on_path("groff")) GTEST_SKIP() << "neither man nor groff is installed";
    for (const std::string& page : pages) {
        SCOPED_TRACE(page);
        const std::string path = kPrefix + "/" + page;
        ASSERT_TRUE(fs::is_regular_file(path));
        // man passes --warnings on to groff (-ww); groff alone formats with the same macros.
        const std::string check = have_man ? "man --warnings -E UTF-8 -l '" + path + "' >/dev/null"
                                           : "groff -ww -man -z -Tutf8 '" + path + "'";
        ProgramResult formatted = shell(check, "/");
        EXPECT_EQ(formatted.exit_code, 0);
        EXPECT_EQ(formatted.err, "");
    }
}

// Every page of a program and of the library, and the lower-case name of ORDAXOS2.
TEST(ManualPages, CoverEveryProgramAndTheLibrary) {
    const std::vector<std::string> pages = man_pages();
    const std::vector<std::string> links = man_links();
    const std::string man1 = std::string(ORDAX_INSTALL_MANDIR) + "/man1/";
    for (const std::string& page : {man1 + "ordax.1", man1 + "ORDAXOS2.1", man1 + "ordf32.1",
                                    man1 + "filepick.1", man1 + "bytelens.1",
                                    man1 + "ordax-dask.1",
                                    std::string(ORDAX_INSTALL_MANDIR) + "/man3/BYTELENS.3"}) {
        EXPECT_NE(std::find(pages.begin(), pages.end(), page), pages.end()) << page;
    }
    ASSERT_NE(std::find(links.begin(), links.end(), man1 + "ordaxos2.1"), links.end());
    const fs::path link = kPrefix + "/" + man1 + "ordaxos2.1";
    ASSERT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(fs::read_symlink(link).string(), "ORDAXOS2.1");
}

// The first line of text that begins with prefix; empty when there is none.
std::string line_starting_with(const std::string& text, const std::string& prefix) {
    std::stringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0) return line;
    return "";
}

// The footer shows the toolset's version, which the build fills in.
TEST(ManualPages, CarryTheToolsetVersion) {
    for (const std::string& page : man_pages()) {
        SCOPED_TRACE(page);
        const std::string text = read_file(kPrefix + "/" + page);
        const std::string heading = line_starting_with(text, ".TH ");
        EXPECT_NE(heading.find("\"ORDAX " ORDAX_VERSION "\""), std::string::npos) << heading;
        EXPECT_EQ(text.find("@PROJECT_VERSION@"), std::string::npos);
    }
}

TEST(ManualPages, AreFoundByNameUnderThePrefix) {
    if (!on_path("man")) GTEST_SKIP() << "man is not installed";
    std::vector<std::string> names = man_pages();
    for (const std::string& link : man_links()) names.push_back(link);
    for (const std::string& page : names) {
        const std::string file = fs::path(page).filename().string();
        const std::string name = file.substr(0, file.size() - 2);
        const std::string section = file.substr(file.size() - 1);
        SCOPED_TRACE(file);
        ProgramResult found = shell("man -M '" + kPrefix + "/" + ORDAX_INSTALL_MANDIR + "' -w " + section +
                                        " '" + name + "'",
                                    "/");
        ASSERT_EQ(found.exit_code, 0) << found.err;
        // man may answer a link's name with the page it leads to (it also matches names with
        // case ignored), so the files are compared, not the names.
        ASSERT_FALSE(found.out.empty());
        EXPECT_EQ(fs::canonical(found.out.substr(0, found.out.size() - 1)), fs::canonical(kPrefix + "/" + page));
    }
}

}  // namespace
