// The merge planner: the passes over the two work-file sets down to the output file.
//
// The strings of the current set lie round-robin in the files of slots base..base+k-1 (string s
// in slot base + s mod k). A pass merges them in groups of k into ceil(n / k) strings written
// round-robin to the other set, then the sets change roles; the pass that can take all strings
// at once (and that place_final_output accepts) writes the output file instead.
//
// Restart: SORTPARM.DAT is saved before every pass, and again as soon as a pass's output set is
// complete, before any of its inputs is removed. So a run stopped at any moment finds with -R a
// block whose input set is whole: the interrupted pass runs again from its start and truncates
// the files it had begun. After the final pass of a sort job the block says no strings are
// left (string_count 0, string_counts[0] the output's record count); a restart from it only
// removes what work files remain. A merge-only job's block says so too once its output is in
// place: the output may have replaced one of its inputs, which a second merge would read again.
// Such a final pass removes the block before its output takes the input's name, so that from
// then until the finished block is saved no restart can merge again.
#include "merge/merge_phase.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/drive_space.h"
#include "job/checkpoint.h"
#include "job/settings.h"
#include "job/work_files.h"
#include "merge/merge_engine.h"
#include "merge/merge_planner.h"
#include "platform/exit.h"
#include "platform/file_io.h"
#include "platform/file_names.h"
#include "records/line_ends.h"

namespace {

bool is_merge_only() { return std::toupper(static_cast<unsigned char>(sort_params.method)) == 'M'; }

// The drive a file name lies on, as place_final_output reads it.
char name_drive(const char* name) {
    if (std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
        return static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return kCurrentDrive;
}

// Strings counts are 32-bit in the block; a longer string could not be described.
int32_t stored_count(int64_t count) {
    if (count > INT32_MAX)
        fatal(4, "A merged string of %lld records is more than the job block can count.  "
                 "Processing Terminated.\n",
              static_cast<long long>(count));
    return static_cast<int32_t>(count);
}

void print_end_merge(int64_t records) {
    std::printf("End Merge.  %lld records written.%31s\n", static_cast<long long>(records), "");
}

}  // namespace

void save_checkpoint(int n, char drive, CheckpointPolicy& checkpoint) {
    sort_params.string_count = static_cast<int16_t>(n);
    sort_params.current_drive = drive;
    checkpoint.save();
}

int pass_merge_order(int n) { return merge_pass_order(sort_params, n); }

void report_pass(int n, int k) {
    int64_t sum = 0;
    for (int s = 0; s < n; ++s) sum += sort_params.string_counts[s];
    int m = (n + k - 1) / k;
    std::printf("Pass %u.  Merging %d ", static_cast<unsigned>(sort_params.merge_pass), n);
    if (sort_params.merge_pass == 1 && sum == static_cast<int64_t>(n) * kUnknownStringCount)
        std::printf(" strings to %d files.\n", m);
    else
        std::printf(" strings, %lld records to %d files.\n", static_cast<long long>(sum), m);
}

int prepare_merge_pass(int n, char drive, int& output_base, CheckpointPolicy& checkpoint) {
    save_checkpoint(n, drive, checkpoint);
    output_base = sort_params.merge_source_base == 1 ? kLevel2SlotBase : 1;
    sort_params.merge_pass += 1;
    int k = pass_merge_order(n);
    // Strings are dealt to the files with the full order, and a pass of order 1 would run for
    // ever without making fewer strings: such a pass is refused before it writes anything.
    if (n > 1 && k < 2)
        fatal(4, "A merge pass of %d strings with merge order %d cannot make fewer strings.  "
                 "Processing Terminated.\n",
              n, k);
    if (k < 1) k = 1;
    report_pass(n, k);
    sort_params.string_counts[n] = 0;
    return k;
}

void remove_work_files(int kept_set) {
    // A merge-only job created no work file: its slots are the user's input files.
    if (is_merge_only()) return;
    for (int slot = 1; slot < kNameSlots; ++slot) {
        if (kept_set != 0 && (slot < kLevel2SlotBase) == (kept_set == 1)) continue;
        const char* name = sort_params.work_names[slot];
        if (!is_created_work_slot(name, slot) || names_job_file(sort_params, name)) continue;
        platform_remove(name);
    }
}

void run_merge_passes(CheckpointPolicy& checkpoint) {
    const bool merge_only = is_merge_only();
    int n = sort_params.string_count;
    // A merge-only job writes its one pass straight to the output drive, so the rule that keeps
    // a sort job's final pass off the drive it reads never asks it for a pass it has no work
    // files for.
    char drive = merge_only ? name_drive(sort_params.output_name) : sort_params.current_drive;
    for (;;) {
        // Fixed-record work files are measured before anything of the pass is written.
        if (!merge_only && sort_params.record_length > 0)
            check_fixed_work_files(pass_merge_order(n), sort_params.merge_source_base, n);
        int output_base = 0;
        int k = prepare_merge_pass(n, drive, output_base, checkpoint);
        char work_name[kNameSize];
        std::memcpy(work_name, sort_params.work_names[output_base], kNameSize);
        bool final = place_final_output(n, drive, k, output_base) != 0;
        if (!final && merge_only)
            fatal(4, "A merge of input files must be written in one pass.  Processing Terminated.\n");
        const int input_base = sort_params.merge_source_base;
        for (int f = 0; f < kMaxMergeInputs; ++f) output_channels[f] = 0;
        open_merge_buffers(k, input_base, sort_params.record_length, sort_params.file_type);
        // A sort job's passes write CR LF lines, whatever its input's form, so that a record
        // whose own bytes end in CR reads back whole; its final pass writes the input's form.
        if (!merge_only) merge_line_end = final ? input_line_end : LineEnd::kCrLf;
        int f = 0;
        int g = 0;
        for (int c = 0; c < n; c += k, ++g, ++f) merge_group(f, k, g, c, n, output_base, final, checkpoint);
        const int m = g;
        close_merge_outputs(k);

        sort_params.merge_source_base = static_cast<uint8_t>(output_base);
        for (int s = 0; s < m; ++s) sort_params.string_counts[s] = stored_count(output_counts[s]);
        drive = drive == sort_params.level1_drive ? sort_params.level2_drive : sort_params.level1_drive;
        n = m;
        // The pass's output is whole: record that before any input goes.
        if (!final) {
            save_checkpoint(n, drive, checkpoint);
        } else {
            std::memcpy(sort_params.work_names[output_base], work_name, kNameSize);
            save_checkpoint(0, drive, checkpoint);
        }
        close_merge_buffers(k);
        if (!merge_only)
            for (int i = 0; i < k; ++i) {
                const char* input = sort_params.work_names[input_base + i];
                if (!names_job_file(sort_params, input)) platform_remove(input);
            }
        if (final) break;
    }
    remove_work_files(0);
    print_end_merge(output_counts[0]);
}

void merge_phase(uint8_t* dbase3_header_block, CheckpointPolicy& checkpoint) {
    merge_dbase3_header = dbase3_header_block;
    checkpoint.phase_started(JobPhase::kMerge);
    const int n = sort_params.string_count;
    if (n < 0 || n > kMaxStrings)
        fatal(4, "%d strings are more than a merge can take (at most %d).  Processing "
                 "Terminated.\n",
              n, kMaxStrings);
    if (n == 0) {
        // A restart after the final pass: the output is written, only the final pass's inputs
        // may be left. The set the block names as current held only the output's string, so
        // nothing of it is removed, and without the output nothing at all: a block that says
        // so wrongly loses no records.
        if (sort_params.output_name[0] != ':' && platform_file_size(sort_params.output_name) < 0)
            fatal(4, "The job block says the merge is finished, but its output %s is not there; "
                     "the work files are kept.  Processing Terminated.\n",
                  sort_params.output_name);
        remove_work_files(sort_params.merge_source_base);
        print_end_merge(sort_params.string_counts[0]);
        std::printf("Merge Complete.\n");
        return;
    }
    // The level-2 drive is agreed once, before the first pass; a restarted later pass reads
    // level-2 files already on it.
    if (sort_params.merge_pass == 0 && n > sort_params.merge_order && !is_merge_only()) {
        char drive = sort_params.input_name[0] == sort_params.level1_drive ? sort_params.level1_drive
                                                                           : sort_params.level2_drive;
        // A first pass stopped by a kill or a full disk left part of its level-2 files; the
        // pass truncates them, so they count as free.
        std::vector<std::string> outputs;
        for (int slot = kLevel2SlotBase; slot < kLevel2SlotBase + sort_params.merge_order; ++slot)
            if (sort_params.work_names[slot][0] != 0) outputs.push_back(sort_params.work_names[slot] + 2);
        prompt_work_disk(drive, job_output_bytes(), sort_params.hard_disk, outputs);
        for (int slot = kLevel2SlotBase; slot < kNameSlots; ++slot)
            if (sort_params.work_names[slot][0] != 0) sort_params.work_names[slot][0] = drive;
    }
    run_merge_passes(checkpoint);
    std::printf("Merge Complete.\n");
}
