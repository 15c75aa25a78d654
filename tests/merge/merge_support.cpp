// Helpers of the merge tests.
#include "tests/merge/merge_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>

#include "job/sort_params.h"
#include "tests/support/test_support.h"

namespace merge_test {

// Prepares jobs for ORDAXOS2, runs or interrupts them, and checks the files they leave. Records go
// from make_records through file_bytes to disk, and a job's output comes back through
// parse_records to ordering_problem, with key_of saying where the key lies in each format.
// write_saved_merge stands in for a finished sort phase: it lays down a job block and work files
// from which a restart takes up the merge. A run is interrupted either by run_and_signal, which
// watches the job's output and pipes, or by run_signalled_at_call, which has strace send the
// signal at a chosen system call.
constexpr const char* kStrace = "/usr/bin/strace";

// Environment entries, not arguments. With them a sort of 60000 variable records is expected to
// reach a third pass, which the kill tests wait for.
const std::vector<std::string> kSmallMemory = {"ORDAX_TOTPHYSMEM=10000", "ORDAX_TOTRESMEM=0"};

// The job runs with dir as its working directory, so plain names in the replies, such as in.txt,
// and the saved SORTPARM.DAT are found there.
test_support::ProgramResult run_ordax(const test_support::TempDir& dir,
                                      const std::vector<std::string>& arguments,
                                      const std::string& input,
                                      const std::vector<std::string>& environment) {
    std::vector<std::string> argv{test_support::binary_path("ORDAXOS2")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test_support::run_program(argv, input, dir.path(), environment);
}

// Maps relative path to content, so comparing two snapshots shows files added, removed or changed.
// Named pipes and directories are left out; reading a pipe could block.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), dir).string()] =
                test_support::read_file(entry.path().string());
    return files;
}

// A seed gives the same records on every standard library, because the sequence of mt19937 is
// fixed by the standard and the draws are reduced with % instead of a distribution. Adding or
// reordering a draw changes all records after it.
std::vector<std::string> make_records(Format format, int count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::string> records;
    for (int i = 0; i < count; ++i) {
        // Few distinct keys, so that equal keys meet in every merge.
        char key[16];
        // For 12000 records the draw is 0 to 4000, so keys run from 00000000 to 00028000 and about
        // three records share each. The zero padding makes byte order the same as numeric order,
        // which key comparisons rely on.
        std::snprintf(key, sizeof key, "%08u", static_cast<unsigned>(random() % (count / 3 + 1)) * 7);
        std::string tail;
        int tail_length = format == Format::kFixed ? kFixedLength - 8 : static_cast<int>(random() % 40);
        for (int t = 0; t < tail_length; ++t) tail += static_cast<char>('a' + random() % 26);
        tail += std::to_string(i);  // makes every record different
        // Cuts from the front, so the record's index at the end survives: with index 1234 the
        // first four letters go. The record is then exactly kFixedLength bytes with its key.
        if (format == Format::kFixed) tail = tail.substr(tail.size() - (kFixedLength - 8));
        // The key is the second field here, as the "D 2" in sort_replies tells the job. The first
        // field holds letters and digits but no comma, so key_of can look for the first comma.
        if (format == Format::kDelimited)
            records.push_back("\"" + tail.substr(0, 3) + "\"," + key + "," + tail);
        else
            records.push_back(key + tail);
    }
    return records;
}

std::string key_of(Format format, const std::string& record) {
    if (format != Format::kDelimited) return record.substr(0, 8);
    // If there is no comma, find gives npos, and first + 1 wraps to 0: the key is then the first
    // eight bytes, and nothing is thrown.
    size_t first = record.find(',');
    return record.substr(first + 1, 8);
}

// Fixed records are joined with nothing between them; the other formats end each record, the last
// included, with CR LF. No end mark is added.
std::string file_bytes(Format format, const std::vector<std::string>& records) {
    std::string bytes;
    for (const std::string& r : records) bytes += format == Format::kFixed ? r : r + "\r\n";
    return bytes;
}

// Damage is turned into a marker record instead of being dropped. As the marker is not in the
// input, ordering_problem then reports the output as no permutation of it.
std::vector<std::string> parse_records(Format format, const std::string& bytes) {
    std::vector<std::string> records;
    if (format == Format::kFixed) {
        for (size_t at = 0; at + kFixedLength <= bytes.size(); at += kFixedLength)
            records.push_back(bytes.substr(at, kFixedLength));
        // With kFixedLength + 3 bytes, the loop takes one record and the three bytes left over are
        // reported here.
        if (bytes.size() % kFixedLength != 0) records.push_back("<partial record>");
        return records;
    }
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find("\r\n", at);
        // Bytes after the last CR LF, a stray end mark for example, land here and are kept in the
        // marker.
        if (end == std::string::npos) {
            records.push_back("<unended line>" + bytes.substr(at));
            break;
        }
        records.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
    return records;
}

// Returns an empty string when all is well, so a failed EXPECT_EQ prints the reason. Records with
// equal keys may come out in any order.
std::string ordering_problem(Format format, const std::vector<std::string>& input,
                             const std::vector<std::string>& output) {
    for (size_t i = 1; i < output.size(); ++i)
        if (key_of(format, output[i - 1]) > key_of(format, output[i]))
            return "records " + std::to_string(i) + " and " + std::to_string(i + 1) +
                   " are out of key order";
    // Sorting copies of both lists by whole record finds lost, doubled and altered records alike,
    // which the check of neighbouring keys cannot see.
    std::vector<std::string> a = input;
    std::vector<std::string> b = output;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a != b)
        return "the output is not a permutation of the input (" + std::to_string(input.size()) +
               " records in, " + std::to_string(output.size()) + " out)";
    return "";
}

// One line answers all the questions of a sort. The key it names must agree with make_records and
// key_of: bytes 1 to 8, or field 2 of delimited records.
std::string sort_replies(Format format) {
    switch (format) {
        case Format::kFixed: return "S C C in.txt out.txt F " + std::to_string(kFixedLength) + " 1 8 C A 0\n";
        case Format::kVariable: return "S C C in.txt out.txt V 1 8 C A 0\n";
        case Format::kDelimited: return "S C C in.txt out.txt D 2 C A 0\n";
    }
    return "";
}

// The prefix is compared in upper case, but names are returned as they stand on disk, so
// oxmerge9.dat is found and reported in lower case. The order is that of the directory, which is
// unspecified.
std::vector<std::string> work_files_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        std::string upper = name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper.rfind("OXMERGE", 0) == 0) names.push_back(name);
    }
    return names;
}

// Reads the count from a line such as "Pass 1.  Merging 3  strings", where atoi stops at the blank
// after 3. The result is -1 if the pass was not announced, which tests use to show that a pass did
// not run.
int pass_strings(const std::string& out, int pass) {
    std::string mark = "Pass " + std::to_string(pass) + ".  Merging ";
    size_t at = out.find(mark);
    if (at == std::string::npos) return -1;
    return std::atoi(out.c_str() + at + mark.size());
}

namespace {

std::string work_name(int slot, char drive, bool created) {
    std::string name = "C:OXMERGE1.DAT";
    name[0] = drive;
    // Index 9 is the character before ".DAT". Level-1 slots give a digit, so slot 3 is
    // OXMERGE3.DAT; level-2 slots count letters from kLevel2SlotBase, whose own name is
    // OXMERGEA.DAT.
    name[9] = slot < kLevel2SlotBase ? static_cast<char>('0' + slot)
                                     : static_cast<char>('A' + slot - kLevel2SlotBase);
    // A file not created yet is marked by a zero byte in place of the colon: read as a C string,
    // the name is just the drive letter. The string keeps its full length, so the caller copies
    // the same number of bytes either way.
    if (!created) name[1] = '\0';
    return name;
}

}  // namespace

// The block is the raw memory of SortParams, so the tests and the program must agree on its
// layout. write_block is the reverse.
SortParams read_block(const test_support::TempDir& dir) {
    SortParams block;
    std::string bytes = test_support::read_file(dir.file("SORTPARM.DAT"));
    EXPECT_EQ(bytes.size(), sizeof block);
    std::memcpy(&block, bytes.data(), sizeof block);
    return block;
}

void write_block(const test_support::TempDir& dir, const SortParams& block) {
    test_support::write_file(dir.file("SORTPARM.DAT"),
                             std::string(reinterpret_cast<const char*>(&block), sizeof block));
}

void write_saved_merge(const std::string& dir, const SavedMerge& job) {
    SortParams block;
    // Clears padding and the fields not set below, as the whole struct is written to disk byte for
    // byte.
    std::memset(&block, 0, sizeof block);
    block.method = 's';
    block.phase = 'M';
    block.record_length = static_cast<int16_t>(job.record_length);
    block.longest_record = static_cast<int16_t>(job.record_length);
    block.file_type = job.file_type;
    block.key_slots = 2;
    // With a record length the key starts at offset 1, after the leading byte of a table record:
    // in " 00000001x" it is 00000001. Line records have their key at offset 0.
    block.keys[0].start = job.record_length > 0 ? 1 : 0;
    block.keys[0].order = -1;
    block.keys[0].length = 8;
    block.keys[0].type = 'C';
    block.merge_order = static_cast<uint8_t>(job.merge_order);
    block.merge_source_base = static_cast<uint8_t>(job.set_base);
    block.merge_pass = static_cast<uint8_t>(job.merge_pass);
    block.level1_drive = 'C';
    block.level2_drive = job.level2_drive;
    block.current_drive = 'C';
    block.hard_disk = 1;
    block.eof_mark = 0x1A;
    block.replies_marker = 0xFF;
    std::snprintf(block.input_name, kNameSize, "%s", job.input_name.c_str());
    std::strcpy(block.output_name, "C:OUT.TXT");
    const int k = job.merge_order;
    std::vector<std::string> files(k);
    int64_t bytes = 0;
    for (size_t s = 0; s < job.strings.size(); ++s) {
        for (const std::string& r : job.strings[s]) {
            std::string record = job.record_length > 0 ? r : r + "\r\n";
            // Strings are dealt round the files in turn. With order 9 and 12 strings, the first
            // file gets strings 0 and 9 back to back. Nothing in the file separates them; the
            // counts in string_counts tell where one ends.
            files[s % k] += record;
            bytes += static_cast<int64_t>(record.size());
        }
        block.string_counts[s] = static_cast<int32_t>(job.strings[s].size());
    }
    block.string_count = static_cast<int16_t>(job.strings.size());
    // A negative bytes_read asks for the true total. A test can give a smaller figure to make the
    // job underestimate the space it needs.
    block.bytes_read = job.bytes_read >= 0 ? job.bytes_read : static_cast<int32_t>(bytes);
    for (int slot = 1; slot < kNameSlots; ++slot) {
        bool level1 = slot < kLevel2SlotBase;
        int index = level1 ? slot - 1 : slot - kLevel2SlotBase;
        if (index >= k) continue;
        char drive = level1 ? 'C' : job.level2_drive;
        // One set holds the strings to be merged: level 1 if set_base is 1, otherwise level 2.
        bool in_set = (slot < kLevel2SlotBase) == (job.set_base == 1);
        // The files of the set that hold the strings were created; the other set was created
        // and removed when a pass has run, or not created yet. Files no string was dealt to
        // are created only when both sets have been written before.
        bool holds_strings = index < static_cast<int>(job.strings.size());
        // With three strings in level 2 and merge_pass 1, the first three level-2 names are marked
        // created and the rest not, while all level-1 names within the merge order are marked
        // created, though no such file is written.
        bool created = in_set ? holds_strings || job.merge_pass > 1 : job.merge_pass > 0;
        std::string name = work_name(slot, drive, created);
        std::memcpy(block.work_names[slot], name.data(), name.size());
        // Here dir plays drive C, so a set on another drive gets names in the block but no files.
        // substr(2) takes off the "C:".
        if (in_set && created && drive == 'C')
            test_support::write_file(dir + "/" + name.substr(2), files[index] + "\x1A");
    }
    if (!job.dbase3_header.empty()) {
        block.dbase_header_length = static_cast<int16_t>(job.dbase3_header.size());
        test_support::write_file(dir + "/db3parm.dat", job.dbase3_header);
    }
    test_support::write_file(dir + "/SORTPARM.DAT",
                             std::string(reinterpret_cast<const char*>(&block), sizeof block));
}

// Starts the job, waits until the marker has been seen and the pipe and file conditions hold, then
// signals it. Standard error goes to a file, so it needs no draining; standard output is read as
// it comes, or a full pipe would stall the job.
InterruptedRun run_and_signal(const std::string& dir, const std::vector<std::string>& arguments,
                              const std::string& input,
                              const std::vector<std::string>& environment,
                              const Interruption& interruption) {
    int in_pipe[2];
    int out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) return {};
    std::string err_path = dir + "/stderr.out";
    pid_t child = fork();
    if (child == 0) {
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err, 2);
        // The child must drop its copy of in_pipe[1] above all: while it held that end open, its
        // own standard input would not end.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err}) close(fd);
        if (chdir(dir.c_str()) != 0) _exit(126);
        // putenv keeps the pointer and not a copy; the strings live in the caller's vector, which
        // is still there when execv runs.
        for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
        std::string program = test_support::binary_path("ORDAXOS2", environment);
        std::vector<char*> argv{program.data()};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // _exit leaves without running the exit handlers or flushing the buffers that the child
        // inherited from the test process.
        _exit(127);
    }
    close(in_pipe[0]);
    // With the parent's copy of the write end closed, a read gives 0 once the job has ended.
    close(out_pipe[1]);
    // If the job dies before reading its replies, write then returns an error instead of killing
    // the test process. The setting stays in force afterwards.
    signal(SIGPIPE, SIG_IGN);
    // The replies fit in the pipe; standard input then ends, or stays open for a question.
    if (write(in_pipe[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
        kill(child, SIGKILL);
    }
    int stdin_fd = in_pipe[1];
    if (!interruption.keep_input_open) {
        close(stdin_fd);
        stdin_fd = -1;
    }
    const std::string fifo_path = dir + "/" + interruption.fifo;
    const std::string grown_path = dir + "/" + interruption.grown_file;
    const bool feeds = !interruption.fifo_feed.empty();
    // A guard against a test that hangs, not a measure of anything.
    const time_t deadline = time(nullptr) + 120;
    std::string seen;
    bool marked = false;
    int fifo_fd = -1;
    long fifo_done = 0;  // bytes read from the pipe, or fed into it
    bool out_open = true;
    // With fifo_bytes 0 the marker alone is enough: the loop ends before the pipe is opened, so a
    // job that opens it for writing is still waiting for a reader when the signal comes.
    auto ready = [&] {
        if (!marked) return false;
        if (!interruption.fifo.empty() && !feeds && fifo_done < interruption.fifo_bytes) return false;
        if (feeds && fifo_done < static_cast<long>(interruption.fifo_feed.size())) return false;
        if (interruption.grown_file.empty()) return true;
        std::error_code error;
        const auto size = std::filesystem::file_size(grown_path, error);
        return !error && size > 0;
    };
    while (time(nullptr) < deadline && !ready()) {
        // Opening for writing without blocking fails until the job has the pipe open for reading;
        // fifo_fd then stays negative and the next turn tries again.
        if (marked && fifo_fd < 0 && !interruption.fifo.empty())
            fifo_fd = open(fifo_path.c_str(), (feeds ? O_WRONLY : O_RDONLY) | O_NONBLOCK);
        pollfd fds[2];
        int n = 0;
        if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
        // Once the wanted bytes have passed, the pipe is no longer served. A job with more to
        // write fills it and blocks, which holds it in the middle of its output.
        if (fifo_fd >= 0 && fifo_done < static_cast<long>(feeds ? interruption.fifo_feed.size()
                                                                : interruption.fifo_bytes))
            fds[n++] = {fifo_fd, static_cast<short>(feeds ? POLLOUT : POLLIN), 0};
        if (n == 0) {
            // Only the pipe's other end or the growing file is awaited.
            usleep(1000);
            continue;
        }
        // The short timeout lets the loop retry the pipe and look at the growing file even when
        // nothing arrives.
        if (poll(fds, n, 10) <= 0) continue;
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == out_pipe[0]) {
                char chunk[4096];
                ssize_t got = read(out_pipe[0], chunk, sizeof chunk);
                if (got <= 0) {
                    // A closed pipe stays ready for poll, so leaving it in the set would make the
                    // loop spin.
                    out_open = false;
                    continue;
                }
                seen.append(chunk, static_cast<size_t>(got));
                // Searches all the output so far, since the marker may be split between two reads.
                if (seen.find(interruption.marker) != std::string::npos) marked = true;
            } else if (feeds) {
                ssize_t put = write(fifo_fd, interruption.fifo_feed.data() + fifo_done,
                                    interruption.fifo_feed.size() - static_cast<size_t>(fifo_done));
                if (put > 0) fifo_done += put;
            } else {
                char chunk[4096];
                long want = std::min<long>(sizeof chunk, interruption.fifo_bytes - fifo_done);
                ssize_t got = read(fifo_fd, chunk, static_cast<size_t>(want));
                if (got > 0) fifo_done += got;
            }
        }
    }
    // Taken before the signal, because the loop also ends at the deadline with the conditions
    // unmet.
    const bool was_ready = ready();
    if (was_ready && interruption.while_running) interruption.while_running();
    // A job that has already ended is not reaped until waitpid, so its process number cannot have
    // passed to another process.
    kill(child, interruption.signal_number);
    int status = 0;
    waitpid(child, &status, 0);
    if (fifo_fd >= 0) close(fifo_fd);
    if (stdin_fd >= 0) close(stdin_fd);
    close(out_pipe[0]);
    InterruptedRun run;
    // Follows the shell's convention: a job ended by SIGKILL, signal 9, gives 137.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Still running when signalled: the signal, not the job's own end, gave the status.
    run.signalled_while_running = was_ready && run.exit_code == 128 + interruption.signal_number;
    run.out = seen;
    run.err = test_support::read_file(err_path);
    std::filesystem::remove(err_path);
    return run;
}

bool strace_available() { return access(kStrace, X_OK) == 0; }

// The -P option limits tracing to calls on at.path, and inject counts those calls: write with when
// 2 and SIGKILL becomes "inject=write:signal=9:when=2". Sending the trace to /dev/null keeps it
// out of the standard error that tests examine.
test_support::ProgramResult run_signalled_at_call(const std::string& dir,
                                                  const std::vector<std::string>& arguments,
                                                  const std::string& input,
                                                  const std::vector<std::string>& environment,
                                                  const SignalAtCall& at) {
    // strace ends itself with the signal that ended the program, so the status is the same.
    std::vector<std::string> argv = {kStrace, "-f", "-qq", "-o", "/dev/null", "-P", at.path,
                                     "-e",
                                     "inject=" + at.syscall + ":signal=" +
                                         std::to_string(at.signal_number) +
                                         ":when=" + std::to_string(at.when),
                                     test_support::binary_path("ORDAXOS2")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // One thread makes every call. strace counts each thread's calls on its own, so the
    // when-th call of the run is the when-th of one thread only when one thread makes them all:
    // with writes behind on the pool, the second write of a file may be every thread's first,
    // and the run finishes as if the signal never came. And strace sends the signal to the
    // thread making the call, whereas the pool's threads block the signals a program catches
    // (an interrupt from outside goes to the main thread): such a signal would stay pending.
    std::vector<std::string> run_environment = environment;
    run_environment.push_back("ORDAX_THREADS=1");
    return test_support::run_program(argv, input, dir, run_environment);
}

// False means the job ended by itself or the deadline passed first, so the test did not exercise
// the kill. The signal is not set here: the check for 128 + SIGKILL relies on it being the default
// of Interruption.
bool run_and_kill(const std::string& dir, const std::vector<std::string>& arguments,
                  const std::string& input, const std::vector<std::string>& environment,
                  const std::string& marker, const std::string& fifo, long fifo_bytes) {
    Interruption kill_at;
    kill_at.marker = marker;
    kill_at.fifo = fifo;
    kill_at.fifo_bytes = fifo_bytes;
    InterruptedRun run = run_and_signal(dir, arguments, input, environment, kill_at);
    return run.signalled_while_running && run.exit_code == 128 + SIGKILL;
}

}  // namespace merge_test
