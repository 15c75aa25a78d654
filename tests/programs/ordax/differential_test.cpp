// ordax against GNU sort, the peer it replaces: the same option sets on the same generated
// inputs, in the C locale and in en_US.UTF-8, must give the same standard output, output file
// and exit status, byte for byte.
//
// Each option set runs on every input: from a file, and for some sets from a pipe, into an
// -o file, as a merge of presorted halves, or with small memory (-S). Inputs cover empty files,
// a missing final newline, NUL and CR bytes, invalid UTF-8, long lines, blanks and tabs in
// fields, numbers of every shape the number orders read, month names and version strings.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using test_support::Generator;
using test_support::ProgramResult;
using test_support::TempDir;

constexpr const char* kPeer = "/usr/bin/sort";

const std::vector<std::string> kWords = {
    "apple", "Apple", "APPLE", "banana", "b", "B", "a", "", "zeta", "Zeta", "mañana", "Ärger",
    "éclair", "eclair", "naïve", "x-y", "x_y", "x.y", "a1", "a01", "a10", "a2", "_a", "-a",
    "~a", "a~", "10", "9", "-3", "3.5", "tab\there", "  lead", "trail  ", "ü", "u", "U"};

const std::vector<std::string> kNumbers = {
    "0", "-0", "+0", "00", "1", "-1", "+1", "10", "9", "09", "-09", "1.5", "1.50", "-1.5",
    ".5", "-.5", "0.", "1.", ".", "-", "", "1,234", "1,2,3", ",5", "1,", "12,34.5", "1e3",
    "1E3", "-1e-3", "1e", "0x1A", "0x10", "inf", "-inf", "Infinity",
    "1K", "1k", "2K", "1M", "1023M", "1G", "-1K", "-2", "0K", "1Q", "999999999999999999999",
    "-999999999999999999999", "0.0000000000000000000001", "  7", "\t8", " -6", "3x", "x3",
    "1.2.3", "--1", "1-", "12345678901234567890.1234567890123"};

const std::vector<std::string> kMonths = {"jan", "Jan", "JAN", " feb", "\tmar", "APRIL",
                                          "may", "jun", "jul", "aug", "sep", "oct", "nov",
                                          "dec", "DEC", "foo", "", "ja", "j an", "Dec31"};

const std::vector<std::string> kVersions = {
    "1.0", "1.0.1", "1.0~rc1", "1.0-1", "1.10", "1.9", "01.9", "a1.2.tar.gz", "a1.10.tar.gz",
    "a1.tar.gz", ".hidden", ".", "..", "~x", "x~", "", "1.0.5_src.tar.gz", "1.0_src.tar.gz",
    "foo07.7z", "foo7a.7z", "hello-8.txt", "hello-8.2.txt", ".a.b", ".a%", "a%", "az",
    "8.01", "8.1", "8.5", "8.49", "8.010", "1a", "1", "1%"};

std::string join_fields(Generator& g, const std::vector<std::string>& a,
                        const std::vector<std::string>& b, const char* separators) {
    std::string line;
    int fields = 1 + static_cast<int>(g.below(4));
    for (int f = 0; f < fields; ++f) {
        if (f > 0) {
            int repeat = 1 + static_cast<int>(g.below(2));
            for (int r = 0; r < repeat; ++r) line += separators[g.below(std::strlen(separators))];
        }
        line += (g.below(2) ? g.pick(a) : g.pick(b));
    }
    return line;
}

struct Input {
    std::string name;
    std::string bytes;
};

std::vector<Input> make_inputs() {
    std::vector<Input> inputs;
    inputs.push_back({"empty", ""});
    inputs.push_back({"one-line-no-newline", "solo"});
    inputs.push_back({"blank-lines", "\n\n \n\t\n\n"});
    // NaNs tie with NaNs of the same bits; GNU sort breaks such ties on the padding bytes of
    // its long doubles, which differ from call to call in a large input, so each NaN is read
    // once here and the other inputs hold none.
    inputs.push_back({"nans", "nan\n-nan 2\n5\nnan(0x1)\n-inf\nx\n-NaN(12)\n"});
    {
        Generator g(1);
        std::string text;
        for (int i = 0; i < 300; ++i) text += join_fields(g, kWords, kNumbers, " \t") + "\n";
        text += "no final newline";
        inputs.push_back({"words-and-numbers", text});
    }
    {
        Generator g(2);
        std::string text;
        for (int i = 0; i < 300; ++i) {
            text += g.pick(kNumbers);
            if (g.below(3) == 0) text += " " + g.pick(kNumbers);
            if (g.below(3) == 0) text += ":" + g.pick(kWords);
            text += "\n";
        }
        inputs.push_back({"numbers", text});
    }
    {
        Generator g(3);
        std::string text;
        for (int i = 0; i < 250; ++i) text += join_fields(g, kWords, kMonths, ":") + "\n";
        inputs.push_back({"colon-fields", text});
    }
    {
        Generator g(4);
        std::string text;
        for (int i = 0; i < 200; ++i)
            text += g.pick(kMonths) + " " + g.pick(kVersions) + " " + g.pick(kNumbers) + "\n";
        inputs.push_back({"months-versions", text});
    }
    {
        Generator g(5);
        std::string text;
        const std::string odd[] = {"\r", std::string(1, '\0'), "\xff", "\xc3", "\xc3\xa9",
                                   "\x80", "\x01", "\x7f", "\xe2\x82\xac", " ", "\t", "a",
                                   "Z", "0", "\xf0\x9f\x98\x80"};
        for (int i = 0; i < 250; ++i) {
            int length = static_cast<int>(g.below(8));
            for (int c = 0; c < length; ++c) text += odd[g.below(sizeof odd / sizeof odd[0])];
            text += g.below(4) == 0 ? "\r\n" : "\n";
        }
        inputs.push_back({"odd-bytes", text});
    }
    {
        Generator g(6);
        std::string text;
        for (int i = 0; i < 40; ++i) {
            std::string line;
            size_t length = g.below(3) == 0 ? 100000 + g.below(200000) : g.below(50);
            for (size_t c = 0; c < length; ++c) line += static_cast<char>('a' + g.below(3));
            text += line + (g.below(2) ? " 1\n" : " 2\n");
        }
        inputs.push_back({"long-lines", text});
    }
    return inputs;
}

// How a row feeds its programs.
enum class Feed {
    kFile,       // the input's name as the operand
    kPipe,       // standard input
    kOutput,     // -o FILE, the file compared
    kMerge,      // -m of the input's two halves, each sorted first by the peer
    kMergePipe,  // the same, the first half from standard input ("-m - half2")
    kMergeMany,  // -m of the input's five parts, each sorted first by the peer
    kTwoFiles,   // the input's halves as two operands, the first without its last line end
    kLarge,      // the input repeated to at least kLargeBytes, as the operand: with -S 1K it
                 // is sorted in many loads through work files and merge passes
    kLargePipe,  // the same from standard input
};

// Inputs of the large feeds hold at least this many bytes: several times the smallest load.
constexpr size_t kLargeBytes = 96 * 1024;

struct Row {
    std::string options;  // words separated by blanks; "@" stands for a space
    Feed feed = Feed::kFile;
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << '"' << row.options << '"';
}

const std::vector<Row> kRows = {
    {""}, {"-r"}, {"-s"}, {"-u"}, {"-f"}, {"-d"}, {"-i"}, {"-b"}, {"-n"}, {"-g"}, {"-h"},
    {"-M"}, {"-V"}, {"-z"}, {"-fu"}, {"-nu"}, {"-nr"}, {"-gu"}, {"-hu"}, {"-Mu"}, {"-Vu"},
    {"-fd"}, {"-fi"}, {"-di"}, {"-dr"}, {"-f -s"}, {"-n -s"}, {"-r -s"}, {"-r -u"},
    {"-k2"}, {"-k2,2"}, {"-k2b,2"}, {"-k2b"}, {"-k2,2n"}, {"-k2,2nr"}, {"-k2,2 -k1,1r"},
    {"-k2,2g -k1,1"}, {"-k2,2h"}, {"-k2M,2"}, {"-k2V"}, {"-k2,2f -k1,1d"}, {"-k1.2,1.4"},
    {"-k1.3"}, {"-k2.3b,3.2"}, {"-k2.2,2.1"}, {"-k3,3 -k1.2,1.1"}, {"-k1,1.0"},
    {"-k1,1 -s"}, {"-k1,1 -u"}, {"-k2,2n -u"}, {"-k2,2n -s -r"}, {"-b -k2,2"},
    {"-n -k2,2"}, {"-r -k2,2n"}, {"-k2bn"}, {"-t: -k2,2"}, {"-t: -k3n -k1,1"},
    {"-t: -k2.2,2.3"}, {"-t: -k2 -s"}, {"-t: -u -k1,1f"}, {"-t@ -k2,2"}, {"-t@ -k2"},
    {"-t \\0 -k2"}, {"-z -k2"}, {"-z -u"}, {"-k2,2 -t \t"}, {"+1"}, {"+0 -1"}, {"+1.2 -1.4n"},
    {"+1 -2 -s"}, {"--sort=numeric -r"}, {"--sort=month"}, {"--sort=version -k1,1"},
    {"--ignore-case --unique"}, {"--stable --key=2,2 --reverse"},
    {"-c"}, {"-C"}, {"-cu"}, {"-c -n"}, {"-C -k2,2n"}, {"--check=quiet -r"},
    {"", Feed::kPipe}, {"-n -k2", Feed::kPipe}, {"-u -f", Feed::kPipe}, {"-c", Feed::kPipe},
    {"", Feed::kOutput}, {"-k2,2n -u", Feed::kOutput},
    {"", Feed::kMerge}, {"-n", Feed::kMerge}, {"-u", Feed::kMerge}, {"-k2,2 -s", Feed::kMerge},
    {"-r -k1,1", Feed::kMerge}, {"-f -u", Feed::kMerge},
    {"-S 1K"}, {"-S 4K -k2,2n"}, {"-S 1K -u -f"}, {"-S 4K -s -k1,1"}, {"--parallel=1 -n"},
    {"--batch-size=2 -S 1K"},
    // Every way ties are ordered (the last resort, -s, -u), through the external merge and
    // through pipes, and merges of pipes and of more inputs than a batch.
    {"-S 1K", Feed::kLarge}, {"-S 1K -s -k2,2", Feed::kLarge}, {"-S 1K -u", Feed::kLarge},
    {"-S 1K -u -k1,1", Feed::kLarge}, {"-S 1K -r -s -k1,1", Feed::kLarge},
    {"-S 1K -n -s -k2", Feed::kLarge}, {"-S 1K -f -u", Feed::kLarge},
    {"-S 1K -z -s -k2", Feed::kLarge}, {"-S 1K --batch-size=2 -u -k2,2", Feed::kLarge},
    {"-S 1K --parallel=1 -s -k2,2", Feed::kLarge}, {"-S 1K -c", Feed::kLarge},
    {"-S 1K", Feed::kLargePipe}, {"-S 1K -s -k2,2", Feed::kLargePipe},
    {"-S 1K -u -k1,1", Feed::kLargePipe}, {"", Feed::kLargePipe},
    {"-s -k2,2", Feed::kPipe}, {"-u", Feed::kPipe}, {"-z -u -k1,1", Feed::kPipe},
    {"", Feed::kMergePipe}, {"-s -k2,2", Feed::kMergePipe}, {"-u -k1,1", Feed::kMergePipe},
    {"", Feed::kMergeMany}, {"--batch-size=2 -s -k1,1", Feed::kMergeMany},
    {"--batch-size=3 -u", Feed::kMergeMany}, {"--batch-size=2 -S 1K -n -u", Feed::kMergeMany},
    {"", Feed::kTwoFiles}, {"-s -k2,2", Feed::kTwoFiles}, {"-u -k1,1", Feed::kTwoFiles},
    // --debug: the annotated lines, and the warnings on standard error.
    {"--debug"}, {"--debug -s"}, {"--debug -r"}, {"--debug -n"}, {"--debug -g -s"},
    {"--debug -h -u"}, {"--debug -M"}, {"--debug -V"}, {"--debug -f -b"}, {"--debug -k2"},
    {"--debug -k2b,2"}, {"--debug -k2,1"}, {"--debug -k2n"}, {"--debug -k2,2n -k1,1r"},
    {"--debug -n -k1,1r"}, {"--debug -r -k1,1n"}, {"--debug -s -r -f -k1,1n"},
    {"--debug -t: -k2,2 -k1.2,1.3n"}, {"--debug +1 -2"}, {"--debug -k1.3b,1.2M"},
};

std::vector<std::string> split_words(const std::string& options) {
    std::vector<std::string> words;
    std::istringstream in(options);
    std::string word;
    while (in >> word) {
        for (char& c : word)
            if (c == '@') c = ' ';
        words.push_back(word);
    }
    return words;
}

struct Outcome {
    int status;
    std::string bytes;  // standard output, or the -o file
    std::string err;    // standard error
};

Outcome run(const std::string& program, const Row& row, const std::string& locale,
            const TempDir& dir, const Input& input, const std::string& tag) {
    std::vector<std::string> argv = {program};
    for (const std::string& word : split_words(row.options)) argv.push_back(word);
    std::string stdin_bytes;
    const std::string path = dir.file(input.name);
    const std::string output = dir.file(tag + ".out");
    switch (row.feed) {
        case Feed::kFile: argv.push_back(path); break;
        case Feed::kPipe: stdin_bytes = input.bytes; break;
        case Feed::kOutput:
            argv.push_back("-o");
            argv.push_back(output);
            argv.push_back(path);
            break;
        case Feed::kMerge:
            argv.push_back("-m");
            argv.push_back(path + ".1");
            argv.push_back(path + ".2");
            break;
        case Feed::kMergePipe:
            argv.push_back("-m");
            argv.push_back("-");
            argv.push_back(path + ".2");
            stdin_bytes = test_support::read_file(path + ".1");
            break;
        case Feed::kMergeMany:
            argv.push_back("-m");
            for (int part = 1; part <= 5; ++part) argv.push_back(path + "." + std::to_string(part));
            break;
        case Feed::kTwoFiles:
            argv.push_back(path + ".1");
            argv.push_back(path + ".2");
            break;
        case Feed::kLarge: argv.push_back(path + ".large"); break;
        case Feed::kLargePipe: stdin_bytes = test_support::read_file(path + ".large"); break;
    }
    std::vector<std::string> environment = {"LC_ALL=" + locale};
    ProgramResult result = test_support::run_program(argv, stdin_bytes, dir.path(), environment);
    Outcome outcome{result.exit_code, result.out, result.err};
    if (row.feed == Feed::kOutput) outcome.bytes = test_support::read_file(output);
    return outcome;
}

bool locale_installed(const char* name) {
    locale_t found = newlocale(LC_ALL_MASK, name, nullptr);
    if (found == nullptr) return false;
    freelocale(found);
    return true;
}

std::string first_difference(const std::string& a, const std::string& b) {
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    // From the start of the line before the one that differs.
    size_t line_start = at;
    for (int lines = 0; lines < 2 && line_start > 0; ++lines) {
        size_t found = a.rfind('\n', line_start - 1);
        line_start = found == std::string::npos ? 0 : found + (lines == 0 ? 0 : 1);
        if (found == std::string::npos) break;
    }
    std::ostringstream out;
    out << "first difference at byte " << at << " (sizes " << a.size() << " and " << b.size()
        << "), near: " << testing::PrintToString(a.substr(line_start, 80)) << " vs "
        << testing::PrintToString(b.substr(line_start, 80));
    return out.str();
}

// The peer's messages as ordax words them: its name (argv[0], a path here) read as "ordax".
std::string as_ordax(std::string text) {
    const std::string from = kPeer;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
        text.replace(at, from.size(), "ordax");
    return text;
}

// The input cut into parts at line ends near equal shares of its bytes.
std::vector<std::string> parts_of(const std::string& bytes, int parts) {
    std::vector<std::string> cut;
    size_t from = 0;
    for (int part = 1; part <= parts; ++part) {
        size_t to = bytes.size();
        if (part < parts) {
            to = bytes.find('\n', std::max(from, bytes.size() * part / parts));
            to = to == std::string::npos ? bytes.size() : to + 1;
        }
        cut.push_back(bytes.substr(from, to - from));
        from = to;
    }
    return cut;
}

// The files a row's feed reads besides the input: its parts, sorted first by the peer for the
// merges, or the input repeated for the large feeds.
void prepare_feed(const Row& row, const Input& input, const TempDir& dir, const char* locale) {
    const std::string path = dir.file(input.name);
    switch (row.feed) {
        case Feed::kMerge:
        case Feed::kMergePipe:
        case Feed::kMergeMany: {
            const std::vector<std::string> parts =
                parts_of(input.bytes, row.feed == Feed::kMergeMany ? 5 : 2);
            for (size_t part = 0; part < parts.size(); ++part) {
                std::vector<std::string> argv = {kPeer};
                for (const std::string& word : split_words(row.options)) argv.push_back(word);
                ProgramResult sorted = test_support::run_program(
                    argv, parts[part], dir.path(), {std::string("LC_ALL=") + locale});
                test_support::write_file(path + "." + std::to_string(part + 1), sorted.out);
            }
            break;
        }
        case Feed::kTwoFiles: {
            std::vector<std::string> parts = parts_of(input.bytes, 2);
            if (!parts[0].empty() && parts[0].back() == '\n') parts[0].pop_back();
            test_support::write_file(path + ".1", parts[0]);
            test_support::write_file(path + ".2", parts[1]);
            break;
        }
        case Feed::kLarge:
        case Feed::kLargePipe: {
            std::string large = input.bytes;
            if (!input.bytes.empty()) {
                std::string unit = input.bytes;
                if (unit.back() != '\n') unit.push_back('\n');
                large.clear();
                while (large.size() < kLargeBytes) large += unit;
            }
            test_support::write_file(path + ".large", large);
            break;
        }
        default: break;
    }
}

// A locale, and which quarter of the rows (every fourth one) a test runs: tests CTest can run
// at once.
struct LocaleQuarter {
    const char* locale;
    int quarter;
};

void PrintTo(const LocaleQuarter& q, std::ostream* out) {
    *out << q.locale << " rows " << q.quarter;
}

class Differential : public testing::TestWithParam<LocaleQuarter> {};

TEST_P(Differential, SameBytesAndStatusAsGnuSort) {
    const char* locale = GetParam().locale;
    const size_t quarter = static_cast<size_t>(GetParam().quarter);
    if (!locale_installed(locale)) GTEST_SKIP() << locale << " is not installed";
    TempDir dir;
    std::vector<Input> inputs = make_inputs();
    for (const Input& input : inputs) test_support::write_file(dir.file(input.name), input.bytes);
    const std::string ordax = test_support::binary_path("ordax");
    int compared = 0;
    for (size_t r = quarter; r < kRows.size(); r += 4) {
        const Row& row = kRows[r];
        for (const Input& input : inputs) {
            prepare_feed(row, input, dir, locale);
            Outcome expected = run(kPeer, row, locale, dir, input, "peer");
            Outcome actual = run(ordax, row, locale, dir, input, "ordax");
            EXPECT_EQ(actual.status, expected.status)
                << "options " << row << " on " << input.name << " in " << locale;
            EXPECT_TRUE(actual.bytes == expected.bytes)
                << "options " << row << " on " << input.name << " in " << locale << ": "
                << first_difference(actual.bytes, expected.bytes);
            if (row.options.find("--debug") != std::string::npos) {
                EXPECT_EQ(actual.err, as_ordax(expected.err))
                    << "options " << row << " on " << input.name << " in " << locale;
            }
            ++compared;
        }
    }
    RecordProperty("cases", compared);
}

// Every locale with every quarter.
std::vector<LocaleQuarter> locale_quarters() {
    std::vector<LocaleQuarter> rows;
    for (const char* locale : {"C", "en_US.UTF-8"})
        for (int quarter = 0; quarter < 4; ++quarter) rows.push_back({locale, quarter});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Locales, Differential, testing::ValuesIn(locale_quarters()),
                         [](const testing::TestParamInfo<LocaleQuarter>& info) {
                             return test_support::test_name_of(info.param.locale) + "_rows" +
                                    std::to_string(info.param.quarter);
                         });

}  // namespace

namespace {

// Command lines sort(1) refuses, or takes in ways easy to get wrong: the same exit status and
// the same message, "sort" read as "ordax".
const std::vector<std::string> kCommandLines = {
    "-k0", "-k1.0", "-k1,0", "-k1.1x", "-kx", "-k1,1.0", "-k0.1", "-k1.1,0.1", "-k1,", "-k1,x",
    "-k1.x", "-k2.-1", "-k+1", "-k1,2.3.4", "-kb1", "-kM1", "-k1'", "-k1\t", "-k1\\", "-k1\xc3\xa9",
    "-t ab", "-t ''", "-t a -t b", "-t a -t a", "-t \\n", "-hn", "-nr -g", "-k1n,1g", "-dM",
    "-in", "-dn", "-Rn", "-hM", "-fgn", "-k1,1fgnr", "-dV", "-iV", "-VR", "-fn", "-bn",
    "-hn -k1,1n", "-hn -k1,1", "-c -o x", "-C -c", "--check=quiet -c", "-c --debug",
    "-C --debug", "-c a b", "-C a b", "-S 10Q", "-S -1", "-S 100%x", "-S ''", "-S 1.5M",
    "-S 16E", "-S 1Y", "-S 18446744073709551616", "-S 0x10", "-S 1e", "--parallel=0",
    "--parallel=x", "--parallel=2x", "--parallel=-1", "--batch-size=1", "--batch-size=x",
    "--batch-size=100000", "-y", "-yfoo", "--foo", "-k", "-o", "-T", "--s", "--reverse=1",
    "--key", "-c=x", "--random-source=a --random-source=b", "-o a -o b", "nofile", "-- -r",
    "+a", "-2", "+1 -x", "--files0-from=x a", "--files0-from=/dev/null", "--files0-from=nofile",
    "-R --random-source=nofile", "-m nofile", "-c nofile", "-o /nonexistent/dir/x"};

class CommandLines : public testing::TestWithParam<const char*> {};


TEST_P(CommandLines, SameStatusAndMessageAsGnuSort) {
    const char* locale = GetParam();
    if (!locale_installed(locale)) GTEST_SKIP() << locale << " is not installed";
    TempDir dir;
    const std::string ordax = test_support::binary_path("ordax");
    for (const std::string& line : kCommandLines) {
        std::vector<std::string> words;
        std::istringstream in(line);
        std::string word;
        while (in >> word) words.push_back(word == "''" ? "" : word);
        std::vector<std::string> peer_argv = {kPeer};
        std::vector<std::string> ordax_argv = {ordax};
        peer_argv.insert(peer_argv.end(), words.begin(), words.end());
        ordax_argv.insert(ordax_argv.end(), words.begin(), words.end());
        std::vector<std::string> environment = {std::string("LC_ALL=") + locale};
        ProgramResult expected = test_support::run_program(peer_argv, "", dir.path(), environment);
        ProgramResult actual = test_support::run_program(ordax_argv, "", dir.path(), environment);
        EXPECT_EQ(actual.exit_code, expected.exit_code) << line << " in " << locale;
        EXPECT_EQ(actual.err, as_ordax(expected.err)) << line << " in " << locale;
        EXPECT_EQ(actual.out, expected.out) << line << " in " << locale;
    }
}

// sort(1) ends a bad --sort or --check word with status 1, the status that tells a script
// "not sorted" after -c; ordax gives its message with status 2, that of every other error.
TEST(CommandLines, BadWordOfSortOrCheckIsAnErrorNotADisorder) {
    TempDir dir;
    const std::string ordax = test_support::binary_path("ordax");
    for (const char* option : {"--sort=foo", "--check=foo", "--sort=", "--check="}) {
        ProgramResult expected = test_support::run_program({kPeer, option}, "", dir.path(),
                                                           {"LC_ALL=C"});
        ProgramResult actual = test_support::run_program({ordax, option}, "", dir.path(),
                                                         {"LC_ALL=C"});
        EXPECT_EQ(expected.exit_code, 1) << option;
        EXPECT_EQ(actual.exit_code, 2) << option;
        EXPECT_EQ(actual.err, as_ordax(expected.err)) << option;
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, CommandLines, testing::Values("C", "en_US.UTF-8"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param[0] == 'C' ? "C" : "en_US_UTF_8");
                         });

}  // namespace

namespace {

// The quick start's pipe: the sample's lines without their CRs, through ordax -f, as sort -f
// gives them.
TEST(Readme, QuickStartSortsTheSamplesLinesAsSortDoes) {
    TempDir dir;
    std::string lines = test_support::read_file(test_support::source_path("data/sample.txt"));
    lines.erase(std::remove(lines.begin(), lines.end(), '\r'), lines.end());
    ProgramResult expected = test_support::run_program({kPeer, "-f"}, lines, dir.path());
    ProgramResult actual =
        test_support::run_program({test_support::binary_path("ordax"), "-f"}, lines, dir.path());
    ASSERT_EQ(actual.exit_code, 0) << actual.err;
    EXPECT_FALSE(actual.out.empty());
    EXPECT_EQ(actual.out, expected.out);
}

}  // namespace
