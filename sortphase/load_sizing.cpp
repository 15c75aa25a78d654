// Sizing the memory loads of the sort phase from the memory available.
//
// The share allowed is a number of bytes the job asks for (at most what is available), a
// percentage of the available memory, or, for a -U or -F figure above 100, a number of
// kilobytes that is kept to the byte: counted in whole percent it would
// vanish on a large machine (200 MB of 21 GB is 0 %). A figure that asks for more than there
// is falls back to a percentage with its message.
//
// Two thirds of the allowed share of memory go to record text; the rest was meant for the
// record table. Fixed records get one buffer holding a whole number of records and one table
// entry per record (each record costs its length plus a pointer); line records get 16 equal
// buffers and one entry per 8 bytes of text. An input that fits is read in one load sized to
// it (for fixed records one record larger, so that the reader meets the end of the input
// in that load); an input between one and two loads is cut into two loads of nearly equal size, so that
// the merge gets two balanced strings instead of a full one and a tiny one.
#include "sortphase/load_sizing.h"

#include <algorithm>

#include "records/record_reader.h"

namespace {

// Start values of the sizing, kept when the memory figures give nothing to work with.
constexpr int64_t kStartBufferSize = 160000;
constexpr int64_t kStartBufferCount = 16;
constexpr int64_t kStartPointers = 256003;

// Share of available memory used when neither -F nor -U says otherwise.
constexpr int32_t kDefaultUsePercent = 36;
// Share used when -U asks for more kilobytes than there are.
constexpr int32_t kMostUsePercent = 99;

// Text bytes per planned table entry for line records (a line of 8 bytes with its CR LF).
constexpr int64_t kTextBytesPerLinePointer = 8;
// Table entries beyond the lines of an input that fits; also the fewest entries of a fixed
// load, so that a load always takes records (the reader keeps two entries free).
constexpr int64_t kPointerMargin = 64;
// Smallest load of line records, so that each of the 16 buffers still holds ordinary lines
// whole when the share of memory is tiny (1 KiB per buffer).
constexpr int64_t kMinimumLineLoad = 16 * 1024;

}  // namespace

MemoryShare choose_memory_share(int64_t available, const MemoryRequest& request,
                                Reporter& reporter) {
    int64_t percent = kDefaultUsePercent;
    int64_t bytes = -1;
    if (request.bytes >= 0) {
        bytes = std::min(request.bytes, available);
    } else if (request.use_figure != -1) {
        const int64_t value = request.use_figure;
        if (value > 100) {
            if (value * 1024 > available) {
                reporter.note({ReportKind::kMemoryNotAvailable,
                               {value, available / 102400 * kMostUsePercent}});
                percent = kMostUsePercent;
            } else {
                bytes = value * 1024;
            }
        } else {
            percent = value;
        }
    } else if (request.free_figure != -1) {
        const int64_t value = request.free_figure;
        if (value <= 100) {
            percent = 100 - value;
        } else if (available < value * 1024) {
            reporter.note({ReportKind::kCannotLeaveFree, {value}});
        } else {
            bytes = available - value * 1024;
        }
    }
    if (bytes >= 0)
        percent = bytes * 100 / available;
    else if (percent < 0 || percent > 100)
        percent = kDefaultUsePercent;
    return {static_cast<int32_t>(percent), bytes};
}

int64_t share_text_bytes(int64_t available, const MemoryShare& share) {
    if (share.bytes >= 0) return share.bytes * 2 / 3;
    return available * 2 / 300 * share.percent;
}

LoadPlan plan_loads(int64_t available, int64_t input_size, int16_t record_length,
                    const MemoryRequest& request, Reporter& reporter, bool short_lines) {
    LoadPlan plan = {kStartBufferSize, kStartBufferCount, kStartPointers, -1};
    if (available <= 0) return plan;
    const MemoryShare share = choose_memory_share(available, request, reporter);
    plan.used_percent = share.percent;
    plan.buffer_size = share_text_bytes(available, share);
    const int64_t share_bytes =
        share.bytes >= 0 ? share.bytes : int64_t{share.percent} * (available / 100);
    reporter.note({ReportKind::kMemoryShare, {available, share_bytes}});

    const bool size_known = input_size >= 0;
    if (size_known && input_size < plan.buffer_size) {
        plan.buffer_size = input_size + 1;
        plan.planned_pointers = (input_size + 1) / kTextBytesPerLinePointer + kPointerMargin;
        if (short_lines && record_length <= 0) {
            // Entries the table never uses cost address space only.
            const int64_t room = (share_bytes - plan.buffer_size) / static_cast<int64_t>(sizeof(RecordEntry));
            plan.planned_pointers =
                std::max(plan.planned_pointers, std::min(input_size + kPointerMargin, room));
        }
        plan.buffer_count = 1;
        if (record_length > 0) {
            // Room for one record more than the input holds, so that the read of the load
            // comes up short and the reader sees the end of the input: a load of exactly the
            // input's records would be reported full and sent through a merge. Entries for
            // every record, also when records are shorter than 8 bytes.
            plan.buffer_size = input_size + record_length;
            plan.planned_pointers =
                std::max(plan.planned_pointers, input_size / record_length + 5);
        }
    } else if (record_length > 0) {
        const int64_t length = record_length;
        plan.buffer_size += plan.buffer_size / 2;
        plan.planned_pointers = plan.buffer_size / (length + static_cast<int64_t>(sizeof(char*)));
        if (size_known && input_size / length + 5 < plan.planned_pointers) {
            plan.planned_pointers = input_size / length + 5;
        }
        if (plan.planned_pointers < kPointerMargin) plan.planned_pointers = kPointerMargin;
        plan.buffer_size = length * plan.planned_pointers;
        plan.buffer_count = 1;
        if (size_known && plan.buffer_size < input_size && input_size < 2 * plan.buffer_size) {
            plan.planned_pointers = input_size / length / 2 + 5;
            plan.buffer_size = length * plan.planned_pointers;
        }
    } else {
        if (size_known && plan.buffer_size + plan.buffer_size / 4 < input_size &&
            input_size < 2 * plan.buffer_size) {
            plan.buffer_size = input_size / 2 + 1024;
        }
        if (plan.buffer_size < kMinimumLineLoad) plan.buffer_size = kMinimumLineLoad;
        plan.planned_pointers = plan.buffer_size / kTextBytesPerLinePointer;
        plan.buffer_size /= plan.buffer_count;
    }
    return plan;
}
