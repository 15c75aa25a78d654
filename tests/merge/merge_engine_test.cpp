// The merge pass engine in process: reading records back from files, the order of the merge,
// progress lines, dBase output, and the stops for records that do not fit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/console_reporter.h"
#include "job/settings.h"
#include "job/sort_params.h"
#include "merge/merge_engine.h"
#include "platform/file_io.h"
#include "programs/ordaxos2/saved_job.h"
#include "records/key_compare.h"
#include "tests/support/test_support.h"

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

// A job with one ascending character key.
void set_job(int record_length, int key_start, int key_length, uint8_t file_type = 0) {
    // The tests share this one global block, so clearing it drops the counts, names, headers and
    // method an earlier test left behind. It also clears work_names, so set_job has to run before
    // PassFiles::input, and a change such as method = 'm' has to come after it.
    std::memset(&sort_params, 0, sizeof sort_params);
    sort_params.record_length = static_cast<int16_t>(record_length);
    sort_params.key_slots = 2;
    sort_params.keys[0].start = static_cast<int16_t>(key_start);
    sort_params.keys[0].order = -1;
    sort_params.keys[0].length = static_cast<uint8_t>(key_length);
    sort_params.keys[0].type = 'C';
    sort_params.file_type = file_type;
    sort_params.eof_mark = 0x1A;
    // Sort jobs are the default here; the merge-only tests put 'm' in this field once set_job has
    // returned.
    sort_params.method = 's';
    sort_params.merge_order = 9;
    sort_params.merge_source_base = 1;
}

// The job of the block, and one pass of its merge.
struct BlockPass {
    // Takes the job from sort_params as it stands at this moment, so a test fills in lengths,
    // names and counts before it builds a BlockPass.
    explicit BlockPass(const uint8_t* dbase3_header = nullptr)
        : job(sort_params, dbase3_header, console_reporter()), pass(job.description()) {}
    // Has to stay declared ahead of pass. Members are initialised in the order of declaration, and
    // pass is built from job.description(); on destruction pass goes first, while the job it was
    // built from still exists.
    SavedJob job;
    MergePass pass;
};

// Every record of a file read through an input buffer of the given size.
std::vector<std::string> read_back(const std::string& path, int64_t size, int record_length,
                                   uint8_t file_type = 0) {
    // Record length and file type are overwritten from the arguments, but the rest of the block
    // stays as set_job left it. That is how the method chosen by a caller reaches the pass.
    sort_params.record_length = static_cast<int16_t>(record_length);
    sort_params.file_type = file_type;
    BlockPass block;
    // The slot is filled by hand instead of through open_inputs, so that a case can choose the
    // exact buffer size and with it the places where a refill falls.
    MergeBuffer& buffer = block.pass.buffers[0];
    buffer.name = path.c_str();
    buffer.channel = platform_open_read(path.c_str());
    EXPECT_GE(buffer.channel, 0);
    // The allocation is larger than the size recorded in the buffer, leaving room behind the data.
    // The cases reckon with buffer.size alone: at a size of 8 a refill is due after 8 bytes,
    // whatever the slack is.
    buffer.data = static_cast<char*>(std::malloc(static_cast<size_t>(size + 2 + kRecordSlack)));
    buffer.size = size;
    buffer.pos = buffer.end = buffer.fill = 0;
    buffer.at_end = 0;
    buffer.line_end_seen = false;
    buffer.line_end = LineEnd::kCrLf;
    std::vector<std::string> records;
    int64_t length = 0;
    while (char* record = block.pass.next_record(0, length)) {
        // Copied at once, because later calls refill the same buffer. The length is passed
        // explicitly, so a NUL inside the record is kept instead of cutting the string short.
        records.emplace_back(record, static_cast<size_t>(length));
        // A line is followed by the NUL the delimited field search ends at.
        if (record_length <= 0) {
            EXPECT_EQ(record[length], '\0');
        }
    }
    // The channel and the memory were taken in this function, so they are given back here.
    // Clearing both fields leaves no stale channel or pointer in block when it is destroyed at the
    // return.
    platform_close(buffer.channel);
    buffer.channel = 0;
    // Freed through the field, not through a pointer saved from the malloc above: the buffer of a
    // sort job grows for a long line, and its memory may have moved by now.
    std::free(buffer.data);
    buffer.data = nullptr;
    return records;
}

// One file of lines, with the records expected from it, line ends and end mark removed. The
// strings carry their own length, so the bytes can include NULs.
struct LineCase {
    const char* name;
    std::string bytes;
    // At 64 each of the files using it fits in a single buffer; 8 and 9 force refills in the
    // middle of the data. With "ab\r\ncde\r\nf\r\n" and 8, the eighth byte is the CR after "cde",
    // and its LF arrives with the next read.
    int64_t buffer_size;
    std::vector<std::string> records;
};

TEST(MergeInput, LineFilesGiveTheirRecords) {
    // The end mark counts in two places: at the start of a line, where all that follows is ignored
    // ("z" and "more" are lost), and as the last byte of the file, where it is cut from
    // "last\x1A". Line ends are judged line by line, so LF and CR LF can be mixed in one file.
    const std::vector<LineCase> cases = {
        {"plain lines", "b\r\na\r\n", 64, {"b", "a"}},
        {"work file with its end mark", "a\r\nb\r\n\x1A", 64, {"a", "b"}},
        {"last line without CR LF", "a\r\nlast", 64, {"a", "last"}},
        {"last line with the end mark glued on", "a\r\nlast\x1A", 64, {"a", "last"}},
        {"end mark at a line start ends the file", "a\r\n\x1Az\r\nmore\r\n", 64, {"a"}},
        {"lone CR is data, LF ends a line", "a\rb\nc\r\n", 64, {"a\rb", "c"}},
        {"LF lines", "b\na\n", 64, {"b", "a"}},
        {"LF lines without a last line end", "b\na", 64, {"b", "a"}},
        {"mixed line ends", "a\nb\r\nc\n", 64, {"a", "b", "c"}},
        {"LF work file with its end mark", "a\nb\n\x1A", 64, {"a", "b"}},
        {"LF lines across small buffers", "abcdef\nghijk\nl\n", 8, {"abcdef", "ghijk", "l"}},
        {"empty lines are records", "\r\n\r\nx\r\n", 64, {"", "", "x"}},
        {"empty file", "", 64, {}},
        {"end mark only", "\x1A", 64, {}},
        {"lines across many small buffers", "abcdef\r\nghijk\r\nl\r\nmnopqr\r\n", 9,
         {"abcdef", "ghijk", "l", "mnopqr"}},
        {"CR ends a buffer, its LF starts the next", "ab\r\ncde\r\nf\r\n", 8, {"ab", "cde", "f"}},
        {"a line exactly filling the buffer", "abcdef\r\nxy\r\n", 8, {"abcdef", "xy"}},
        {"a NUL inside a line is data", std::string("ab\0cd\r\nef\r\n", 11), 64,
         {std::string("ab\0cd", 5), "ef"}},
        {"NUL lines in a small buffer", std::string("a\0b\r\nc\0d\r\nef\r\n", 14), 8,
         {std::string("a\0b", 3), std::string("c\0d", 3), "ef"}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("in"), c.bytes);
        // A record length of 0 means lines. The key is of no account in this test, since reading
        // back compares nothing.
        set_job(0, 0, 1);
        EXPECT_EQ(read_back(dir.file("in"), c.buffer_size, 0), c.records);
    }
}

// One file of fixed-length records, with the whole records expected from it.
struct FixedCase {
    const char* name;
    std::string bytes;
    int record_length;
    uint8_t file_type;
    // For four-byte records a size of 12 holds all three at once, while 9 has room for two whole
    // records and leaves the third to another read.
    int64_t buffer_size;
    std::vector<std::string> records;
};

TEST(MergeInput, FixedFilesGiveWholeRecords) {
    // Bytes too few for a whole record are dropped at the end, be they a lone end mark or the "cc"
    // of "aaaabbbbcc". A whole record starting with ^Z ends the file for dBase types 2 and 3 but
    // is data for type 0. The literals are split after \x1A because the letters b would otherwise
    // be read as further hex digits.
    const std::vector<FixedCase> cases = {
        {"size a multiple of the read size", "aaaabbbbcccc", 4, 0, 12, {"aaaa", "bbbb", "cccc"}},
        {"reads of two records", "aaaabbbbcccc", 4, 0, 9, {"aaaa", "bbbb", "cccc"}},
        {"work file end mark", "aaaabbbb\x1A", 4, 0, 64, {"aaaa", "bbbb"}},
        {"partial last record", "aaaabbbbcc", 4, 0, 64, {"aaaa", "bbbb"}},
        {"dBase end mark in a whole last record", "aaaa\x1A" "bbb", 4, 3, 64, {"aaaa"}},
        {"dBase II end mark in a whole last record", "aaaa\x1A" "bbb", 4, 2, 64, {"aaaa"}},
        {"a plain file keeps a record starting with ^Z", "aaaa\x1A" "bbb", 4, 0, 64,
         {"aaaa", "\x1A" "bbb"}},
        {"empty file", "", 4, 0, 64, {}},
    };
    for (const FixedCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("in"), c.bytes);
        set_job(c.record_length, 0, 1, c.file_type);
        EXPECT_EQ(read_back(dir.file("in"), c.buffer_size, c.record_length, c.file_type),
                  c.records);
    }
}

// A merge-only job's inputs keep to the buffers of its memory share; a sort job's work file
// holds only records its sort phase took, and its buffer grows to take a longer one whole.
TEST(MergeInputDeathTest, LineLongerThanTheBufferStopsAMergeOnlyJob) {
    TempDir dir;
    write_file(dir.file("in"), "ab\r\nabcdefghij\r\n");
    set_job(0, 0, 1);
    // The second line takes 12 bytes with its CR LF, more than the buffer of 8, and still comes
    // back whole, because set_job made this a sort job.
    EXPECT_EQ(read_back(dir.file("in"), 8, 0), (std::vector<std::string>{"ab", "abcdefghij"}));
    sort_params.method = 'm';
    // The statement runs in a child process, so its exit with code 1 leaves the test itself
    // running. The disagreements over counts tested further down exit with 4 instead.
    EXPECT_EXIT(read_back(dir.file("in"), 8, 0), ::testing::ExitedWithCode(1),
                "longer than the 8 bytes of the merge buffer");
}

// A merge-only job keeps to its output buffer; a sort job writes a longer record on its own
// (RestartCheckpoints.ALongLineTheSortTookPassesTheMergeOfARestart).
TEST(MergeOutputDeathTest, RecordLongerThanTheOutputBufferStopsAMergeOnlyJob) {
    set_job(0, 0, 1);
    sort_params.method = 'm';
    char data[16];
    BlockPass block;
    // The slot behind those of the inputs is the output buffer. Its memory is the local array,
    // which must not be freed, so the slot is emptied again before block is destroyed. The
    // record's text alone is 8 bytes, as many as the buffer holds, which leaves no room for a line
    // end.
    block.pass.buffers[kMaxMergeInputs] =
        MergeBuffer{data, 0, 4, 8, 0, 0, 0, nullptr, false, LineEnd::kCrLf, nullptr};
    EXPECT_EXIT(block.pass.put_output_record(5, "abcdefgh", 8), ::testing::ExitedWithCode(1),
                "longer than the 8 bytes of the merge buffer for the output");
    block.pass.buffers[kMaxMergeInputs] = MergeBuffer{};  // the pass frees only its own
}

// Inputs of a pass in slots 1.. and the output slot 10, inside a temporary directory.
struct PassFiles {
    TempDir dir;
    // Input i goes to slot 1 + i, so the largest number is 8: input 9 would land in slot 10, which
    // merge gives to the output. A name of kNameSize characters or more is cut short by snprintf.
    void input(int i, const std::string& bytes) {
        std::string path = dir.file("in" + std::to_string(i));
        write_file(path, bytes);
        std::snprintf(sort_params.work_names[1 + i], kNameSize, "%s", path.c_str());
    }
    std::string output_path() const { return dir.file("out"); }
    // Merges strings of the given counts (inputs 0..) as one group into the output.
    int64_t merge(const std::vector<int32_t>& counts, bool final,
                  const uint8_t* dbase3_header = nullptr) {
        std::snprintf(sort_params.work_names[10], kNameSize, "%s", output_path().c_str());
        int k = static_cast<int>(counts.size());
        for (int s = 0; s < k; ++s) sort_params.string_counts[s] = counts[s];
        // The memory the pass has for its buffers, set to 1 MiB. It is a global outside
        // sort_params, so set_job does not touch it.
        sort_memory_bytes = 1 << 20;
        // Built after the output name, the counts and the memory size are in place, as the job is
        // made from them. From here the order is open, merge, close; the outputs are closed before
        // the caller reads the file back.
        BlockPass block(dbase3_header);
        std::string names[kMaxMergeInputs];
        for (int i = 0; i < k; ++i) names[i] = sort_params.work_names[1 + i];
        block.pass.open_inputs(names, k);
        int f = 0;
        block.pass.merge_group(f, k, 0, 0, k, 1, final, output_path());
        block.pass.close_outputs(1, k);
        block.pass.close_inputs(k);
        return block.pass.output_counts[0];
    }
    // Measures the first k inputs for a pass over n strings of the counts in the block.
    void check_fixed(int k, int n) {
        // Needs string_counts filled in by the caller, since unlike merge it takes no counts of
        // its own. A file of the wrong size ends the process here, so the failing cases call it
        // inside EXPECT_EXIT.
        BlockPass block;
        std::string names[kMaxMergeInputs];
        for (int i = 0; i < k; ++i) names[i] = sort_params.work_names[1 + i];
        block.pass.check_fixed_work_files(names, k, n);
    }
};

TEST(MergeGroup, EqualKeysLeaveInTheOrderOfTheirStrings) {
    // Key: the first character; the second tells where a record came from.
    set_job(0, 0, 1);
    PassFiles files;
    // The key is one character long, so the letters take no part in the comparison. 1a, 1b and 1c
    // tie, and leave in the order of inputs 0, 1 and 2.
    files.input(0, "1a\r\n2a\r\n3a\r\n");
    files.input(1, "1b\r\n3b\r\n");
    files.input(2, "0c\r\n1c\r\n2c\r\n3c\r\n");
    EXPECT_EQ(files.merge({3, 2, 4}, false), 9);
    EXPECT_EQ(read_file(files.output_path()),
              "0c\r\n1a\r\n1b\r\n1c\r\n2a\r\n2c\r\n3a\r\n3b\r\n3c\r\n");
}

TEST(MergeGroup, NineInputsMergeInKeyOrder) {
    // Six-byte records whose first four bytes are the key; the input number behind them is not
    // compared.
    set_job(6, 0, 4);
    PassFiles files;
    std::vector<std::string> all;
    std::vector<int32_t> counts;
    for (int i = 0; i < 9; ++i) {
        std::vector<std::string> records;
        // Strings of different lengths with keys that interleave and repeat.
        for (int r = 0; r < 20 + 7 * i; ++r) {
            char record[16];  // six characters; room for any int the format could print
            std::snprintf(record, sizeof record, "%04d%02d", (r * (i + 3)) % 97 + r * 50, i);
            records.emplace_back(record);
        }
        // The keys do not rise with r, and a string must be sorted before it can be merged. For i
        // = 1, r = 24 gives 96 + 1200 = 1296, but r = 25 gives 3 + 1250 = 1253.
        std::sort(records.begin(), records.end());
        std::string bytes;
        for (const std::string& r : records) bytes += r;
        files.input(i, bytes + "\x1A");
        counts.push_back(static_cast<int32_t>(records.size()));
        all.insert(all.end(), records.begin(), records.end());
    }
    EXPECT_EQ(files.merge(counts, false), static_cast<int64_t>(all.size()));
    // Equal keys keep input order, which the two-digit suffix (the input number) shows.
    std::sort(all.begin(), all.end());
    // Records only: the end mark closing each input must not turn up in the merged output.
    std::string expected;
    for (const std::string& r : all) expected += r;
    EXPECT_EQ(read_file(files.output_path()), expected);
}

// Strings and work files that disagree with their counts stop the run, every file kept.
struct CountCase {
    const char* name;
    int record_length;
    std::vector<std::string> inputs;
    std::vector<int32_t> counts;
    // EXPECT_EXIT takes this as a regular expression, which is why the parentheses in the messages
    // are escaped.
    const char* message;  // on standard error
};

TEST(MergeGroupDeathTest, WorkFilesThatDisagreeWithTheirCountsStopTheRun) {
    // Each count is set against the records present: the first case claims 3 where "a" and "c" are
    // 2, so 1 is missing. When both inputs are short, the message expected is the one for in0.
    const std::vector<CountCase> cases = {
        {"a string shorter than its count", 0, {"a\r\nc\r\n", "b\r\n"}, {3, 1},
         "in0 ends before its string does \\(records missing: 1\\)"},
        {"every input short at once", 0, {"a\r\n", "b\r\n"}, {2, 2},
         "in0 ends before its string does \\(records missing: 1\\)"},
        {"a line after the last string", 0, {"a\r\nc\r\n", "b\r\nz-more\r\n\x1A"}, {2, 1},
         "in1 holds records after its last string"},
        {"a fixed string shorter than its count", 2, {"aabb", "cc"}, {3, 1},
         "in0 ends before its string does \\(records missing: 1\\)"},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        set_job(c.record_length, 0, 1);
        PassFiles files;
        for (size_t i = 0; i < c.inputs.size(); ++i) files.input(static_cast<int>(i), c.inputs[i]);
        std::vector<std::string> before;
        for (size_t i = 0; i < c.inputs.size(); ++i) before.push_back(read_file(files.dir.file("in" + std::to_string(i))));
        // The redirection by dup2 happens in the child process, so the standard output of the test
        // program stays as it was.
        EXPECT_EXIT(
            {
                dup2(2, 1);  // "Merge Logic Error." goes to standard output
                files.merge(c.counts, false);
            },
            ::testing::ExitedWithCode(4), c.message);
        // The child worked on the same files on disk, so a file it had emptied, removed or
        // rewritten would show up here.
        for (size_t i = 0; i < c.inputs.size(); ++i)
            EXPECT_EQ(read_file(files.dir.file("in" + std::to_string(i))), before[i]);
    }
}

TEST(MergeGroupDeathTest, AShortStringShowsTheLogicError) {
    set_job(0, 0, 1);
    PassFiles files;
    files.input(0, "a\r\nc\r\n");
    files.input(1, "b\r\n");
    // Both streams end up in the one that is matched, and their order matters: the expression
    // wants the logic error first and the line starting with the file's path next. Without _IONBF
    // the text on standard output could sit in its buffer until after the message on standard
    // error.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            std::setvbuf(stdout, nullptr, _IONBF, 0);
            files.merge({3, 1}, true);
        },
        ::testing::ExitedWithCode(4), "Merge Logic Error\\.\n/.*in0 ends before its string does");
}

TEST(MergePassDeathTest, APassThatCannotMakeFewerStringsIsRefused) {
    // An empty second string leaves a pass order of 1, which would merge for ever.
    set_job(0, 0, 1);
    sort_params.string_counts[0] = 5;
    sort_params.string_counts[1] = 0;
    sort_params.string_counts[2] = 7;
    sort_params.string_count = 3;
    sort_params.phase = 'M';
    TempDir dir;
    // The child changes to the temporary directory first, so files it makes under relative names
    // land there, and the directory of the test program stays the same. Standard output is thrown
    // away because the refusal is matched on standard error.
    EXPECT_EXIT(
        {
            if (chdir(dir.path().c_str()) != 0) std::abort();
            std::freopen("/dev/null", "w", stdout);
            SavedJob job(sort_params, nullptr, console_reporter());
            job.run_merge_phase();
        },
        ::testing::ExitedWithCode(4), "A merge pass of 3 strings with merge order 1 cannot make fewer strings");
}

TEST(MergeGroup, MergeOnlyInputsEndWithTheirFiles) {
    set_job(0, 0, 1);
    sort_params.method = 'm';
    PassFiles files;
    files.input(0, "a\r\nc\r\n");
    files.input(1, "b\r\nd\r\ne\r\n");
    // With unknown counts there is nothing to check the inputs against: each string lasts as long
    // as its file, and the result of 5 comes from the records actually merged.
    EXPECT_EQ(files.merge({kUnknownStringCount, kUnknownStringCount}, true), 5);
    EXPECT_EQ(read_file(files.output_path()), "a\r\nb\r\nc\r\nd\r\ne\r\n");
}

// Input 0 is counted 2 records and input 1 one record, of record_length bytes.
struct SizeCase {
    // A case with a message must be refused by the measuring alone; one without must pass it and
    // then merge to the given bytes.
    const char* name;
    int record_length;
    std::string bytes;   // of input 0
    std::string second;  // of input 1
    const char* message;  // null: the pass may run
    std::string merged;  // the pass's output when it may run
};

TEST(MergeGroupDeathTest, FixedWorkFilesAreMeasuredBeforeThePass) {
    // One end mark is allowed behind the records, and no other extra byte. With 2 records of 4
    // bytes counted, 8 or 9 bytes pass, 10 are not whole records, 5 are a record short and 12 are
    // a record too many. For one-byte records the mark is as long as a record, so "ac\x1A" must
    // not be taken for three.
    const std::vector<SizeCase> cases = {
        {"whole", 4, "aaaacccc", "bbbb", nullptr, "aaaabbbbcccc"},
        {"whole with the end mark", 4, "aaaacccc\x1A", "bbbb", nullptr, "aaaabbbbcccc"},
        {"not a whole number of records", 4, "aaaacccc\x1A\x1A", "bbbb",
         "in0 is not a whole number of records", ""},
        {"a record short", 4, "aaaa\x1A", "bbbb", "in0 ends before the records its strings count",
         ""},
        {"a record after the last string", 4, "aaaaccccdddd", "bbbb",
         "in0 holds records after its last string", ""},
        // The end mark is a byte more than the records counted.
        {"records of one byte with the end mark", 1, "ac\x1A", "b", nullptr, "abc"},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        set_job(c.record_length, 0, 1);
        PassFiles files;
        files.input(0, c.bytes);
        files.input(1, c.second);
        // check_fixed reads the counts from the block, so they are set here; merge stores the same
        // values again later.
        sort_params.string_counts[0] = 2;
        sort_params.string_counts[1] = 1;
        if (c.message == nullptr) {
            files.check_fixed(2, 2);
            EXPECT_EQ(files.merge({2, 1}, false), 3);
            EXPECT_EQ(read_file(files.output_path()), c.merged);
        } else {
            EXPECT_EXIT(files.check_fixed(2, 2), ::testing::ExitedWithCode(4), c.message);
            // Being refused must leave the input as it was.
            EXPECT_EQ(read_file(files.dir.file("in0")), c.bytes);
        }
    }
}

// The percentages of the progress lines of one merged group.
std::vector<int> progress_percents(const std::string& out) {
    std::vector<int> percents;
    const std::string mark = "% Complete.\r";
    // The number is taken from the three characters in front of the percent sign, and atoi skips
    // the leading blanks: " 50% Complete." gives 50. Each mark therefore needs at least three
    // characters before it.
    for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1))
        percents.push_back(std::atoi(out.substr(at - 3, 3).c_str()));
    return percents;
}

struct ProgressCase {
    int records;
    std::vector<int> percents;
};

TEST(MergeGroup, ProgressLinesFollowTheGroupSize) {
    // 0 to 99 without 100, one line for each percent of the largest group.
    std::vector<int> by_one;
    for (int p = 0; p < 100; ++p) by_one.push_back(p);
    // A line follows record 1 and then one comes after every further step. 5000 records end at 80,
    // which fits a step of 1000: lines after records 1, 1001, 2001, 3001 and 4001, with the next
    // one due only after record 5001.
    const std::vector<ProgressCase> cases = {
        {1, {0}},               // a step of 0 is taken as 1
        {3, {0, 50, 100}},      // step 1
        {4999, {0, 50, 100}},   // step 2499: after records 1, 2500 and 4999
        {5000, {0, 20, 40, 60, 80}},
        {500000, by_one},
    };
    for (const ProgressCase& c : cases) {
        SCOPED_TRACE(c.records);
        set_job(8, 0, 8);
        PassFiles files;
        std::string first;
        std::string second;
        std::string all;
        // Records go to the two inputs in turn, so the merge has to switch between them at every
        // record. The numbers rise with r and are zero-padded, which makes each input sorted and
        // all the expected output.
        for (int r = 0; r < c.records; ++r) {
            char record[12];
            std::snprintf(record, sizeof record, "%08d", r);
            (r % 2 == 0 ? first : second) += record;
            all += record;
        }
        files.input(0, first);
        files.input(1, second);
        test_support::StdoutCapture capture(files.dir.file("stdout"));
        // Input 0 gets the odd record: 3 records split into 2 and 1. A single record leaves input
        // 1 an empty file with a count of 0, which the merge must accept.
        int64_t written = files.merge({(c.records + 1) / 2, c.records / 2}, false);
        // Capturing ends before the checks, so that their failure messages reach the real standard
        // output.
        std::string out = capture.finish();
        EXPECT_EQ(written, c.records);
        EXPECT_EQ(progress_percents(out), c.percents);
        EXPECT_EQ(read_file(files.output_path()), all);
    }
}

struct TableCase {
    const char* name;
    uint8_t file_type;
    bool final;
    // As it was handed to the job; the record count is put in further down, before the comparison.
    std::string header;  // expected in front of the records
    bool end_mark;       // ^Z after them
};

TEST(MergeGroup, FinalDbaseOutputCarriesHeaderAndEndMark) {
    std::string dbase3(40, 'h');
    dbase3[0] = 0x03;
    // Bytes 8 and 9 of a dBase III header hold its length, low byte first: 40 + 0 * 256 = 40, the
    // size of the string built here.
    dbase3[8] = 40;
    dbase3[9] = 0;
    std::string dbase2(kDbase2HeaderSize, 'w');
    dbase2[0] = 0x02;
    const std::vector<TableCase> cases = {
        {"dBase III final", 0x03, true, dbase3, true},
        {"dBase III with memo, final", 0x83, true, std::string(1, '\x83') + dbase3.substr(1), true},
        {"dBase II final", 0x02, true, dbase2, true},
        {"dBase III, not final", 0x03, false, "", false},
        {"plain file, final", 0x00, true, "", false},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A dBase record starts with its deletion flag, a blank here, so the key begins at byte 1
        // and covers the four letters.
        set_job(5, 1, 4, c.file_type);
        // The dBase III header is passed to the job as a buffer of full size, while the dBase II
        // header travels inside sort_params. Only the first 40 bytes, the length the header
        // states, are expected in the output, not the zeros behind them.
        std::vector<uint8_t> header3(kDbase3HeaderSize, 0);
        if (c.file_type == 2) {
            std::memcpy(sort_params.dbase2_header, dbase2.data(), dbase2.size());
        } else if (c.file_type != 0) {
            std::string h = dbase3;
            h[0] = static_cast<char>(c.file_type);
            std::memcpy(header3.data(), h.data(), h.size());
        }
        PassFiles files;
        files.input(0, " aaaa cccc");
        files.input(1, " bbbb");
        EXPECT_EQ(files.merge({2, 1}, c.final, header3.data()), 3);
        // The header counts the three records written, whatever it said before.
        std::string header = c.header;
        // dBase II keeps its record count in bytes 1 and 2, dBase III in bytes 4 to 7, both low
        // byte first. The replacement strings are given their length because they contain NULs.
        if (c.final && c.file_type == 2) header.replace(1, 2, std::string("\x03\0", 2));
        if (c.final && (c.file_type == 0x03 || c.file_type == 0x83))
            header.replace(4, 4, std::string("\x03\0\0\0", 4));
        // Output that is not final, or not dBase, is the bare records with neither header nor end
        // mark.
        std::string expected = header + " aaaa bbbb cccc" + (c.end_mark ? "\x1A" : "");
        EXPECT_EQ(read_file(files.output_path()), expected);
    }
}

}  // namespace
