// Whole jobs on text lines: the line-end forms of the input and the output, keys that reach past
// short records, NUL bytes inside lines, and the missing-field warning, in memory, through the
// merge and in merge-only jobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

using test_support::binary_path;
using test_support::read_file;
using test_support::run_program;
using test_support::TempDir;
using test_support::write_file;

namespace {

// Memory figures that make the sort phase write loads of a few kilobytes, so it merges.
const std::vector<std::string> kSmallMemory = {"ORDAX_TOTPHYSMEM=10000", "ORDAX_TOTRESMEM=0"};

enum class Path { kMemory, kMerge };

test_support::ProgramResult run_job(const TempDir& dir, const std::string& replies, Path path) {
    const std::vector<std::string> environment =
        path == Path::kMerge ? kSmallMemory : std::vector<std::string>{};
    return run_program({binary_path("ORDAXOS2"), "-Q"}, replies, dir.path(), environment);
}

bool merged(const test_support::ProgramResult& result) {
    return result.out.find("Pass 1.") != std::string::npos;
}

// The line end written after record i of count records in a pattern of line ends.
enum class Ends { kLf, kCrLf, kMixedLfFirst, kMixedCrLfFirst, kLfNoFinal, kNone };

std::string line_end(Ends ends, size_t i, size_t count) {
    switch (ends) {
        case Ends::kLf: return "\n";
        case Ends::kCrLf: return "\r\n";
        case Ends::kMixedLfFirst: return i % 2 == 0 ? "\n" : "\r\n";
        case Ends::kMixedCrLfFirst: return i % 2 == 0 ? "\r\n" : "\n";
        case Ends::kLfNoFinal: return i + 1 == count ? "" : "\n";
        case Ends::kNone: return "";
    }
    return "";
}

std::string file_of(const std::vector<std::string>& lines, Ends ends) {
    std::string bytes;
    for (size_t i = 0; i < lines.size(); ++i) bytes += lines[i] + line_end(ends, i, lines.size());
    return bytes;
}

std::string joined(const std::vector<std::string>& lines, const std::string& end) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + end;
    return bytes;
}

// count lines with distinct keys k00000.. in bytes 1-6 (field 1 for delimited lines), shuffled.
std::vector<std::string> keyed_lines(size_t count, bool delimited, unsigned seed) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < count; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "k%05zu", i);
        lines.push_back(std::string(key) + (delimited ? ",tail " : " tail ") + std::to_string(i % 7));
    }
    std::shuffle(lines.begin(), lines.end(), std::mt19937(seed));
    return lines;
}

// Ends every third record, and the last, with a CR of its own where the CR stays data: before
// a CR LF line end or at the end of a file without a final line end.
void end_records_with_cr(std::vector<std::string>& lines, Ends ends) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (line_end(ends, i, lines.size()) != "\n" && (i % 3 == 0 || i + 1 == lines.size()))
            lines[i] += '\r';
}

struct LineEndCase {
    const char* name;
    bool delimited;
    Path path;
    Ends ends;
    size_t count;
    const char* written_end;  // the line end of the output
};

TEST(TextLineJob, OutputTakesTheLineEndOfTheInput) {
    const LineEndCase cases[] = {
        {"V LF in memory", false, Path::kMemory, Ends::kLf, 3, "\n"},
        {"V CR LF in memory", false, Path::kMemory, Ends::kCrLf, 3, "\r\n"},
        {"V mixed, LF first", false, Path::kMemory, Ends::kMixedLfFirst, 5, "\n"},
        {"V mixed, CR LF first", false, Path::kMemory, Ends::kMixedCrLfFirst, 5, "\r\n"},
        {"V LF without a final line end", false, Path::kMemory, Ends::kLfNoFinal, 3, "\n"},
        {"V without any line end", false, Path::kMemory, Ends::kNone, 1, "\r\n"},
        {"D LF in memory", true, Path::kMemory, Ends::kLf, 3, "\n"},
        {"D CR LF in memory", true, Path::kMemory, Ends::kCrLf, 3, "\r\n"},
        {"D mixed, LF first", true, Path::kMemory, Ends::kMixedLfFirst, 5, "\n"},
        {"D LF without a final line end", true, Path::kMemory, Ends::kLfNoFinal, 3, "\n"},
        {"V LF through the merge", false, Path::kMerge, Ends::kLf, 2000, "\n"},
        {"V CR LF through the merge", false, Path::kMerge, Ends::kCrLf, 2000, "\r\n"},
        {"V mixed through the merge", false, Path::kMerge, Ends::kMixedLfFirst, 2000, "\n"},
        {"D LF without a final line end through the merge", true, Path::kMerge,
         Ends::kLfNoFinal, 2000, "\n"},
        {"D mixed, CR LF first, through the merge", true, Path::kMerge, Ends::kMixedCrLfFirst,
         2000, "\r\n"},
    };
    for (const LineEndCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> lines = keyed_lines(c.count, c.delimited, 3);
        write_file(dir.file("in.txt"), file_of(lines, c.ends));
        auto result = run_job(dir,
                              c.delimited ? "S C C in.txt out.txt D 1 C A 0\n"
                                          : "S C C in.txt out.txt V 1 6 C A 0\n",
                              c.path);
        ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
        ASSERT_EQ(merged(result), c.path == Path::kMerge);
        std::sort(lines.begin(), lines.end());
        std::string expected = joined(lines, c.written_end);
        // Only an output written straight from memory ends with the end byte, and only after
        // CR LF lines.
        EXPECT_TRUE(read_file(dir.file("OUT.TXT")) == expected);
    }
}

struct TrailingCrCase {
    const char* name;
    bool delimited;
    Ends ends;
    const char* written_end;  // the line end of the output
};

// A record whose own bytes end in CR keeps it: the merge writes the bytes the sort in memory
// writes (the end byte after CR LF lines apart), though its work files end lines otherwise.
TEST(TextLineJob, ARecordEndingInCrKeepsItInMemoryAndThroughTheMerge) {
    const TrailingCrCase cases[] = {
        {"V LF, the last line ends in CR", false, Ends::kLfNoFinal, "\n"},
        {"V mixed, LF first", false, Ends::kMixedLfFirst, "\n"},
        {"D LF, the last line ends in CR", true, Ends::kLfNoFinal, "\n"},
        {"D mixed, LF first", true, Ends::kMixedLfFirst, "\n"},
        {"V mixed, CR LF first", false, Ends::kMixedCrLfFirst, "\r\n"},
        {"D CR LF", true, Ends::kCrLf, "\r\n"},
    };
    for (const TrailingCrCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = keyed_lines(2000, c.delimited, 11);
        end_records_with_cr(lines, c.ends);
        const std::string input = file_of(lines, c.ends);
        std::sort(lines.begin(), lines.end());
        const std::string expected = joined(lines, c.written_end);
        for (Path path : {Path::kMemory, Path::kMerge}) {
            SCOPED_TRACE(path == Path::kMerge ? "through the merge" : "in memory");
            TempDir dir;
            write_file(dir.file("in.txt"), input);
            auto result = run_job(dir,
                                  c.delimited ? "S C C in.txt out.txt D 1 C A 0\n"
                                              : "S C C in.txt out.txt V 1 6 C A 0\n",
                                  path);
            ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
            ASSERT_EQ(merged(result), path == Path::kMerge);
            // No end mark in the input, none in the output, whatever the path.
            EXPECT_TRUE(read_file(dir.file("OUT.TXT")) == expected);
        }
    }
}

struct RestartCase {
    const char* name;
    Ends ends;
    bool cr_ended_records;  // some records end in a CR of their own
};

// A job of LF lines stopped by a short write anywhere and restarted with -R writes the output
// an uninterrupted run writes: the restarted merge finds the form in the input.
TEST(TextLineJob, RestartAfterAShortWriteKeepsTheLineEndOfTheInput) {
    const RestartCase cases[] = {
        {"LF lines", Ends::kLf, false},
        {"mixed lines, LF first, records ending in CR", Ends::kMixedLfFirst, true},
    };
    const std::string replies = "S C C in.txt out.txt V 1 6 C A 0\n";
    for (const RestartCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = keyed_lines(8000, false, 8);
        if (c.cr_ended_records) end_records_with_cr(lines, c.ends);
        const std::string input = file_of(lines, c.ends);
        std::sort(lines.begin(), lines.end());
        const std::string expected = joined(lines, "\n");
        int restarted = 0;
        for (int n = 1; n < 400; ++n) {
            SCOPED_TRACE("write " + std::to_string(n) + " fails");
            TempDir dir;
            write_file(dir.file("in.txt"), input);
            std::vector<std::string> environment = kSmallMemory;
            environment.push_back("ORDAX_FAIL_WRITE=" + std::to_string(n));
            auto result =
                run_program({binary_path("ORDAXOS2"), "-Q"}, replies, dir.path(), environment);
            if (result.exit_code == 0) break;
            ASSERT_EQ(result.exit_code, 4) << result.err;
            // A short write of the job block itself leaves no block to restart from.
            if (result.err.find(" logged drive ") != std::string::npos) continue;
            auto again =
                run_program({binary_path("ORDAXOS2"), "-Q", "-R"}, "", dir.path(), kSmallMemory);
            // Stopped before the sort phase had saved its strings.
            if (again.exit_code != 0) continue;
            EXPECT_TRUE(read_file(dir.file("OUT.TXT")) == expected);
            ++restarted;
        }
        EXPECT_GT(restarted, 3);
    }
}

struct MergeOnlyCase {
    const char* name;
    std::string first;
    std::string second;
    std::string output;
};

TEST(TextLineJob, MergeOnlyJobTakesTheLineEndOfItsFirstInput) {
    const MergeOnlyCase cases[] = {
        {"LF first", "a\nc\n", "b\r\nd\r\n", "a\nb\nc\nd\n"},
        {"CR LF first", "a\r\nc\r\n", "b\nd\n", "a\r\nb\r\nc\r\nd\r\n"},
        {"mixed first, its first line end LF", "a\nc\r\n", "b\r\n", "a\nb\nc\n"},
        {"first without a line end", "c", "a\nb\n", "a\r\nb\r\nc\r\n"},
        {"LF without final line ends", "a\nc", "b\nd", "a\nb\nc\nd\n"},
        {"records ending in CR, LF first", "a\nc\r\r\n", "b\r\r\nd\r", "a\nb\r\nc\r\nd\r\n"},
        {"records ending in CR, CR LF first", "a\r\r\nc\n", "b\r", "a\r\r\nb\r\r\nc\r\n"},
    };
    for (const MergeOnlyCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("one.txt"), c.first);
        write_file(dir.file("two.txt"), c.second);
        for (const char* format : {"V 1 1 C A 0", "D 1 C A 0"}) {
            auto result = run_job(dir, std::string("M 2 one.txt two.txt out.txt ") + format + "\n",
                                  Path::kMemory);
            ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
            EXPECT_EQ(read_file(dir.file("OUT.TXT")), c.output) << format;
        }
    }
}

struct ShortRecordCase {
    const char* name;
    const char* key;  // the key replies: type, position and length, order
    std::vector<std::string> lines;
    std::vector<std::string> sorted;
};

// Short records whose key lies past their end sort with NULs for those bytes, whatever the
// record after them in the file holds: each case puts a record behind the short one whose
// bytes would move it if the key read on into them. (NUL bytes as a packed field have no sign
// and go ahead of every signed one.)
TEST(TextLineJob, KeyBytesPastTheEndOfARecordReadAsNuls) {
    using S = std::string;
    const ShortRecordCase cases[] = {
        {"numeric, as reported", "V 3 8 N A",
         {"ab   65.646", "35 63", "zz 70", "qq   64.1", "xx 5"},
         {"xx 5", "35 63", "qq   64.1", "ab   65.646", "zz 70"}},
        {"numeric behind a long number", "V 5 4 N A",
         {"s", "1234567", "xxxx 70", "xxxx  5", "xxxx -3"},
         {"xxxx -3", "s", "xxxx  5", "xxxx 70", "1234567"}},
        {"character", "V 5 3 C A", {"s", "zzzzzzz", "xxxxbbb", "xxxxaaa"},
         {"s", "xxxxaaa", "xxxxbbb", "zzzzzzz"}},
        {"case-blind", "V 5 3 U A", {"s", "ZZZZZZZ", "xxxxBBB", "xxxxaaa"},
         {"s", "xxxxaaa", "xxxxBBB", "ZZZZZZZ"}},
        {"binary", "V 5 3 B A", {"s", "zzzzzzz", "xxxxbbb", "xxxxaaa"},
         {"s", "xxxxaaa", "xxxxbbb", "zzzzzzz"}},
        {"packed", "V 5 2 P A", {"s", "a\x02\x9Cyy\x7C", "xxxx\x01\x0C", "xxxx\x01\x0D."},
         {"s", "xxxx\x01\x0D.", "xxxx\x01\x0C", "a\x02\x9Cyy\x7C"}},
        {"double", "V 3 8 D A",
         {"s", "\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F", S("xx\0\0\0\0\0\0\xF8\x3F", 10),
          S("xx\0\0\0\0\0\0\0\xC0", 10)},
         {S("xx\0\0\0\0\0\0\0\xC0", 10), "s", S("xx\0\0\0\0\0\0\xF8\x3F", 10),
          "\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F"}},
        {"float", "V 3 4 F A", {"s", "\x7F\x7F\x7F\x7F\x7F\x7F", S("xx\0\0\xC0\x3F", 6), S("xx\0\0\0\xC0", 6)},
         {S("xx\0\0\0\xC0", 6), "s", S("xx\0\0\xC0\x3F", 6), "\x7F\x7F\x7F\x7F\x7F\x7F"}},
        {"two-byte integer", "V 3 2 I A", {"s", "\x7F\x7F\x7F\x7F", S("xx\x05\0", 4), "xx\xFD\xFF"},
         {"xx\xFD\xFF", "s", S("xx\x05\0", 4), "\x7F\x7F\x7F\x7F"}},
        {"four-byte integer", "V 3 4 L A",
         {"s", "\x7F\x7F\x7F\x7F\x7F\x7F", S("xx\x05\0\0\0", 6), "xx\xFD\xFF\xFF\xFF"},
         {"xx\xFD\xFF\xFF\xFF", "s", S("xx\x05\0\0\0", 6), "\x7F\x7F\x7F\x7F\x7F\x7F"}},
        {"logical", "V 5 1 T D", {"s", "YYYYY"}, {"YYYYY", "s"}},
        {"delimited four-byte integer wider than its field", "D 2 L A",
         {"a,\x05", "\x07\x07\x07\x07,\x07", "c,\x06"},
         {"a,\x05", "c,\x06", "\x07\x07\x07\x07,\x07"}},
    };
    for (const ShortRecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("in.txt"), joined(c.lines, "\r\n"));
        auto result = run_job(dir, std::string("S C C in.txt out.txt ") + c.key + " 0\n",
                              Path::kMemory);
        ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
        EXPECT_EQ(read_file(dir.file("OUT.TXT")), joined(c.sorted, "\r\n"));
        // The same records merged from two sorted inputs, each record behind another one.
        write_file(dir.file("one.txt"), joined({c.sorted.begin(), c.sorted.begin() + 2}, "\r\n"));
        write_file(dir.file("two.txt"), joined({c.sorted.begin() + 2, c.sorted.end()}, "\r\n"));
        result = run_job(dir, std::string("M 2 one.txt two.txt out.txt ") + c.key + " 0\n",
                         Path::kMemory);
        ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
        EXPECT_EQ(read_file(dir.file("OUT.TXT")), joined(c.sorted, "\r\n")) << "merge only";
    }
}

struct NulCase {
    const char* name;
    const char* format;  // the format and key replies
    Path path;
    size_t count;  // lines, each with a NUL inside
};

// A NUL inside a line is data: every line comes out whole, in memory and through the merge.
TEST(TextLineJob, NulBytesInsideLinesAreKept) {
    {
        TempDir dir;
        write_file(dir.file("in.txt"), std::string("b\0tail\r\na\r\n", 11));
        auto result = run_job(dir, "S C C in.txt out.txt V 1 1 C A 0\n", Path::kMemory);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(read_file(dir.file("OUT.TXT")), std::string("a\r\nb\0tail\r\n", 11))
            << "as reported";
    }
    const NulCase cases[] = {
        {"V in memory", "V 1 6 C A", Path::kMemory, 50},
        {"V through the merge", "V 1 6 C A", Path::kMerge, 2000},
        {"D through the merge", "D 1 C A", Path::kMerge, 2000},
    };
    for (const NulCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> lines = keyed_lines(c.count, std::string(c.format)[0] == 'D', 5);
        for (std::string& line : lines) line += std::string("\0\x01\0end", 6);
        write_file(dir.file("in.txt"), joined(lines, "\n"));
        auto result =
            run_job(dir, std::string("S C C in.txt out.txt ") + c.format + " 0\n", c.path);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        ASSERT_EQ(merged(result), c.path == Path::kMerge);
        std::sort(lines.begin(), lines.end());
        EXPECT_TRUE(read_file(dir.file("OUT.TXT")) == joined(lines, "\n"));
    }
    TempDir dir;
    write_file(dir.file("one.txt"), std::string("a\0x\nc\0z\n", 8));
    write_file(dir.file("two.txt"), std::string("b\0y\n", 4));
    auto result = run_job(dir, "M 2 one.txt two.txt out.txt V 1 1 C A 0\n", Path::kMemory);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(read_file(dir.file("OUT.TXT")), std::string("a\0x\nb\0y\nc\0z\n", 12))
        << "merge only";
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The missing-field warning comes once for each record and field number, however often the
// record is compared, in the sort and in the merge alike.
TEST(TextLineJob, MissingFieldWarningOncePerRecordAndField) {
    for (Path path : {Path::kMemory, Path::kMerge}) {
        SCOPED_TRACE(path == Path::kMerge ? "through the merge" : "in memory");
        TempDir dir;
        const size_t count = path == Path::kMerge ? 2000 : 300;
        // Lines of one field, keyed on fields 2 and 3: every comparison meets both missing.
        std::vector<std::string> lines;
        for (size_t i = 0; i < count; ++i) lines.push_back("line " + std::to_string(i));
        write_file(dir.file("in.txt"), joined(lines, "\n"));
        auto result = run_job(dir, "S C C in.txt out.txt D 2 C A 3 C A 0\n", path);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        ASSERT_EQ(merged(result), path == Path::kMerge);
        for (const std::string& line : lines) {
            for (const char* field : {"1", "2"}) {
                ASSERT_EQ(occurrences(result.out, std::string("Warning field ") + field +
                                                      " not present in the following record:\n" +
                                                      line + "\n"),
                          1u)
                    << line << " field " << field;
            }
        }
        EXPECT_EQ(occurrences(result.out, "Warning field"), 2 * count);
    }
}

// The output ends with the 0x1A mark exactly when the input's data did, whatever the path: a
// file of the old system keeps its mark, a Linux file stays clean. An output of binary records
// sorted in memory once gained a byte (3,200,000 bytes in, 3,200,001 out) that the same job
// merged did not, and a sorted CR LF CSV ending in a mark breaks other tools.
TEST(TextLineJob, TheEndMarkFollowsTheInputInMemoryAndThroughTheMerge) {
    std::string fixed;
    std::vector<std::string> fixed_sorted;
    for (int i = 0; i < 2000; ++i) {
        std::string record = std::to_string(100000 + i * 7919 % 2000) + "xxxxxxxxxx";
        fixed += record;
        fixed_sorted.push_back(record);
    }
    std::sort(fixed_sorted.begin(), fixed_sorted.end());
    std::string fixed_expected;
    for (const std::string& record : fixed_sorted) fixed_expected += record;
    std::vector<std::string> lines = keyed_lines(2000, false, 12);
    const std::string crlf = file_of(lines, Ends::kCrLf);
    const std::string lf = file_of(lines, Ends::kLf);
    std::sort(lines.begin(), lines.end());
    const struct {
        const char* what;
        std::string input;
        const char* replies;
        std::string sorted;  // without a mark
        bool marked;
    } cases[] = {
        {"fixed records", fixed, "S C C in.txt out.txt F 16 1 6 C A 0\n", fixed_expected, false},
        {"fixed records with a mark", fixed + '\x1A', "S C C in.txt out.txt F 16 1 6 C A 0\n",
         fixed_expected, true},
        {"CR LF lines", crlf, "S C C in.txt out.txt V 1 6 C A 0\n", joined(lines, "\r\n"), false},
        {"CR LF lines with a mark", crlf + '\x1A', "S C C in.txt out.txt V 1 6 C A 0\n",
         joined(lines, "\r\n"), true},
        {"LF lines with a mark", lf + '\x1A', "S C C in.txt out.txt V 1 6 C A 0\n",
         joined(lines, "\n"), true},
    };
    for (const auto& c : cases) {
        for (Path path : {Path::kMemory, Path::kMerge}) {
            SCOPED_TRACE(std::string(c.what) + (path == Path::kMerge ? ", merged" : ", in memory"));
            TempDir dir;
            write_file(dir.file("in.txt"), c.input);
            auto result = run_job(dir, c.replies, path);
            ASSERT_EQ(result.exit_code, 0) << result.err;
            ASSERT_EQ(merged(result), path == Path::kMerge);
            EXPECT_TRUE(read_file(dir.file("OUT.TXT")) == c.sorted + (c.marked ? "\x1A" : ""))
                << "the output's end differs";
        }
    }
    // A merge-only job takes the mark of its first input, as it takes its line ends.
    TempDir dir;
    write_file(dir.file("a.txt"), "a\r\nc\r\n\x1A");
    write_file(dir.file("b.txt"), "b\r\n");
    auto result = run_program({binary_path("ORDAXOS2"), "-Q", "M", "2", "a.txt", "b.txt", "out.txt",
                               "V", "1", "1", "C", "A", "0"},
                              "", dir.path());
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(read_file(dir.file("OUT.TXT")), "a\r\nb\r\nc\r\n\x1A");
}

}  // namespace
