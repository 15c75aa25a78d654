// The packages CPack builds from the build tree (cpack -G TGZ, cpack -G DEB), each into a
// temporary folder: they hold exactly what cmake --install puts into a prefix, the unpacked
// tarball runs from wherever it lies, and the Debian package depends on the C and C++ runtime
// only, under the toolset's version.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/install/installed_tree.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using installed_tree::on_path;
using installed_tree::shell;
using installed_tree::split;
using test_support::ProgramResult;
using test_support::TempDir;

// Files and links of a tree, by path relative to its top, a link marked with " ->".
using Listing = std::set<std::string>;

Listing list_tree(const std::string& top) {
    Listing listing;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
        if (entry.is_directory() && !entry.is_symlink()) continue;
        std::string path = fs::relative(entry.path(), top).string();
        listing.insert(entry.is_symlink() ? path + " ->" : path);
    }
    return listing;
}

// Builds the package of generator in folder; returns the path of the one package file made.
std::string build_package(const std::string& generator, const std::string& extension,
                          const TempDir& folder) {
    ProgramResult made = test_support::run_program(
        {ORDAX_CPACK_COMMAND, "--config", ORDAX_BUILD_DIR "/CPackConfig.cmake", "-G", generator, "-B",
         folder.path()},
        "", folder.path());
    EXPECT_EQ(made.exit_code, 0) << made.out << made.err;
    std::string package;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        if (entry.path().extension() == extension) package = entry.path().string();
    return package;
}

TEST(Packages, TheTarballHoldsTheInstalledTreeAndRunsWhereverItIsUnpacked) {
    if (!on_path("tar")) GTEST_SKIP() << "tar is not installed";
    TempDir folder;
    const std::string package = build_package("TGZ", ".gz", folder);
    ASSERT_FALSE(package.empty());
    EXPECT_EQ(fs::path(package).filename().string(), "ordax-" ORDAX_VERSION "-Linux.tar.gz");
    TempDir unpacked;
    ProgramResult untar = shell("tar xzf '" + package + "'", unpacked.path());
    ASSERT_EQ(untar.exit_code, 0) << untar.err;
    const std::string top = unpacked.file("ordax-" ORDAX_VERSION "-Linux");
    EXPECT_EQ(list_tree(top), list_tree(installed_tree::prefix()));

    // The unpacked programs find their library and their help file beside themselves.
    TempDir elsewhere;
    test_support::write_file(elsewhere.file("ab.txt"), "ab\n");
    ProgramResult shown = test_support::run_program({top + "/" ORDAX_INSTALL_BINDIR "/bytelens", "ab.txt"}, "",
                                                    elsewhere.path());
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_EQ(shown.out, "...\r\nab\x01\r\n660\r\n12A\r\n");
    ProgramResult help = test_support::run_program({top + "/" ORDAX_INSTALL_BINDIR "/ORDAXOS2", "-Q"},
                                                   "?\n" + std::string(20, '\n'), elsewhere.path());
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.err, "");
    const std::string help_text = test_support::read_file(test_support::source_path("dialog/ORDAXOS2.HLP"));
    EXPECT_NE(help.out.find(help_text.substr(0, help_text.find('\n') + 1)), std::string::npos) << help.out;

    // ordax-dask finds its Python package in the unpacked tree, not in the build or the prefix.
    ProgramResult version = test_support::run_program(
        {top + "/" ORDAX_INSTALL_BINDIR "/ordax-dask", "--version"}, "", elsewhere.path(),
        {"PYTHONPATH="});
    EXPECT_EQ(version.exit_code, 0) << version.err;
    EXPECT_EQ(version.out, "ordax-dask (ORDAX for Linux) " ORDAX_VERSION "\n");
    // The command's lines, run without starting it, put that tree's package first on the path.
    const std::string check = "import os, runpy; runpy.run_path('" + top + "/" ORDAX_INSTALL_BINDIR
                              "/ordax-dask', run_name='check'); import ordax_dask;"
                              " print(os.path.realpath(ordax_dask.__file__))";
    ProgramResult where = test_support::run_program({ORDAX_DASK_PYTHON, "-c", check}, "", elsewhere.path());
    EXPECT_EQ(where.out, fs::canonical(top).string() + "/lib/python3/dist-packages/ordax_dask/__init__.py\n")
        << where.err;
}

TEST(Packages, TheDebianPackageHoldsTheInstalledTreeAndNeedsOnlyTheRuntime) {
    if (!on_path("dpkg-deb") || !on_path("dpkg-shlibdeps"))
        GTEST_SKIP() << "dpkg-deb and dpkg-shlibdeps (dpkg-dev) are needed";
    TempDir folder;
    const std::string package = build_package("DEB", ".deb", folder);
    ASSERT_FALSE(package.empty());

    ProgramResult version = shell("dpkg-deb -f '" + package + "' Version", folder.path());
    EXPECT_EQ(version.out, ORDAX_VERSION "\n") << version.err;

    // A sanitizer build's programs also need the sanitizer runtimes; only a plain build is the
    // package users get.
    if (std::string(ORDAX_SANITIZE_FLAGS).empty()) {
        ProgramResult depends = shell("dpkg-deb -f '" + package + "' Depends", folder.path());
        ASSERT_EQ(depends.exit_code, 0) << depends.err;
        std::set<std::string> needed;
        for (const std::string& item : split(depends.out.substr(0, depends.out.find('\n')), ','))
            needed.insert(split(item, ' ')[0]);
        const std::set<std::string> runtime = {"libc6", "libgcc-s1", "libstdc++6"};
        EXPECT_TRUE(needed.count("libc6")) << depends.out;
        for (const std::string& name : needed) EXPECT_TRUE(runtime.count(name)) << name << " in " << depends.out;
    }

    // ordax-dask's Python with Dask is recommended, not needed by the other programs.
    ProgramResult recommends = shell("dpkg-deb -f '" + package + "' Recommends", folder.path());
    EXPECT_EQ(recommends.out, "python3-distributed\n") << recommends.err;

    TempDir unpacked;
    ProgramResult extracted = shell("dpkg-deb -x '" + package + "' .", unpacked.path());
    ASSERT_EQ(extracted.exit_code, 0) << extracted.err;
    EXPECT_EQ(list_tree(unpacked.file("usr")), list_tree(installed_tree::prefix()));
}

}  // namespace
