// The merge planner: the passes over the two work-file sets down to the output file.
//
// The strings of the current set lie round-robin in its files 0..k-1 (string s in file
// s mod k). A pass merges them in groups of k into ceil(n / k) strings written
// round-robin to the other set, then the sets change roles; the pass that can take all strings
// at once (and that the work places accept) writes the output file instead.
//
// Restart: the checkpoint is saved before every pass, and again as soon as a pass's output set
// is complete, before any of its inputs is removed. So a run stopped at any moment resumes from
// a state whose input set is whole: the interrupted pass runs again from its start and
// truncates the files it had begun. After the final pass of a sort job the state says no
// strings are left (strings 0, string_counts[0] the output's record count); a restart from it
// only removes what work files remain. A merge-only job's state says so too once its output is
// in place: the output may have replaced one of its inputs, which a second merge would read
// again. Such a final pass keeps the identity of its complete output with the checkpoint before
// the output takes the input's name, so that from then until the finished state is saved a
// restart tells a finished merge from one to run again.
#include "merge/merge_phase.h"

#include <algorithm>
#include <climits>
#include <new>
#include <string>
#include <vector>

#include "merge/merge_engine.h"
#include "platform/cpu_info.h"
#include "platform/file_io.h"
#include "platform/file_names.h"
#include "platform/thread_pool.h"

namespace {

// The passes of one job's merge.
class MergePlanner {
public:
    explicit MergePlanner(JobDescription& job)
        : job_(job), state_(job.state), reporter_(*job.reporter) {}

    void run();

private:
    bool merge_only() const { return job_.method == SortMethod::kMergeOnly; }
    int32_t stored_count(int64_t count);
    void save_checkpoint(int n);
    int pass_merge_order(int n) const;
    void report_pass(int n, int k);
    int prepare_pass(int n);
    void remove_work_files(int kept_set);
    void run_passes();
    // The names of the k inputs of a pass reading set, from string first.
    void input_names(int set, int first, int k, std::string* names) const;

    void hold_inputs(const MergePass& pass, int k);
    void close_held_inputs();

    JobDescription& job_;
    JobState& state_;
    Reporter& reporter_;
    std::vector<int> held_;  // the inputs of the pass just done, held open past their removal
    TaskGroup closing_;      // closes them, behind the next pass
    bool reading_inputs_ = false;  // the next pass reads the job's inputs (a merge-only job)
};

// Strings counts are 32-bit; a longer string could not be described.
int32_t MergePlanner::stored_count(int64_t count) {
    if (count > INT32_MAX) reporter_.fail({ReportKind::kStringTooLong, {count}});
    return static_cast<int32_t>(count);
}

void MergePlanner::save_checkpoint(int n) {
    state_.strings = n;
    job_.checkpoint->save();
}

// The smaller of n and the merge order, cut down to the leading strings that hold records.
int MergePlanner::pass_merge_order(int n) const {
    int a = n < state_.merge_order ? n : state_.merge_order;
    // Stream inputs may be empty: a merge of some of them is a string without records.
    if (job_.stream_inputs) return a;
    if (a <= 0 || state_.string_counts[0] <= 0) return 0;
    int i = 1;
    while (i < a && state_.string_counts[i] > 0) ++i;
    return i;
}

void MergePlanner::report_pass(int n, int k) {
    int64_t sum = 0;
    for (int s = 0; s < n; ++s) sum += state_.string_counts[s];
    int m = (n + k - 1) / k;
    const bool uncounted =
        state_.merge_pass == 1 && sum == static_cast<int64_t>(n) * kUnknownStringCount;
    reporter_.note({ReportKind::kPassStarted, {state_.merge_pass, n, uncounted ? -1 : sum, m}});
}

// Checkpoint and set-up of a pass over n strings; returns the merge order k.
int MergePlanner::prepare_pass(int n) {
    save_checkpoint(n);
    state_.merge_pass += 1;
    int k = pass_merge_order(n);
    // Strings are dealt to the files with the full order, and a pass of order 1 would run for
    // ever without making fewer strings: such a pass is refused before it writes anything.
    if (n > 1 && k < 2) reporter_.fail({ReportKind::kPassCannotShrink, {n, k}});
    if (k < 1) k = 1;
    report_pass(n, k);
    state_.string_counts[n] = 0;
    return k;
}

void MergePlanner::input_names(int set, int first, int k, std::string* names) const {
    for (int i = 0; i < k; ++i)
        names[i] = reading_inputs_ ? job_.inputs[static_cast<size_t>(first + i)]
                                   : job_.work->name(set, i);
}

// Removes every work file the job created, except those of kept_set (0 or 1; -1 keeps none).
// A merge-only job created no work file, unless its stream inputs took more than one pass.
void MergePlanner::remove_work_files(int kept_set) {
    if (merge_only() && !job_.stream_inputs) return;
    const int files = std::max(kMaxWorkFiles, state_.merge_order);
    for (int set = 0; set < 2; ++set) {
        if (set == kept_set) continue;
        for (int i = 0; i < files; ++i)
            if (job_.work->created(set, i)) job_.work->remove(set, i);
    }
}

// A work file removed while a descriptor holds it open loses only its name; its space is given
// back, and its pages dropped, when the last descriptor is closed, which for files of some
// hundred megabytes takes the file system tens of milliseconds each. So the pass's inputs are
// held open on descriptors of their own (numbered high, so that no later file's number
// changes) while their names go, and closed on the pool, behind the next pass, or at once on
// every thread after the last one (the phase waits for them before it returns).
void MergePlanner::hold_inputs(const MergePass& pass, int k) {
    for (int i = 0; i < k; ++i) {
        if (pass.buffers[i].channel <= 0) continue;
        const int held = platform_high_duplicate(pass.buffers[i].channel);
        if (held >= 0) held_.push_back(held);
    }
}

void MergePlanner::close_held_inputs() {
    for (int fd : held_) closing_.run([fd] { platform_close(fd); });
    held_.clear();
}

void MergePlanner::run_passes() {
    int n = state_.strings;
    for (;;) {
        const int input_set = state_.current_set;
        const int output_set = 1 - input_set;
        std::string names[kMaxMergeInputs];
        // Fixed-record work files are measured before anything of the pass is written.
        MergePass pass(job_);
        pass.set_reads_job_inputs(reading_inputs_);
        if (!reading_inputs_ && job_.format.record_length > 0) {
            const int order = pass_merge_order(n);
            input_names(input_set, 0, order, names);
            pass.check_fixed_work_files(names, order, n);
        }
        const int k = prepare_pass(n);
        std::string output = job_.output;
        const bool final = job_.work->place_output(n, k, output_set, output);
        if (final) job_.output = output;
        if (!final && merge_only() && !job_.stream_inputs)
            reporter_.fail({ReportKind::kMergeNeedsPasses});
        // The work files of a set hold every string of a pass and stay open for it; the inputs
        // of a merge-only job that needs more than one pass are opened group by group.
        const bool by_group = reading_inputs_ && n > k;
        if (!by_group) {
            input_names(input_set, 0, k, names);
            pass.open_inputs(names, k);
        }
        // A sort job's passes write CR LF lines, whatever its input's form, so that a record
        // whose own bytes end in CR reads back whole; its final pass writes the input's form.
        // A merge-only job writes the form of its first input's lines.
        if (!reading_inputs_) pass.set_line_end(final ? state_.input_line_end : LineEnd::kCrLf);
        int output_file = 0;
        int output_string = 0;
        for (int first = 0; first < n; first += k, ++output_string, ++output_file) {
            const int l = std::min(k, n - first);
            if (by_group) {
                input_names(input_set, first, l, names);
                pass.open_inputs(names, l);
                if (first == 0) state_.input_line_end = pass.line_end();
                pass.set_line_end(state_.input_line_end);
            }
            pass.merge_group(output_file, k, output_string, first, n, output_set, final, output);
            if (by_group) pass.close_inputs(l);
        }
        const int m = output_string;
        pass.close_outputs(output_set, k);

        state_.current_set = output_set;
        for (int s = 0; s < m; ++s) state_.string_counts[s] = stored_count(pass.output_counts[s]);
        job_.work->pass_done();
        n = m;
        // The pass's output is whole: record that before any input goes.
        save_checkpoint(final ? 0 : n);
        if (!reading_inputs_) {
            hold_inputs(pass, k);
            pass.close_inputs(k);
            for (int i = 0; i < k; ++i) job_.work->remove(input_set, i);
            close_held_inputs();
        } else {
            pass.close_inputs(k);
        }
        reading_inputs_ = false;
        if (final) {
            remove_work_files(-1);
            reporter_.note({ReportKind::kMergeEnded, {pass.output_counts[0]}});
            return;
        }
    }
}

void MergePlanner::run() {
    reading_inputs_ = merge_only();
    job_.checkpoint->phase_started(JobPhase::kMerge);
    const int n = state_.strings;
    if (n < 0 || n > kMaxStrings)
        reporter_.fail({ReportKind::kTooManyStringsToMerge, {n, kMaxStrings}});
    if (n == 0) {
        // A restart after the final pass: the output is written, only the final pass's inputs
        // may be left. The set the state names as current held only the output's string, so
        // nothing of it is removed, and without the output nothing at all: a state that says
        // so wrongly loses no records.
        if (job_.output[0] != ':' && platform_file_size(job_.output.c_str()) < 0)
            reporter_.fail({ReportKind::kMergedOutputMissing, {}, job_.output.c_str()});
        remove_work_files(state_.current_set);
        reporter_.note({ReportKind::kMergeEnded, {state_.string_counts[0]}});
        reporter_.note({ReportKind::kMergeComplete});
        return;
    }
    // The places of set 1 are agreed once, before the first pass; a restarted later pass reads
    // files already there.
    if (state_.merge_pass == 0 && n > state_.merge_order && !merge_only())
        job_.work->prepare_merge(state_.merge_order, state_.bytes_read);
    run_passes();
    reporter_.note({ReportKind::kMergeComplete});
}

}  // namespace

void run_merge_phase(JobDescription& job) {
    const ThreadCountScope threads(job.threads);
    const FileNameScope names(job.literal_names);
    // Memory the merge could not have, wherever it was asked for (on a pool thread too),
    // ends the job with the engine's insufficient-memory report.
    try {
        MergePlanner(job).run();
    } catch (const std::bad_alloc&) {
        job.reporter->fail({ReportKind::kInsufficientMemory});
    }
}
