// The sort phase on files, with jobs described directly in the block: direct output, strings
// on the level-1 work files, the string limit, dBase tables, and bad input.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/console_reporter.h"
#include "job/settings.h"
#include "platform/fault_seams.h"
#include "platform/file_io.h"
#include "programs/ordaxos2/parameter_file.h"
#include "programs/ordaxos2/saved_job.h"
#include "sortphase/sort_phase.h"
#include "tests/sortphase/sort_fixtures.h"
#include "tests/support/test_support.h"

using namespace sort_fixtures;
using test_support::file_exists;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

const std::string kEndOfFile = "\x1A";

// Runs the phase in a death test, its progress lines out of the way.
void run_quietly() {
    std::freopen("/dev/null", "w", stdout);
    SavedJob job(sort_params, nullptr, console_reporter());
    job.run_sort_phase();
}

// Runs each test in a fresh directory that is also the current one (drive C, SORTPARM.DAT).
class SortPhase : public testing::Test {
protected:
    void SetUp() override {
        // With a null buffer getcwd allocates the path itself; TearDown frees it.
        saved_directory_ = getcwd(nullptr, 0);
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
        set_memory("", "");
    }
    void TearDown() override {
        // Environment variables outlive the test object, so the memory figures and the drives that
        // single tests redirect are removed here, also after a failed assertion.
        set_memory("", "");
        unsetenv("ORDAX_DRIVE_A");
        unsetenv("ORDAX_DRIVE_B");
        unsetenv("ORDAX_DRIVE_D");
        // Leaves the temporary directory before dir_ is destroyed, which happens after TearDown.
        EXPECT_EQ(chdir(saved_directory_), 0);
        free(saved_directory_);
    }

    // Describes a job from IN.DAT to OUT.DAT on drive C with one character key.
    void job(char method, int16_t record_length, int start, int length, bool descending = false) {
        // Clears the block, so the names have to be filled in afterwards. A test that changes the
        // work drives later must call build_work_file_names again.
        describe_job(method, record_length, start, length, descending);
        std::strcpy(sort_params.input_name, "C:IN.DAT");
        std::strcpy(sort_params.output_name, "C:OUT.DAT");
        build_work_file_names();
    }

    // Runs the phase, keeping its console output out of the test log.
    int run(std::string* out = nullptr, std::string* err = nullptr) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        SavedJob job(sort_params, nullptr, console_reporter());
        const int result = job.run_sort_phase();
        const std::string o = testing::internal::GetCapturedStdout();
        const std::string e = testing::internal::GetCapturedStderr();
        if (out) *out = o;
        if (err) *err = e;
        return result;
    }

    // Memory figures that make the share (at -U100) exactly buffer_size bytes.
    void share(int64_t buffer_size) {
        // The sort takes two thirds of the physical figure at 100 percent, so the wanted share is
        // scaled by 3/2: 7,200 bytes need a figure of 10,800. Call this after job(), which resets
        // use_percent to -1.
        set_memory(std::to_string(buffer_size * 3 / 2), "0");
        use_percent = 100;
    }

    std::string path(const std::string& name) const { return dir_.file(name); }

    TempDir dir_;
    char* saved_directory_ = nullptr;
};

TEST_F(SortPhase, AnInputThatFitsIsSortedStraightIntoTheOutput) {
    struct Case {
        int16_t record_length;  // 0 variable, -1 delimited
        int start;
        int key_length;
    };
    const Case formats[] = {{20, 3, 5}, {0, 3, 5}, {-1, 1, 255}};
    for (const Case& c : formats) {
        for (char method : {'S', 'q', 'H'}) {
            for (bool descending : {false, true}) {
                job(method, c.record_length, c.start, c.key_length, descending);
                std::vector<std::string> records;
                std::string data;
                if (c.record_length == -1) {
                    // Field 2 is the key: "index,key,tail".
                    for (const std::string& r : make_records(3000, 12, 0, 5, 6, 11))
                        records.push_back(r.substr(5) + "," + r.substr(0, 5) + ",x");
                    data = as_lines_file(records);
                } else {
                    records = make_records(3000, 20, c.start, c.key_length, 6, 11);
                    data = c.record_length > 0 ? as_fixed_file(records) : as_lines_file(records);
                }
                write_file(path("IN.DAT"), data);
                std::string err;
                ASSERT_EQ(run(nullptr, &err), 0);
                const std::string output = read_file(path("OUT.DAT"));
                // The input has no 0x1A end mark: neither has the output.
                ASSERT_FALSE(output.empty());
                const std::string& body = output;
                const auto sorted = c.record_length > 0 ? split_fixed(body, 20) : split_lines(body);
                if (c.record_length == -1) {
                    // Compare on the key field: the text after the first comma.
                    std::vector<std::string> keyed_in, keyed_out;
                    for (const auto& r : records) keyed_in.push_back(r.substr(r.find(',') + 1));
                    for (const auto& r : sorted) keyed_out.push_back(r.substr(r.find(',') + 1));
                    EXPECT_EQ(ordering_fault(keyed_in, keyed_out, 0, 5, descending), "");
                    EXPECT_EQ(body.size(), data.size());
                } else {
                    EXPECT_EQ(ordering_fault(records, sorted, c.start, c.key_length, descending), "")
                        << "format " << c.record_length << " method " << method;
                    EXPECT_EQ(body.size(), data.size());
                }
                EXPECT_NE(err.find("\rSort Complete.\n"), std::string::npos);
                EXPECT_EQ(read_file(path("IN.DAT")), data);
                EXPECT_FALSE(file_exists(path("OXMERGE1.DAT")));
                EXPECT_FALSE(file_exists(path("SORTPARM.DAT")));
                EXPECT_GT(sort_memory_bytes, 0);
            }
        }
    }
}

// The records of one string of a work file, read from its start.
std::vector<std::string> take_records(const std::string& data, size_t& at, int64_t count,
                                      int length) {
    // Moves at past the records taken, so repeated calls with the same variable walk through the
    // strings of a file, which lie end to end without a mark between them.
    std::vector<std::string> records;
    for (int64_t i = 0; i < count; ++i, at += length) records.push_back(data.substr(at, length));
    return records;
}

TEST_F(SortPhase, AnInputBetweenOneAndTwoLoadsIsCutIntoTwoStrings) {
    // 1,000,000 bytes of 100-byte records with a share of 400,000 bytes: two loads of 5005
    // entries, of which the fixed reader fills all but two: 5003 records, then 4997.
    job('S', 100, 0, 8);
    const auto records = make_records(10000, 100, 0, 8, 26, 21);
    write_file(path("IN.DAT"), as_fixed_file(records));
    share(400000);
    std::string out;
    ASSERT_EQ(run(&out), 1);
    EXPECT_EQ(record_table_capacity, 5005);
    EXPECT_EQ(sort_params.string_count, 2);
    EXPECT_EQ(sort_params.string_counts[0], 5003);
    EXPECT_EQ(sort_params.string_counts[1], 4997);
    EXPECT_EQ(sort_params.string_counts[2], 0);
    EXPECT_NE(out.find(std::string(blank_line) + "10000 records read.\n"), std::string::npos);
    for (int file = 1; file <= 2; ++file) {
        const std::string data = read_file(path("OXMERGE" + std::to_string(file) + ".DAT"));
        const int64_t count = sort_params.string_counts[file - 1];
        ASSERT_EQ(data.size(), static_cast<size_t>(count * 100 + 1));
        EXPECT_EQ(data.back(), '\x1A');
        size_t at = 0;
        const std::vector<std::string> load(records.begin() + (file - 1) * 5003,
                                            records.begin() + (file - 1) * 5003 + count);
        EXPECT_EQ(ordering_fault(load, take_records(data, at, count, 100), 0, 8, false), "");
    }
    EXPECT_STREQ(sort_params.work_names[1], "C:OXMERGE1.DAT");
    EXPECT_STREQ(sort_params.work_names[2], "C:OXMERGE2.DAT");
    for (int slot = 3; slot <= 9; ++slot) EXPECT_EQ(sort_params.work_names[slot][0], 0) << slot;
    EXPECT_EQ(sort_params.work_names[10][0], 'C');
    EXPECT_FALSE(file_exists(path("OXMERGE3.DAT")));
    EXPECT_FALSE(file_exists(path("OUT.DAT")));

    // The checkpoint: the block as it stands, phase M.
    const std::string saved = read_file(path("SORTPARM.DAT"));
    ASSERT_EQ(saved.size(), sizeof(SortParams));
    EXPECT_EQ(saved[offsetof(SortParams, phase)], 'M');
    EXPECT_EQ(saved.substr(offsetof(SortParams, string_counts), 8),
              std::string(reinterpret_cast<const char*>(sort_params.string_counts), 8));

    // With a share of 750,000 bytes the same input is sorted in one load.
    job('S', 100, 0, 8);
    share(750000);
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(record_table_capacity, 10005);
    EXPECT_EQ(read_file(path("OUT.DAT")).size(), 1000000u);
}

TEST_F(SortPhase, StringsAreDealtToTheWorkFilesInTurn) {
    // A share of 7,200 bytes makes loads of 100 entries: 98 records of 100 bytes.
    constexpr int64_t kPerLoad = 98;
    constexpr int kStrings = 20;
    job('Q', 100, 10, 6);
    // 20 strings of 98 records make 1,960 records, which fill every load completely.
    const auto records = make_records(kPerLoad * kStrings, 100, 10, 6, 26, 4);
    write_file(path("IN.DAT"), as_fixed_file(records));
    share(7200);
    ASSERT_EQ(run(), 1);
    ASSERT_EQ(sort_params.string_count, kStrings);
    // Indexed by file number from 1 to 9; element 0 stays unused. The second list holds the read
    // position in each file.
    std::vector<std::string> files(10);
    std::vector<size_t> at(10, 0);
    for (int k = 1; k <= 9; ++k) files[k] = read_file(path("OXMERGE" + std::to_string(k) + ".DAT"));
    for (int s = 0; s < kStrings; ++s) {
        ASSERT_EQ(sort_params.string_counts[s], kPerLoad) << s;
        const int k = s % 9 + 1;  // strings 0, 9, 18 in file 1; 1, 10, 19 in file 2; ...
        const std::vector<std::string> load(records.begin() + s * kPerLoad,
                                            records.begin() + (s + 1) * kPerLoad);
        // Advances at[k] by one string of 9,800 bytes, so string 9 is read from file 1 right where
        // string 0 ended. The strings therefore have to be visited in rising order.
        EXPECT_EQ(ordering_fault(load, take_records(files[k], at[k], kPerLoad, 100), 10, 6, false),
                  "")
            << "string " << s;
    }
    // After all strings are taken only the end byte may be left: one for the whole file, none
    // between its strings.
    for (int k = 1; k <= 9; ++k) {
        EXPECT_EQ(files[k].size(), at[k] + 1) << "file " << k;
        EXPECT_EQ(files[k].substr(at[k]), kEndOfFile) << "file " << k;
        // 20 strings over 9 files are two full rounds and two more, so files 1 and 2 hold three
        // strings (29,400 bytes) and the others two (19,600 bytes).
        EXPECT_EQ(at[k], static_cast<size_t>((k <= 2 ? 3 : 2) * kPerLoad * 100)) << "file " << k;
    }
}

// Each load's progress begins at the percent of the input read before it, its sort's figures
// lie between that and the percent read with it, and the load ends at the latter.
TEST_F(SortPhase, ProgressOfEachLoadRunsFromThePercentReadBeforeIt) {
    // Four loads of 98 records of 100 bytes (a share of 7,200 bytes) and a fifth of 8.
    job('Q', 100, 10, 6);
    const int64_t count = 98 * 4 + 8;
    write_file(path("IN.DAT"), as_fixed_file(make_records(count, 100, 10, 6, 26, 4)));
    share(7200);
    std::string out;
    ASSERT_EQ(run(&out), 1);
    std::vector<int> begins;
    std::vector<int> ends;
    const std::string begin_mark = std::string(blank_line);
    for (size_t at = out.find(begin_mark); at != std::string::npos;
         at = out.find(begin_mark, at + 1)) {
        const size_t figure = at + begin_mark.size();
        if (out.compare(figure + 3, 12, "% Complete. ") == 0)
            begins.push_back(std::stoi(out.substr(figure, 3)));
    }
    for (size_t at = out.find("% Complete.  "); at != std::string::npos;
         at = out.find("% Complete.  ", at + 1))
        ends.push_back(std::stoi(out.substr(at - 3, 3)));
    const int64_t size = count * 100;
    std::vector<int> expected_begins;
    std::vector<int> expected_ends;
    for (int64_t read = 0; read < count; read += 98) {
        expected_begins.push_back(static_cast<int>(read * 100 * 100 / size));
        expected_ends.push_back(static_cast<int>(std::min(read + 98, count) * 100 * 100 / size));
    }
    EXPECT_EQ(begins, expected_begins);
    EXPECT_EQ(ends, expected_ends);
}

// A share of 600 bytes for 10-byte records gives the smallest load: 64 entries, 62 records.
constexpr int64_t kSmallestLoad = 62;

TEST_F(SortPhase, AsManyStringsAsCanBeMergedAreWritten) {
    job('H', 10, 0, 4);
    // 62 records for each of 1,023 strings make 63,426 records, the largest input that this share
    // can take.
    const auto records = make_records(kSmallestLoad * kMaxStrings, 10, 0, 4, 26, 8);
    write_file(path("IN.DAT"), as_fixed_file(records));
    share(600);
    ASSERT_EQ(run(), 1);
    EXPECT_EQ(sort_params.string_count, kMaxStrings);
    int64_t total = 0;
    for (int s = 0; s < kMaxStrings; ++s) total += sort_params.string_counts[s];
    EXPECT_EQ(total, static_cast<int64_t>(records.size()));
    // Reads one element past the last permitted string, so the array has to be longer than
    // kMaxStrings.
    EXPECT_EQ(sort_params.string_counts[kMaxStrings], 0);
}

TEST_F(SortPhase, AnInputNeedingMoreStringsIsRefusedBeforeAnythingIsWritten) {
    job('S', 10, 0, 4);
    // One record above the limit of the previous test, which would open string 1,024.
    const std::string data = as_fixed_file(make_records(kSmallestLoad * kMaxStrings + 1, 10, 0, 4, 26, 8));
    write_file(path("IN.DAT"), data);
    share(600);
    EXPECT_EXIT(run_quietly(), testing::ExitedWithCode(4),
                "The input needs 1024 sorted strings, more than the 1023 that can be merged\\.");
    // The phase ran in a child that shares this directory, so what it wrote would be visible here.
    EXPECT_FALSE(file_exists(path("OXMERGE1.DAT")));
    EXPECT_FALSE(file_exists(path("OUT.DAT")));
    EXPECT_EQ(read_file(path("IN.DAT")), data);
}

TEST_F(SortPhase, LoadsSmallerThanForeseenStopBeforeTheStringsOverflow) {
    // Lines of one letter fill the record table of a load (2048 entries) long before its text
    // (16 KiB): the input needs over 1023 strings although its size promised far fewer.
    job('S', 0, 0, 1);
    std::string data;
    // Each load takes 2,046 lines, two fewer than its entries, so 2,046 times 1,024 lines need one
    // string too many. By size the 6,285,312 bytes are only about 384 loads of 16 KiB, which is
    // why a check made beforehand lets them through.
    for (int64_t i = 0; i < 2046 * 1024; ++i) data += static_cast<char>('a' + i % 26), data += "\r\n";
    write_file(path("IN.DAT"), data);
    share(1200);
    EXPECT_EXIT(run_quietly(), testing::ExitedWithCode(4),
                "more than 1023 sorted strings, more than can be merged; the work\nfiles were removed");
    // Unlike the refusal by size, this stop comes after strings were written, so the removal of
    // all nine work files is checked.
    for (int k = 1; k <= 9; ++k)
        EXPECT_FALSE(file_exists(path("OXMERGE" + std::to_string(k) + ".DAT"))) << k;
    EXPECT_FALSE(file_exists(path("SORTPARM.DAT")));
    EXPECT_FALSE(file_exists(path("OUT.DAT")));
    EXPECT_EQ(read_file(path("IN.DAT")), data);
}

TEST_F(SortPhase, WorkFilesAvoidTheInputDriveAndKeepThePendingReplies) {
    TempDir drive_a;
    TempDir drive_b;
    setenv("ORDAX_DRIVE_A", drive_a.path().c_str(), 1);
    setenv("ORDAX_DRIVE_B", drive_b.path().c_str(), 1);
    job('S', 0, 0, 3);
    sort_params.level1_drive = 'A';
    sort_params.level2_drive = 'B';
    // Needed again because the drives were changed after job() had built the names.
    build_work_file_names();
    std::strcpy(sort_params.input_name, "A:IN.DAT");
    sort_params.replies_marker = 0xFF;
    std::strcpy(sort_params.saved_replies, "FIRST SECOND");
    // 3,000 lines of 32 bytes with their CR LF are 96,000 bytes, more than the share of 60,000,
    // which forces work files.
    write_file(drive_a.file("IN.DAT"), as_lines_file(make_records(3000, 30, 0, 3, 26, 2)));
    share(60000);
    ASSERT_EQ(run(), 1);
    EXPECT_GE(sort_params.string_count, 2);
    // The job asked for A as the first level, but the input lies there, so the two levels trade
    // drives: the strings go to B and the second level gets A.
    EXPECT_TRUE(file_exists(drive_b.file("OXMERGE1.DAT")));
    EXPECT_FALSE(file_exists(drive_a.file("OXMERGE1.DAT")));
    EXPECT_EQ(sort_params.work_names[1][0], 'B');
    EXPECT_EQ(sort_params.work_names[10][0], 'A');
    // Searches instead of comparing whole, so other text may stand around the pending replies.
    EXPECT_NE(std::string(sort_params.saved_replies).find("FIRST SECOND"), std::string::npos);
}

// A dBase III table: 32-byte header, one field descriptor, the 0x0D terminator; records of a
// deletion flag and 6 bytes; the 0x1A end byte.
std::string dbase3_table(const std::vector<std::string>& records, std::string& header) {
    // Hands the header back through the parameter so that the test can look for the same bytes in
    // the output. The 65 bytes are 32 of header, 32 of descriptor and the terminator.
    header.assign(65, '\0');
    header[0] = 3;
    // Fills only the low byte of the record count, which is enough for the few records used here.
    header[4] = static_cast<char>(records.size());
    header[8] = 65;
    // The record length counts the deletion flag: 1 + 6.
    header[10] = 7;
    header.replace(32, 4, "NAME");
    header[32 + 11] = 'C';
    header[32 + 16] = 6;
    header[64] = 0x0D;
    std::string table = header;
    // The blank in front is the deletion flag of a record that is not deleted.
    for (const std::string& record : records) table += " " + record;
    return table + kEndOfFile;
}

TEST_F(SortPhase, DbaseTablesKeepTheirHeaderInFrontOfTheSortedRecords) {
    const std::vector<std::string> names = {"PEAR  ", "APPLE ", "FIG   ", "BANANA"};
    std::vector<std::string> records;
    for (const std::string& n : names) records.push_back(" " + n);
    {
        // The key starts at byte 1, behind the deletion flag, and covers the 6 bytes of the name.
        job('S', 7, 1, 6);
        sort_params.file_type = 3;
        std::string header;
        write_file(path("IN.DAT"), dbase3_table(names, header));
        ASSERT_EQ(run(), 0);
        const std::string output = read_file(path("OUT.DAT"));
        // 65 bytes of header, 4 records of 7 bytes and the end byte make 94.
        ASSERT_EQ(output.size(), header.size() + 4 * 7 + 1);
        EXPECT_EQ(output.substr(0, header.size()), header);
        EXPECT_EQ(output.substr(header.size()), " APPLE  BANANA FIG    PEAR  " + kEndOfFile);
        EXPECT_EQ(sort_params.dbase_header_length, 65);
    }
    {
        job('H', 7, 1, 6);
        sort_params.file_type = 2;
        // A dBase II header has a fixed size of 521 bytes, whatever the number of fields.
        std::string header(521, '\0');
        header[0] = 2;
        header[1] = 4;
        // A mark in the middle of the header, which shows that its contents are carried over and
        // not just its length.
        header[100] = 'Z';
        write_file(path("IN.DAT"), header + as_fixed_file(records) + kEndOfFile);
        ASSERT_EQ(run(), 0);
        const std::string output = read_file(path("OUT.DAT"));
        EXPECT_EQ(output.substr(0, 521), header);
        EXPECT_EQ(output.substr(521), " APPLE  BANANA FIG    PEAR  " + kEndOfFile);
    }
}

TEST_F(SortPhase, TheUserOutputExitGetsTheSortedLinesAndTheEnd) {
    job('S', 0, 0, 1);
    // The leading colon selects the user exit in place of a file, so no OUT.DAT may appear.
    std::strcpy(sort_params.output_name, ":X");
    write_file(path("IN.DAT"), "c\r\na\r\nb\r\n");
    std::string out;
    ASSERT_EQ(run(&out), 0);
    // The default exit shows lines with a bare newline, although the input had CR LF.
    EXPECT_NE(out.find("a\nb\nc\nwritten to :X.\r"), std::string::npos) << out;
    EXPECT_EQ(out.back(), '\x1A');
    EXPECT_FALSE(file_exists(path("OUT.DAT")));
}

TEST_F(SortPhase, BadInputAndOutputEndTheRunWithTheirMessages) {
    job('S', 0, 0, 1);
    write_file(path("IN.DAT"), "");
    EXPECT_EXIT(run_quietly(), testing::ExitedWithCode(0), "^File is empty\\.\n$");

    job('S', 0, 0, 1);
    std::strcpy(sort_params.input_name, "C:MISSING.DAT");
    EXPECT_EXIT(run_quietly(), testing::ExitedWithCode(4),
                "Unable to open C:MISSING.DAT mode 32772\\.  Processing Terminated\\.\n.+");

    // What is not a regular file is refused at once: a directory (no empty output passes for a
    // sorted one), a FIFO nobody writes (never waited on), a device that never ends, a pipe.
    ASSERT_EQ(mkdir(path("ADIR").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(path("FIFO.TXT").c_str(), 0600), 0);
    const struct {
        const char* input;
        const char* reason;
    } not_regular[] = {
        {"C:ADIR", "it is a directory"},
        {"C:FIFO.TXT", "it is a FIFO or a pipe, not a regular file"},
        {"C:/DEV/ZERO", "it is a device or another special file, not a regular file"},
    };
    for (const auto& c : not_regular) {
        SCOPED_TRACE(c.input);
        job('S', 0, 0, 1);
        std::strcpy(sort_params.input_name, c.input);
        EXPECT_EXIT(run_quietly(), testing::ExitedWithCode(4),
                    std::string("^Unable to open ") + c.input +
                        " mode 32772\\.  Processing Terminated\\.\n" + c.input + ": " + c.reason +
                        "; a sort reads its input from a regular file \\(ordf32 sorts a pipe\\)\\.\n$");
        EXPECT_FALSE(file_exists(path("OUT.DAT")));
    }

    job('S', 0, 0, 1);
    write_file(path("IN.DAT"), "b\r\na\r\n");
    std::strcpy(sort_params.output_name, "C:NO/SUCH/DIR/OUT.DAT");
    EXPECT_EXIT(run_quietly(), testing::ExitedWithCode(4),
                "Unable to create C:NO/SUCH/DIR/OUT.DAT\\.  Processing Terminated\\.\n.+");
    EXPECT_EQ(read_file(path("IN.DAT")), "b\r\na\r\n");
}

TEST_F(SortPhase, AShortWriteOfAWorkFileEndsTheRunAndLeavesTheInput) {
    job('S', 100, 0, 8);
    const std::string data = as_fixed_file(make_records(1000, 100, 0, 8, 26, 3));
    write_file(path("IN.DAT"), data);
    // Loads of 98 records cut the 1,000 records into 11 strings, so the third write comes while
    // work files are being filled and the output does not exist yet.
    share(7200);
    // The failure is armed inside the child, so its count starts with the writes of this run and
    // ends with the process.
    EXPECT_EXIT(
        {
            platform_fail_nth_write(3);
            run_quietly();
        },
        testing::ExitedWithCode(4), "Output error on  output drive  channel [0-9]+\\.\n");
    EXPECT_EQ(read_file(path("IN.DAT")), data);
    EXPECT_FALSE(file_exists(path("OUT.DAT")));
}

TEST_F(SortPhase, AFullOutputDiskEndsTheRunAndLeavesTheInput) {
    SKIP_UNLESS_ROOT("mounting a small file system");
    TempDir small;
    if (mount("tmpfs", small.path().c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    struct statvfs status;
    ASSERT_EQ(statvfs(small.path().c_str(), &status), 0);
    // An input whose records are exactly as large as the free space passes the space check;
    // the end mark the output takes from the input then finds the disk full.
    const int64_t free_bytes = static_cast<int64_t>(status.f_bavail) * status.f_frsize;
    setenv("ORDAX_DRIVE_D", small.path().c_str(), 1);
    job('S', 64, 0, 8);
    std::strcpy(sort_params.output_name, "D:OUT.DAT");
    const std::string data = as_fixed_file(make_records(free_bytes / 64, 64, 0, 8, 26, 3)) + '\x1A';
    write_file(path("IN.DAT"), data);
    EXPECT_EXIT(run_quietly(), testing::ExitedWithCode(4),
                "Output error on  output drive  channel [0-9]+\\.\nNo space left on device");
    EXPECT_EQ(read_file(path("IN.DAT")), data);
    umount(small.path().c_str());
}

}  // namespace
