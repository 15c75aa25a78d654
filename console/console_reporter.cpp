// ORDAXOS2's messages for the engine's reports.
#include "console/console_reporter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/exit.h"
#include "platform/file_io.h"

// Turns the engine's reports into printed messages and, for failures, into the end of the run. The
// kind of a report decides what its figures, name and text mean, so a case and the code that fills
// that kind must agree on their order. note passes a kind it has no case for to warn, and warn
// passes it on to fail, so progress, warnings and failures form one chain. The progress messages
// also depend on each other: several leave the cursor on their line, and the next one overwrites
// chosen columns of it.
const char blank_line[] =
    "                                                                         \r";
// 73 blanks, the CR and the closing NUL make 75 bytes. A blank lost or added while editing the
// literal stops the build here instead of leaving remains of old progress text on the screen.
static_assert(sizeof(blank_line) == 73 + 2);

namespace {

// %lld takes exactly a long long, so figures printed with it pass through this cast. Figures
// printed with %d are cast to int at the call instead; a format and its cast must be changed
// together.
long long figure(const Report& report, int i) { return static_cast<long long>(report.figures[i]); }

// A record named by a warning, with the line it is printed on.
void print_record(const char* record) {
    // fputs, because the record is user data: a percent sign in it must not be read as a format.
    // Printing stops at the first NUL.
    std::fputs(record, stdout);
    std::fputc('\n', stdout);
}

// The work-file failures share their ending.
[[noreturn]] void work_file_failure(const char* name, const char* what) {
    fatal(4, "%s %s.  The work files are kept.  Processing Terminated.\n", name, what);
}

// The merge's memory failures are printed on standard output and end with status 1.
[[noreturn]] void merge_memory_failure(const char* message) {
    // Bypasses fatal, so the text gets no "Processing Terminated" ending. end_program must not
    // return, as this function promises its callers the same.
    std::printf("%s\n", message);
    end_program(1);
}

}  // namespace

void ConsoleReporter::note(const Report& r) {
    switch (r.kind) {
        case ReportKind::kMemoryShare:
            std::fprintf(stderr,
                         "%lld bytes available for all tasks.  %lld bytes will be used by sort.\n",
                         figure(r, 0), figure(r, 1));
            break;
        case ReportKind::kMemoryNotAvailable:
            std::fprintf(stderr, "%dK bytes of memory is not available, using %lldK.\n",
                         static_cast<int>(r.figures[0]), figure(r, 1));
            break;
        case ReportKind::kCannotLeaveFree:
            std::fprintf(stderr, "Not enough memory to leave %dK free, using defaults.\n",
                         static_cast<int>(r.figures[0]));
            break;
        case ReportKind::kMinimumTable: std::fputs("Using minimum pointer table\n", stderr); break;
        // The figures are, in order, the number of buffers, the bytes in each and the record
        // pointers.
        case ReportKind::kSmallestLoad:
            std::fprintf(stderr, "Using %d %lld byte buffers,%lld record pointers.\n",
                         static_cast<int>(r.figures[0]), figure(r, 1), figure(r, 2));
            break;
        case ReportKind::kLoadSorting:
            // blank_line ends in CR, so the percentage starts in the first column of a wiped line.
            // No line end follows, which leaves the line open for the load messages below.
            std::printf("%s%3d%% Complete. ", blank_line, static_cast<int>(r.figures[0]));
            std::fputs("   ", stderr);
            break;
        case ReportKind::kLoadProgress:
            // Rewrites just the first four columns: over "  0% Complete. " a figure of 45 gives "
            // 45% Complete. ". The width of 3 keeps the sign in place from 0 to 100.
            std::printf("\r%3d%%", static_cast<int>(r.figures[0]));
            break;
        case ReportKind::kLoadSorted:
            // Leaves the cursor after "records " so that the text of kLoadWritten continues the
            // same line. That text ends in CR, and the next message can then overwrite the whole
            // line.
            std::printf("\r%3d%% Complete.  %lld records ", static_cast<int>(r.figures[0]),
                        figure(r, 1));
            break;
        case ReportKind::kLoadWritten: std::printf("written to %s.\r", r.name); break;
        case ReportKind::kSortComplete: std::fputs("\rSort Complete.\n", stderr); break;
        case ReportKind::kRecordsRead:
            std::printf("%s%lld records read.\n", blank_line, figure(r, 0));
            break;
        case ReportKind::kPassStarted:
            std::printf("Pass %u.  Merging %d ", static_cast<unsigned>(r.figures[0]),
                        static_cast<int>(r.figures[1]));
            // A negative figure 2 means that the record count is not known and is left out. With
            // figures 3, 12, -1, 4 the line reads "Pass 3.", then "Merging 12  strings to 4
            // files."
            if (r.figures[2] < 0)
                std::printf(" strings to %d files.\n", static_cast<int>(r.figures[3]));
            else
                std::printf(" strings, %lld records to %d files.\n", figure(r, 2),
                            static_cast<int>(r.figures[3]));
            break;
        // The tab goes to column 8 and the 20 blanks to column 28, where "to" and the name begin.
        // The percentage of kGroupProgress takes columns 8 to 21, so it can be redrawn without
        // touching the name.
        case ReportKind::kGroupStarted: std::printf("\t%20sto %s\r", "", r.name); break;
        case ReportKind::kGroupProgress:
            std::printf("\t%3d%% Complete.\r", static_cast<int>(r.figures[0]));
            break;
        // The word and 46 blanks cover 55 columns, enough to wipe the percentage and the "to" that
        // the group's earlier messages left on the line.
        case ReportKind::kGroupComplete: std::printf("Complete.%46s\r", ""); break;
        case ReportKind::kMergeEnded:
            // The trailing blanks wipe what a group message left further along the line before the
            // line end fixes it on the screen.
            std::printf("End Merge.  %lld records written.%31s\n", figure(r, 0), "");
            break;
        case ReportKind::kMergeComplete: std::printf("Merge Complete.\n"); break;
        default: warn(r); break;
    }
}

// Handles the reports after which the run may go on. A kind without a case here is treated as a
// failure, so a new warning needs its own case or it goes to fail.
void ConsoleReporter::warn(const Report& r) {
    switch (r.kind) {
        case ReportKind::kMissingField:
            std::printf("Warning field %d not present in the following record:\n",
                        static_cast<int>(r.figures[0]));
            // For the two field warnings, name holds the text of the record and not a file name.
            print_record(r.name);
            break;
        case ReportKind::kNumericFieldTooLong:
            std::printf("Field number %d too long for numeric compare in string:\n",
                        static_cast<int>(r.figures[0]));
            print_record(r.name);
            break;
        case ReportKind::kMergeLogicError: std::printf("Merge Logic Error.\n"); break;
        default: fail(r);
    }
}

// Prints the message of a failure and ends the run. The cases have no break because none of the
// calls they end in returns; if one did, control would run into the next message. errno is set
// from the report first, since the calls that led here may have changed it after the failure.
void ConsoleReporter::failed(const Report& r) {
    errno = r.error;
    switch (r.kind) {
        case ReportKind::kOpenFailed:
            fatal_with_system_error(4, "Unable to open %s mode %d.  Processing Terminated.\n",
                                    r.name, static_cast<int>(r.figures[0]));
        case ReportKind::kCreateFailed:
            fatal_with_system_error(4, "Unable to create %s.  Processing Terminated.\n", r.name);
        case ReportKind::kOutputBusy:
            fatal(4,
                  "Unable to create %s.  Processing Terminated.\n"
                  "Another run is writing it (%s).\n",
                  r.name, r.text);
        case ReportKind::kOutputLinkRefused:
            fatal(4,
                  "Unable to create %s.  Processing Terminated.\n%s is a symbolic link of another "
                  "user in a shared folder; it is not followed.\n",
                  r.name, r.text);
        case ReportKind::kSortInputNotFile:
            fatal(4,
                  "Unable to open %s mode %d.  Processing Terminated.\n"
                  "%s: %s; a sort reads its input from a regular file (ordf32 sorts a pipe).\n",
                  r.name, static_cast<int>(r.figures[0]), r.name, r.text);
        case ReportKind::kNotOwnFile:
            fatal(4,
                  "Unable to open %s mode %d.  Processing Terminated.\n"
                  "%s is not a file this job wrote: %s.\n",
                  r.name, static_cast<int>(r.figures[0]), r.name, r.text);
        case ReportKind::kWorkFileInTheWay:
            fatal(4,
                  "Unable to create %s.  Processing Terminated.\n"
                  "A symbolic link, a file of another user or a special file stands under that "
                  "name; a work file is only made afresh.\n",
                  r.name);
        case ReportKind::kReadFailed:
            fatal_with_system_error(4, "Unable to read %s.  Processing Terminated.\n", r.name);
        // The braces bound the life of path: without them the later case labels would jump past
        // its initialization, which C++ does not allow.
        case ReportKind::kWriteFailed: {
            // The place and the channel alone name no file: the file behind the channel is
            // named after the system's reason.
            const std::string path = platform_descriptor_path(static_cast<int>(r.figures[0]));
            if (path.empty())
                fatal_with_system_error(4, "Output error on %s channel %d.\n", r.name,
                                        static_cast<int>(r.figures[0]));
            // The system's reason stands in the middle of this text, so it is formatted here from
            // r.error and plain fatal is used.
            fatal(4, "Output error on %s channel %d.\n%s\nThe file being written is %s.\n",
                  r.name, static_cast<int>(r.figures[0]), std::strerror(r.error), path.c_str());
        }
        case ReportKind::kOutputFolderNotWritable:
            fatal(4,
                  "Unable to create %s.  Processing Terminated.\n%s\nThe output is written "
                  "as %s beside it and renamed over it: its folder must be writable.\n",
                  r.name, std::strerror(r.error), r.text);
        // Empty input ends the run with status 0, unlike the other failures here, so a calling
        // script sees success.
        case ReportKind::kInputEmpty: fatal(0, "File is empty.\n");
        case ReportKind::kMemoryQueryFailed:
            fatal(4, "DosQuerySysInfo error: return code = %ld\n", 1L);
        case ReportKind::kInsufficientMemory: fatal(4, "Insufficient Memory!\n");
        case ReportKind::kNotDbaseTable:
            fatal(4, "%s is not a readable dBase table.  Processing Terminated.\n", r.name);
        case ReportKind::kLineTooLong:
            fatal(4,
                  "A line of the input is longer than the %lld bytes a text buffer holds with its "
                  "line end.  Processing Terminated.\n",
                  figure(r, 0));
        case ReportKind::kExitRecordLength:
            fatal(4, "The user input exit returned a record length of %d with %lld bytes of "
                     "room.  Processing Terminated.\n",
                  static_cast<int>(r.figures[0]), figure(r, 1));
        case ReportKind::kTooManyStrings:
            fatal(4,
                  "The input needs %lld sorted strings, more than the %d that can be merged.\n"
                  "Let the sort use more memory (-U) or split the input.  Processing Terminated.\n",
                  figure(r, 0), static_cast<int>(r.figures[1]));
        // The leading line end moves off a progress line that may still be open, so the message
        // does not overwrite it.
        case ReportKind::kStringsOverflowed:
            fatal(4,
                  "\nThe input needs more than %d sorted strings, more than can be merged; the "
                  "work\nfiles were removed.  Let the sort use more memory (-U) or split the "
                  "input.  Processing Terminated.\n",
                  static_cast<int>(r.figures[0]));
        case ReportKind::kMergeInputMemory:
            merge_memory_failure("Insufficient Memory for Input Merge Buffers!");
        case ReportKind::kMergeOutputMemory:
            merge_memory_failure("Insufficient Memory for Output Buffers!");
        // name may be null here, meaning the output buffer; %s must not be given a null pointer.
        case ReportKind::kRecordTooLongForMerge:
            fatal(1,
                  "A record is longer than the %lld bytes of the merge buffer for %s.  "
                  "Processing Terminated.\n",
                  figure(r, 0), r.name != nullptr ? r.name : "the output");
        case ReportKind::kTwoExitInputs:
            fatal(4, "Only one merge input can be the user exit.  Processing Terminated.\n");
        case ReportKind::kStringTooLong:
            fatal(4, "A merged string of %lld records is more than the job block can count.  "
                     "Processing Terminated.\n",
                  figure(r, 0));
        case ReportKind::kPassCannotShrink:
            fatal(4, "A merge pass of %d strings with merge order %d cannot make fewer strings.  "
                     "Processing Terminated.\n",
                  static_cast<int>(r.figures[0]), static_cast<int>(r.figures[1]));
        case ReportKind::kMergeNeedsPasses:
            fatal(4,
                  "A merge of input files must be written in one pass.  Processing "
                  "Terminated.\n");
        case ReportKind::kTooManyStringsToMerge:
            fatal(4, "%d strings are more than a merge can take (at most %d).  Processing "
                     "Terminated.\n",
                  static_cast<int>(r.figures[0]), static_cast<int>(r.figures[1]));
        case ReportKind::kMergedOutputMissing:
            fatal(4, "The job block says the merge is finished, but its output %s is not there; "
                     "the work files are kept.  Processing Terminated.\n",
                  r.name);
        // A negative figure 0 means that the number of missing records is unknown, which selects
        // the wording without a count.
        case ReportKind::kWorkFileShort:
            if (r.figures[0] < 0)
                work_file_failure(r.name, "ends before the records its strings count");
            {
                char what[96];
                // The fixed text has 47 characters and a count that is not negative at most 19
                // digits, so 96 bytes hold it with the NUL.
                std::snprintf(what, sizeof what,
                              "ends before its string does (records missing: %lld)", figure(r, 0));
                work_file_failure(r.name, what);
            }
        case ReportKind::kWorkFileLong:
            work_file_failure(r.name, "holds records after its last string");
        case ReportKind::kWorkFilePartial:
            work_file_failure(r.name, "is not a whole number of records");
        case ReportKind::kWorkFileOutOfOrder:
            work_file_failure(r.name, "holds a record out of the order of its string");
        // A kind that none of the three switches knows still ends the run, with status 4 and no
        // detail.
        default: fatal(4, "Processing Terminated.\n");
    }
}

// The reporter is built at the first call and lives until the program ends, so callers may keep
// the reference but must not delete it. Each call returns the same object.
Reporter& console_reporter() {
    static ConsoleReporter reporter;
    return reporter;
}
