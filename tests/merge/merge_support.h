// Helpers of the merge tests: record sets, the ordering check, jobs saved as a merge would
// leave them, and runs of ORDAXOS2 that are killed part way.
#pragma once

#include <signal.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "job/sort_params.h"
#include "tests/support/test_support.h"

namespace merge_test {

// Memory figures that make the sort phase write loads of a few kilobytes.
extern const std::vector<std::string> kSmallMemory;

// Runs ORDAXOS2 in dir with arguments and standard input, with the small memory by default.
test_support::ProgramResult run_ordax(const test_support::TempDir& dir,
                                      const std::vector<std::string>& arguments,
                                      const std::string& input,
                                      const std::vector<std::string>& environment = kSmallMemory);

// Every regular file under dir (names relative to it) with its bytes.
std::map<std::string, std::string> snapshot(const std::string& dir);

// How the records of a test file are laid out and keyed.
enum class Format { kFixed, kVariable, kDelimited };

// The job's key is 8 digits: bytes 1-8 of fixed and variable records, field 2 of delimited ones.
constexpr int kFixedLength = 24;

std::vector<std::string> make_records(Format format, int count, unsigned seed);
std::string key_of(Format format, const std::string& record);

// The file bytes of records: fixed records back to back, lines with CR LF.
std::string file_bytes(Format format, const std::vector<std::string>& records);
// The records of a file as written by a merge (no end mark for plain files).
std::vector<std::string> parse_records(Format format, const std::string& bytes);

// Empty when output holds exactly the input records with every adjacent pair in key order,
// else what is wrong.
std::string ordering_problem(Format format, const std::vector<std::string>& input,
                             const std::vector<std::string>& output);

// The replies of a sort job of in.txt into out.txt for a format, on one line.
std::string sort_replies(Format format);

// Names in dir that look like merge work files.
std::vector<std::string> work_files_in(const std::string& dir);

// The value of "Merging N" in the "Pass p." line of out, or -1 when the line is missing.
int pass_strings(const std::string& out, int pass);

// A job stopped in its merge phase, as SORTPARM.DAT and its work files leave it: variable
// records keyed on bytes 1-8, the strings dealt round-robin to the files of one set.
struct SavedMerge {
    std::vector<std::vector<std::string>> strings;  // every string in key order
    int merge_order = 9;
    int set_base = 1;        // 1: strings in the level-1 files, 10: in the level-2 files
    int merge_pass = 0;      // passes completed
    char level2_drive = 'C';
    std::string input_name = "C:IN.TXT";  // the sorted input; its drive steers the level-2 drive
    int bytes_read = -1;     // -1: the bytes of the records
    unsigned char file_type = 0;
    int record_length = 0;
    std::string dbase3_header;  // db3parm.dat for the dBase III family
};
void write_saved_merge(const std::string& dir, const SavedMerge& job);

// The job block SORTPARM.DAT in dir, and writing it back.
SortParams read_block(const test_support::TempDir& dir);
void write_block(const test_support::TempDir& dir, const SortParams& block);

// When a run of ORDAXOS2 gets a signal, and what goes on until then.
struct Interruption {
    std::string marker;           // signalled once standard output showed this
    std::string fifo;             // a named pipe in dir the program writes or reads, or empty
    long fifo_bytes = 0;          // bytes read from fifo before the signal
    std::string fifo_feed;        // or: bytes written into fifo before the signal
    std::string grown_file;       // and then waited for until this file in dir has bytes
    int signal_number = SIGKILL;  // sent to the program
    bool keep_input_open = false; // standard input stays open after the replies
    std::function<void()> while_running;  // called once the conditions are met, before the signal
};

struct InterruptedRun {
    bool signalled_while_running = false;  // every condition met and the job still running
    int exit_code = -1;                    // exit status, or 128 + signal
    std::string out;                       // standard output until the signal
    std::string err;                       // standard error
};

// Runs ORDAXOS2 in dir with the replies input on standard input and signals it as
// interruption says; waits for its end.
InterruptedRun run_and_signal(const std::string& dir, const std::vector<std::string>& arguments,
                              const std::string& input,
                              const std::vector<std::string>& environment,
                              const Interruption& interruption);

// True when strace is installed: the runs below need it to stop a job at a chosen call.
bool strace_available();

// Where strace stops a run of ORDAXOS2: at the when-th call of syscall (openat, write, fsync,
// rename, ...) that touches the file at path (a Linux path), strace sends signal_number.
struct SignalAtCall {
    std::string syscall;
    std::string path;
    int when = 1;
    int signal_number = SIGKILL;
};

// Runs ORDAXOS2 in dir under strace with the replies input on standard input, on one thread,
// signalled as at says; the result of the run (exit_code 128 + the signal when the signal ended
// it).
test_support::ProgramResult run_signalled_at_call(const std::string& dir,
                                                  const std::vector<std::string>& arguments,
                                                  const std::string& input,
                                                  const std::vector<std::string>& environment,
                                                  const SignalAtCall& at);

// Runs ORDAXOS2 in dir with replies on standard input; once its standard output has shown
// marker, optionally reads bytes from the named pipe fifo (a path in dir), then kills it with
// SIGKILL. Returns true when the program was still running to be killed.
bool run_and_kill(const std::string& dir, const std::vector<std::string>& arguments,
                  const std::string& input, const std::vector<std::string>& environment,
                  const std::string& marker, const std::string& fifo, long fifo_bytes);

}  // namespace merge_test
