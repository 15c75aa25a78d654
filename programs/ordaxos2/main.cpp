// ORDAXOS2: the job driver.
//
// Flags come first, then the banner; a restart (-R) loads the saved job, a fresh job runs the
// dialog and saves it. The sort phase runs for a sort job and hands over to the merge phase
// when its strings went to work files; a merge-only job or a restart after the sort phase goes
// straight to merging. A sorted dBase table with a memo file gets its memo copied beside the
// output. The parameter files are removed only at the normal end of a run that wrote them, so
// that after any fatal stop the job can be restarted with -R; an interrupt says so once the
// saved block can resume the job. The run holds its directory locked from the start, so that a
// second job there is refused before it touches anything.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "console/ask.h"
#include "console/console_reporter.h"
#include "dbase/dbase_header.h"
#include "dialog/job_dialog.h"
#include "files/output_file.h"
#include "job/settings.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/file_io.h"
#include "platform/file_names.h"
#include "platform/local_files.h"
#include "programs/ordaxos2/banner.h"
#include "programs/ordaxos2/memo_copy.h"
#include "programs/ordaxos2/parameter_file.h"
#include "programs/ordaxos2/restart_plan.h"
#include "programs/ordaxos2/saved_job.h"
#include "records/record_reader.h"

namespace {

// A closed standard stream would let a data file take its descriptor.
void keep_standard_streams_open() {
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0) open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
}

// One job runs in a directory: a second one would share its SORTPARM.DAT and work files. Where
// the lock cannot be had at all (a file system without locks), the job runs as before.
void take_job_directory() {
    if (lock_working_directory() == 0 || errno != EWOULDBLOCK) return;
    char directory[PATH_MAX];
    if (getcwd(directory, sizeof directory) == nullptr) std::snprintf(directory, sizeof directory, ".");
    fatal(4, "Another ORDAXOS2 job is running in %s.  Processing Terminated.\n", directory);
}

// Work drives are shared too: two jobs writing the same OXMERGE files in one folder would mix
// their records. A sort job holds each work folder locked as it holds its directory; a folder
// that does not exist (yet) is left to the free-space check.
void take_work_folders() {
    if (!is_sort_method(sort_params.method)) return;
    for (char drive : {sort_params.level1_drive, sort_params.level2_drive}) {
        const std::string folder = drive_current_directory(drive);
        if (lock_directory(folder) == 0 || errno != EWOULDBLOCK) continue;
        fatal(4, "Another ORDAXOS2 job is using the work folder %s of drive %c.  Processing "
                 "Terminated.\n",
              folder.c_str(), drive);
    }
}

// The number of a -F or -U flag read as atoi reads it, held at the int range: a longer figure
// (-U99999999999) asks for more memory than any machine has, not for some wrapped amount.
int32_t flag_number(const char* text) {
    const long long value = std::strtoll(text, nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// A merge-only job stopped as its output was to replace one of its inputs: the file under the
// output's name tells which way the stop came. The complete output there (its device, inode
// and size kept with the job) means the merge is done: the finished job is saved and nothing
// is merged again, which would read the output as the input it replaced. Another file there is
// the input itself: the merge runs again from the whole inputs. True when it was done.
bool settle_pending_output() {
    int64_t device = 0, inode = 0, size = 0;
    if (is_sort_method(sort_params.method) ||
        !pending_output_identity(sort_params, device, inode, size))
        return false;
    clear_pending_output_identity(sort_params);
    int64_t found_device = 0, found_inode = 0, found_size = 0;
    const std::string output = map_file_name(sort_params.output_name);
    if (platform_path_identity(output.c_str(), found_device, found_inode, found_size) &&
        found_device == device && found_inode == inode && found_size == size) {
        std::printf("The merge onto %s was complete when the run stopped: nothing is merged "
                    "again.\n",
                    sort_params.output_name);
        sort_params.merge_source_base = kLevel2SlotBase;
        sort_params.string_count = 0;
        save_sort_params();
        return true;
    }
    std::printf("The merge onto %s was not complete when the run stopped: it runs again from "
                "the whole inputs.\n",
                sort_params.output_name);
    sort_params.merge_pass = 0;
    return false;
}

// Takes the flags; returns the index of the first argument that is not one.
int parse_flags(int argc, char** argv) {
    int i = 1;
    if (argc < 2 || argv[1][0] != '-') return i;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const char* flag = argv[i];
        switch (std::toupper(static_cast<unsigned char>(flag[1]))) {
        case 'F': free_percent = flag_number(flag + 2); break;
        case 'U': use_percent = flag_number(flag + 2); break;
        case 'H': hard_disk_choice = true; break;
        case 'M': hard_disk_choice = false; break;
        case 'Q': quiet_mode = 2; break;
        case 'R': restart_requested = true; break;
        default: std::printf("%s -- invalid flag\n", flag); break;
        }
    }
    return i;
}

bool has_memo_file(uint8_t file_type) { return file_type == 0x83 || file_type == 0xF5; }

void print_merge_inputs() {
    std::printf("Merging:\n\t%s\n", sort_params.work_names[1]);
    for (int slot = 2; slot <= sort_params.merge_order && slot < kNameSlots &&
                       sort_params.work_names[slot][0] != 0;
         ++slot)
        std::printf("\t%s\n", sort_params.work_names[slot]);
    std::printf("===> \t%s\n", sort_params.output_name);
}

void copy_memo_of_sorted_table(int64_t output_bytes) {
    char input_memo[kNameSize];
    char output_memo[kNameSize];
    if (!memo_file_name(sort_params.input_name, sort_params.file_type, input_memo) ||
        !memo_file_name(sort_params.output_name, sort_params.file_type, output_memo))
        fatal(4, "No room for the memo file name of %s.  Processing Terminated.\n",
              sort_params.output_name);
    std::printf("\nNow copying %s ===> %s\n", input_memo, output_memo);
    copy_memo_file(input_memo, output_memo, output_bytes, console_reporter());
    std::printf("Copy Complete.\n\n");
}

// A run killed while it wrote an output left it under a temporary name; it goes before this
// run counts its space.
void remove_stray_outputs() {
    remove_stray_output(sort_params.output_name, console_reporter());
    char output_memo[kNameSize];
    if (has_memo_file(sort_params.file_type) &&
        memo_file_name(sort_params.output_name, sort_params.file_type, output_memo))
        remove_stray_output(output_memo, console_reporter());
}

}  // namespace

namespace {

int run(int argc, char** argv);

}  // namespace

// Memory that cannot be had anywhere outside the engine (which reports its own) ends the run as
// the sort phase's does.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        fatal(4, "Insufficient Memory!\n");
    }
}

namespace {

int run(int argc, char** argv) {
    answer_standard_options(argc, argv);
    keep_standard_streams_open();
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    // Unbuffered, so that questions, prompts and single keys all take their bytes in order.
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    console_start();
    set_interrupt_note(kInterrupted);
    sort_memory_bytes = -1;
    free_percent = use_percent = -1;
    std::vector<uint8_t> header(kDbase3HeaderSize, 0);
    dbase3_header = header.data();

    int first_reply = parse_flags(argc, argv);
    take_job_directory();
    show_banner(argc);

    bool wrote_parameter_files = false;
    if (restart_requested) {
        load_sort_params(dbase3_header);
        take_work_folders();
    } else {
        sort_params.method = 0;
    }

    if (sort_params.method == 0) {
        initialise_sort_params(hard_disk_choice);
        parse_arguments(argc, argv, first_reply);
        sort_params.file_type = 0;
        run_job_dialog(dbase3_header);
        complete_sort_params();
        take_work_folders();
        // The header goes first: a block that gives its length always has its db3parm.dat, so
        // a restart from any checkpoint writes the table's header.
        if (is_dbase3_version(sort_params.file_type)) {
            sort_params.dbase_header_length =
                static_cast<int16_t>(dbase3_header[8] | (dbase3_header[9] << 8));
            save_dbase3_header(dbase3_header);
        }
        save_sort_params();
        wrote_parameter_files = true;
    }
    set_interrupt_note(kInterruptedResumable);
    remove_stray_outputs();
    const bool merged_before = settle_pending_output();

    SavedJob job(sort_params, dbase3_header, console_reporter());
    time_t start = std::time(nullptr);
    time_t sort_end = 0;
    bool sort_timed = false;
    if (merged_before) {
        std::printf("Merge Complete.\n");
    } else if (!is_sort_method(sort_params.method) || sort_params.phase == 'M') {
        // A sort restarted for its merge writes its output lines in its input's form too.
        if (is_sort_method(sort_params.method) && sort_params.record_length <= 0)
            job.description().state.input_line_end =
                find_input_line_end(sort_params.input_name, console_reporter());
        // The output ends with the 0x1A mark when the input's data did: the sort's input, or
        // a merge-only job's first input, whose form it takes.
        const char* marked_input =
            is_sort_method(sort_params.method) ? sort_params.input_name : sort_params.work_names[1];
        job.description().state.end_mark =
            input_ends_with_mark(marked_input, sort_params.record_length, console_reporter());
        print_merge_inputs();
        job.run_merge_phase();
        // A sort restarted for its merge still owes the memo file of its table.
        if (is_sort_method(sort_params.method) && has_memo_file(sort_params.file_type))
            copy_memo_of_sorted_table(job.places().job_output_bytes());
    } else {
        // Reading an input that is also a work file would empty it or overwrite it.
        if (input_is_work_file(sort_params))
            fatal(4, "The input %s is also a work file of this sort.  Processing Terminated.\n",
                  sort_params.input_name);
        std::printf("sorting %s ===> %s\n", sort_params.input_name, sort_params.output_name);
        // A restarted sort reads its input again from the start: whatever the stopped run
        // wrote to the level-1 files is of no use, whether this run needs them or not.
        if (!wrote_parameter_files)
            for (const std::string& name : sort_phase_work_files(sort_params)) platform_remove(name.c_str());
        if (job.run_sort_phase() == 1) {
            sort_end = std::time(nullptr);
            sort_timed = true;
            std::printf("Elapsed time (Sort)  %ld seconds.\n", static_cast<long>(sort_end - start));
            job.run_merge_phase();
        }
        if (has_memo_file(sort_params.file_type))
            copy_memo_of_sorted_table(job.places().job_output_bytes());
    }

    if (wrote_parameter_files) {
        set_interrupt_note(kInterrupted);
        remove_local_file("sortparm.dat");
        remove_local_file("db3parm.dat");
    }
    // Half-saved blocks of a stopped run are of no use once the job is done, restarted or not.
    remove_stale_parameter_temporaries();
    time_t end = std::time(nullptr);
    if (sort_timed) std::printf("Elapsed time (Merge) %ld seconds.\n", static_cast<long>(end - sort_end));
    std::printf("Elapsed time (Total) %ld seconds.\n", static_cast<long>(end - start));
    end_program(0);
}

}  // namespace
