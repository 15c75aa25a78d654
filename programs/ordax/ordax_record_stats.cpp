// Statistics and the progress line of an ordax record job.
#include "programs/ordax/ordax_record_stats.h"

#include <unistd.h>

#include <cstdio>

namespace {

// A job shows its progress line once it has run this long: shorter jobs stay silent.
constexpr double kProgressAfterSeconds = 2.0;

// The order of the tests matters: a table or a record size settles the form at once, and CSV is
// named before the end byte is looked at. Only the last group can gain the header suffix.
std::string form_of(const RecordLayoutOfJob& layout) {
    if (layout.table) {
        const DbaseTable& table = *layout.table;
        return "dBase table (version 0x" + [&] {
            // Room for two digits and the closing NUL; version 3 is shown as 03.
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", table.version);
            return std::string(hex);
        }() + ", " + std::to_string(table.fields.size()) + " fields, records of " +
               std::to_string(table.record_length) + " bytes)";
    }
    if (layout.record_size > 0)
        return "fixed records of " + std::to_string(layout.record_size) + " bytes";
    std::string form = layout.csv ? "CSV records" : layout.end_byte == '\0' ? "NUL-ended lines"
                       : layout.crlf                                      ? "CR LF lines"
                                                                          : "lines";
    if (layout.header) form += " after a header";
    return form;
}

}  // namespace

// The first phase is timed from construction, so the object should be made just before reading
// begins. phase_start_ copies start_, which relies on start_ being declared first in the class.
RecordStats::RecordStats(const OrdaxOptions& options, const RecordLayoutOfJob& layout)
    : wanted_(options.records.stats),
      terminal_(isatty(2) == 1),
      form_(form_of(layout)),
      keys_(static_cast<int64_t>(options.records.sequence.size())),
      start_(Clock::now()),
      phase_start_(start_) {}

void RecordStats::read(const RecordInput& input) {
    ++inputs_;
    records_read_ += static_cast<int64_t>(input.records.size());  // a header is no record
    // The buffer holds one byte beyond the input's own, which is not counted: a buffer of 101
    // bytes adds 100.
    bytes_read_ += static_cast<int64_t>(input.bytes.size()) - 1;
    progress("read", -1);
}

// Replaces the totals where read adds to them. A records value of -1 means unknown until
// engine_note fills it in, and bytes_written_ at -1 makes text leave out the output's size.
void RecordStats::engine_input(int64_t records, int64_t bytes) {
    inputs_ = 1;
    records_read_ = records;
    bytes_read_ = bytes;
    records_written_ = records;
    bytes_written_ = -1;
}

void RecordStats::engine_note(const Report& report) {
    switch (report.kind) {
        case ReportKind::kLoadSorting:
            progress("sorting", static_cast<int>(report.figures[0]));
            break;
        case ReportKind::kLoadSorted:
            // Lines are counted load by load; the count of fixed records is known before.
            if (counting_loads_ || records_read_ < 0) {
                // The flag keeps the adding going once records_read_ is no longer negative. From
                // -1, loads of 500 and 300 give 500 and then 800; a count known from the start is
                // left alone.
                counting_loads_ = true;
                if (records_read_ < 0) records_read_ = 0;
                records_read_ += report.figures[1];
                records_written_ = records_read_;
            }
            break;
        case ReportKind::kRecordsRead:
            // The engine's total replaces whatever the loads have added up to.
            records_read_ = records_written_ = report.figures[0];
            phase_done(kSort);
            break;
        case ReportKind::kSortComplete:
            phase_done(kSort);
            break;
        case ReportKind::kMergeComplete:
            phase_done(kMerge);
            break;
        case ReportKind::kPassStarted:
            passes_ = static_cast<int>(report.figures[0]);
            progress("merge pass", 0);
            break;
        case ReportKind::kGroupProgress:
            progress("merging", static_cast<int>(report.figures[0]));
            break;
        default:
            break;
    }
}

void RecordStats::phase_done(Phase phase) {
    const Clock::time_point now = Clock::now();
    // Charges the phase with all the time since the previous call, so calls must come as each
    // phase ends. Calls at 1.0 s for kRead and 3.5 s for kSort record 1.0 and 2.5; a phase that
    // returns adds to its sum.
    seconds_[phase] += std::chrono::duration<double>(now - phase_start_).count();
    phase_start_ = now;
}

void RecordStats::written(int64_t records, int64_t bytes) {
    records_written_ = records;
    bytes_written_ = bytes;
}

void RecordStats::sorted_by(int64_t strings, int passes, int threads) {
    engine_ = true;
    strings_ = strings;
    // Keeps the larger figure, so a pass number already noted from the engine is not lowered here.
    if (passes > passes_) passes_ = passes;
    threads_ = threads;
}

void RecordStats::progress(const char* phase, int percent) {
    if (!terminal_) return;
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    if (seconds < kProgressAfterSeconds) return;
    // A negative percent selects the form that shows the records read so far. Both forms return to
    // the line's start and erase what is left of a longer earlier text.
    if (percent >= 0)
        std::fprintf(stderr, "\rordax: %s %3d%%, %.0f s\033[K", phase, percent, seconds);
    else
        std::fprintf(stderr, "\rordax: %s, %lld records, %.0f s\033[K", phase,
                     static_cast<long long>(records_read_), seconds);
    std::fflush(stderr);
    // Tells report that there is a line to erase.
    progress_shown_ = true;
}

std::string RecordStats::text() const {
    const double total = std::chrono::duration<double>(Clock::now() - start_).count();
    char line[512];
    std::string out;
    // Left empty while the count is unknown, so that -1 is never printed.
    const std::string records =
        records_read_ >= 0 ? std::to_string(records_read_) + " records, " : std::string();
    std::snprintf(line, sizeof line, "ordax: read %s%lld bytes from %lld input%s: %s\n",
                  records.c_str(), static_cast<long long>(bytes_read_),
                  static_cast<long long>(inputs_), inputs_ == 1 ? "" : "s", form_.c_str());
    out += line;
    std::snprintf(line, sizeof line, "ordax: keys: %lld%s\n", static_cast<long long>(keys_),
                  keys_ == 0 ? " (whole records)" : "");
    out += line;
    // No strings or a single one means that nothing had to be merged, so the passes are not
    // mentioned.
    if (strings_ <= 1)
        std::snprintf(line, sizeof line, "ordax: sorted in memory (%s) on %d thread%s\n",
                      engine_ ? "the engine" : "one load", threads_, threads_ == 1 ? "" : "s");
    else
        std::snprintf(line, sizeof line,
                      "ordax: sorted in %lld strings merged in %d pass%s on %d thread%s\n",
                      static_cast<long long>(strings_), passes_, passes_ == 1 ? "" : "es",
                      threads_, threads_ == 1 ? "" : "s");
    out += line;
    // Three forms, by what is known: records and bytes, records alone when the byte count is -1,
    // or neither figure.
    if (records_written_ >= 0 && bytes_written_ >= 0)
        std::snprintf(line, sizeof line, "ordax: wrote %lld records, %lld bytes\n",
                      static_cast<long long>(records_written_),
                      static_cast<long long>(bytes_written_));
    else if (records_written_ >= 0)
        std::snprintf(line, sizeof line, "ordax: wrote %lld records\n",
                      static_cast<long long>(records_written_));
    else
        std::snprintf(line, sizeof line, "ordax: wrote every record\n");
    out += line;
    std::snprintf(line, sizeof line,
                  "ordax: time: read %.3f s, sort %.3f s, merge %.3f s, write %.3f s, total %.3f s\n",
                  seconds_[kRead], seconds_[kSort], seconds_[kMerge], seconds_[kWrite], total);
    out += line;
    return out;
}

void RecordStats::report() {
    // The progress line is erased even when no statistics were asked for, else its remains would
    // stay on the terminal.
    if (progress_shown_) std::fputs("\r\033[K", stderr);
    if (wanted_) std::fputs(text().c_str(), stderr);
}
