// A resumable ordax job (--resume-dir=DIR): its state and work files kept in DIR, so that after
// a kill, a power cut or a full disk the same command finishes the job into the bytes an
// uninterrupted run writes.
//
// DIR holds the job file `ordax-job` (what the job is and how far it got), its work files
// `ordax-work-S-I` (set S, index I) and, for an R key without --random-source, the salt
// `ordax-random`; the job file is written whole (beside, flushed, renamed, the folder flushed)
// when the job starts and at every checkpoint of the engine, after the work files it counts
// are on the disk. The job is known by what decides its output: the ordering and record
// options, the output's name, the locale's collation, number and month settings, and each
// input's path, size, modification time and a hash of samples of its bytes. A run that finds
// a job file of another job refuses it (exit 2) and changes no file; one of the same job
// resumes it: from its last merge pass when the sort phase had finished, else from the start.
//
// Nothing read back is trusted: the job file must be the user's own regular file that nobody
// else may write, whole (its check sum) and consistent (strings, counts, sets, merge order);
// the work files it names must be the user's own, and the merge checks every record count
// and order as it reads them. Only the names above are ever removed, and DIR itself only when
// this job made it and it is empty at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/checkpoint.h"
#include "engine/job.h"
#include "engine/work_places.h"
#include "programs/ordax/ordax_options.h"

class ResumeDirectory final : public CheckpointPolicy, public WorkPlaces {
public:
    // Opens (or makes) DIR for the job of options over input into output (an absolute path,
    // or "-" for standard output); ends the program (status 2) when DIR cannot be used or
    // keeps another job. After it, resumed() tells whether a state was taken up.
    ResumeDirectory(const OrdaxOptions& options, const std::string& input,
                    const std::string& output);

    // The state to resume from, or null for a job that starts afresh.
    const JobState* resumed() const { return resumed_ ? &*resumed_ : nullptr; }

    // The salt file an R key reads, when the options give no --random-source.
    const std::optional<std::string>& random_source() const { return random_source_; }

    // The job is done and its output in place: the job file, the salt and DIR (when made
    // here and left empty) go.
    void finish();

    // CheckpointPolicy: the job file keeps job's state at every checkpoint.
    void watch(const JobDescription& job) { job_ = &job; }
    void phase_started(JobPhase) override {}
    void save() override;
    void discard() override;

    // WorkPlaces: work files in DIR under names of their own.
    void prepare_strings(int, int64_t) override {}
    void prepare_merge(int, int64_t) override {}
    void prepare_output(int64_t, std::string&) override {}
    std::string name(int set, int index) const override;
    int32_t create(int set, int index, Reporter& reporter) override;
    bool created(int set, int index) const override { return made_[set][index]; }
    void remove(int set, int index) override;
    void release(int, int) override {}
    bool place_output(int strings, int order, int, std::string&) override {
        return strings <= order;
    }
    void pass_done() override {}

    // The text of the job file for a state (what save writes): for the tests.
    std::string job_text(const JobState& state) const;

private:
    void write_job_file(const JobState& state);
    bool read_job_file(const std::string& text, JobState& state);

    std::string folder_;     // DIR, absolute
    bool made_folder_ = false;
    std::string identity_;   // what the job is: the lines the job file begins with
    std::optional<JobState> resumed_;
    std::optional<std::string> random_source_;
    bool made_random_ = false;
    bool made_[2][kMaxWorkFiles] = {};
    const JobDescription* job_ = nullptr;
};

// The identity lines of a job (options, locale, output, inputs with size, time and a sample
// hash); exposed for the tests.
std::string resume_identity(const OrdaxOptions& options, const std::string& input,
                            const std::string& output);
