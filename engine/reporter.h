// What the engine tells and asks the front end while a job runs.
//
// The engine formats no text and writes to no stream: every progress line, warning and failure
// is a Report, and the front end's Reporter decides its words, its stream, or that it says
// nothing. ORDAXOS2's reporter (console/console_reporter.h) prints the messages of the original
// program byte for byte; another front end prints its own forms. The engine calls the reporter
// from one thread at a time, never from two at once, and fail() never returns: the front end's
// failed() ends the process through the program's one fatal path (platform/exit.h) with the
// status it gives the kind.
#pragma once

#include <cstdint>
#include <cstdlib>

enum class ReportKind : uint8_t {
    // Notes: progress and information. figures and name as listed.
    kMemoryShare,          // [0] bytes available, [1] bytes the sort will use
    kMemoryNotAvailable,   // [0] kilobytes asked for (-U), [1] kilobytes used instead
    kCannotLeaveFree,      // [0] kilobytes to leave free (-F); the default share is used
    kMinimumTable,         // the record table fell back to its smallest size
    kSmallestLoad,         // [0] buffers, [1] bytes per buffer, [2] record table entries
    kLoadSorting,          // [0] percent of the input read before this load
    kLoadProgress,         // [0] percent of the input the sort of the load has reached
    kLoadSorted,           // [0] percent of the input read with this load, [1] its records
    kLoadWritten,          // name: the file the load was written to
    kSortComplete,         // the input was sorted in memory and written to the output
    kRecordsRead,          // [0] records read; the loads went to work files
    kPassStarted,          // [0] pass number, [1] strings, [2] records (-1: unknown), [3] files
    kGroupStarted,         // name: the file a group of strings is merged to
    kGroupProgress,        // [0] percent of the group's records written
    kGroupComplete,        // the group is merged
    kMergeEnded,           // [0] records written by the last pass
    kMergeComplete,        // every pass is done

    // Warnings: the job goes on.
    kMissingField,         // [0] field number (from 0); name: the record without it
    kNumericFieldTooLong,  // [0] field number (from 0); name: the record; the key reads as 0
    kMergeLogicError,      // the inputs of a group ran out before their strings' counts

    // Failures: the job cannot go on.
    kOpenFailed,           // name: the file; [0] open flags; error
    kCreateFailed,         // name: the file; error
    kOutputBusy,           // name: the output; another run writes its temporary file (text)
    kOutputLinkRefused,    // name: the output; text: the path of another user's symbolic link
    kOutputFolderNotWritable,  // name: the output; text: its temporary file; error
    kSortInputNotFile,     // name: the input; text: why it is no regular file; [0] open flags
    kNotOwnFile,           // name: a work or parameter file; text: why it is not the job's own;
                           // [0] open flags
    kWorkFileInTheWay,     // name: a work file; a link, another's file or a special file stands
                           // under its name
    kReadFailed,           // name: the file; error
    kWriteFailed,          // name: the place written ("output drive"); [0] channel; error
    kInputEmpty,           // the input holds no byte
    kMemoryQueryFailed,    // the machine's memory could not be measured: nothing can be sized
    kInsufficientMemory,   // no memory for one load of the sort phase, or for anything the
                           // sort or the merge asked for (std::bad_alloc)
    kNotDbaseTable,        // name: the input, whose dBase header cannot be read
    kLineTooLong,          // [0] bytes a text buffer holds
    kExitRecordLength,     // [0] length the user input exit returned, [1] room it had
    kTooManyStrings,       // [0] strings the input needs, [1] the most a merge takes
    kStringsOverflowed,    // [0] the most a merge takes; the work files were removed
    kMergeInputMemory,     // no memory for the merge's input buffers
    kMergeOutputMemory,    // no memory for the merge's output buffer
    kRecordTooLongForMerge,// [0] bytes of the buffer; name: the input, or null for the output
    kTwoExitInputs,        // two merge inputs name the user exit
    kStringTooLong,        // [0] records of a merged string, more than a 32-bit count
    kPassCannotShrink,     // [0] strings, [1] merge order
    kMergeNeedsPasses,     // a merge-only job cannot be written in one pass
    kTooManyStringsToMerge,// [0] strings, [1] the most a merge takes
    kMergedOutputMissing,  // name: the output a finished merge should have left
    kWorkFileShort,        // name: a work file that ends early; [0] records missing (-1: not
                           // counted, the file holds fewer records than its strings count)
    kWorkFileLong,         // name: a work file holding records after its last string
    kWorkFilePartial,      // name: a work file of fixed records that is not a whole number
    kWorkFileOutOfOrder,   // name: a work file holding a record out of the order of its string
};

// One report: its kind, its figures and the name or text it is about.
struct Report {
    ReportKind kind;
    int64_t figures[4] = {0, 0, 0, 0};
    const char* name = nullptr;  // a file name, a place, or a record's text
    const char* text = nullptr;  // a second text where a kind lists one
    int error = 0;               // errno of the failed system call, 0 for none
};

class Reporter {
public:
    virtual ~Reporter() = default;

    // Progress and information.
    virtual void note(const Report& report) = 0;

    // Something the job survives.
    virtual void warn(const Report& report) = 0;

    // The job cannot go on: ends the process through failed(), never returns.
    [[noreturn]] void fail(const Report& report) {
        failed(report);
        std::abort();  // a failed() that returned: the job still cannot go on
    }

protected:
    // Ends the process for report; must not return.
    virtual void failed(const Report& report) = 0;
};
