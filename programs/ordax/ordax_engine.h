// An ordax command line as a job of the engine, with what the job description points to:
// ordax's reporter (sort(1)'s messages and status 2), no checkpoints, and work files under -T,
// $TMPDIR or /tmp, each made afresh, private to the user, and removed on every end of the
// program.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/job.h"
#include "engine/reporter.h"
#include "programs/ordax/ordax_options.h"
#include "records/line_keys.h"

// What a record job (programs/ordax/ordax_record_job.h) sets beside the options: the form of
// its records, its order, where its state and work files are kept, a state to resume from, and
// what it wants to hear of the job.
struct RecordJobParts {
    RecordFormat format;                     // fixed records, a table, a header; default: lines
    const RecordOrder* order = nullptr;      // null: the options' order
    CheckpointPolicy* checkpoint = nullptr;  // null: nothing kept
    WorkPlaces* work = nullptr;              // null: temporary files under -T, $TMPDIR, /tmp
    const JobState* resumed = nullptr;       // the state the job resumes from, or null
    std::function<void(JobDescription&)> prepared;  // told of the job before it runs
    std::function<void(const Report&)> noted;       // the engine's notes (progress)
};

class OrdaxEngine {
public:
    // inputs: the input names as given (after --files0-from; "-" is standard input); order:
    // the options' line order (programs/ordax/ordax_order.h), made once.
    OrdaxEngine(const OrdaxOptions& options, const std::vector<std::string>& inputs,
                const LineOrder& order, const RecordJobParts& parts = {});
    ~OrdaxEngine();
    OrdaxEngine(const OrdaxEngine&) = delete;
    OrdaxEngine& operator=(const OrdaxEngine&) = delete;

    // Sorts the inputs (merges them, with -m) into the output: -o or standard output.
    void sort();

    // The same, each line written as annotate puts it into its third argument (--debug): the
    // lines are sorted into a temporary file first, then read back and annotated.
    void sort_annotated(const std::function<void(const char*, int64_t, std::string&)>& annotate);

    // Reads the input through; false when a line is out of order, *number its line number and
    // *text its bytes.
    bool check(int64_t* number, std::string* text);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};
