// Checking that a job's input is in order: load by load, every record against the one before it.
//
// A load is read as the sort phase reads one (the record reader, the job's line rule, its
// stream inputs); its neighbours are compared in chunks on the pool, and the first disorder of
// the load is the lowest one any chunk found. The last record of a load is kept for the first
// of the next. The loads are smaller than a sort's: the check holds one load at a time and
// needs no more than the memory that keeps the threads busy.
#include "sortphase/order_check.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/cpu_info.h"
#include "platform/file_names.h"
#include "platform/thread_pool.h"
#include "records/key_compare.h"
#include "records/record_reader.h"
#include "records/sort_inputs.h"

namespace {

// Text buffers of a load, and the bytes each holds (the reader grows one for a longer line).
constexpr int kCheckBuffers = 16;
constexpr int64_t kCheckBufferBytes = 2 << 20;
// Table entries per load: lines of 8 bytes fill the text.
constexpr int64_t kCheckTableEntries = kCheckBuffers * kCheckBufferBytes / 8;
// Neighbours one task compares.
constexpr int64_t kCheckChunk = 16384;

class OrderCheck {
public:
    explicit OrderCheck(JobDescription& job)
        : job_(job),
          reporter_(*job.reporter),
          inputs_(job.inputs, job.stream_inputs, reporter_),
          reader_(job.inputs.front().c_str(), reporter_, job.format.lines, job.grow_buffers) {}

    ~OrderCheck() {
        for (char* buffer : buffers_) std::free(buffer);
        std::free(table_);
    }

    Disorder run();

private:
    // True when b is out of order after a.
    bool out_of_order(const char* a, int64_t a_length, const char* b, int64_t b_length) const {
        const int order = job_.order->compare(a, a_length, b, b_length);
        return order < 0 || (order == 0 && job_.ties == Ties::kFirstOnly);
    }
    // The lowest r in 2..count whose record is out of order after r - 1, or 0.
    int64_t first_disorder(int64_t count) const;

    JobDescription& job_;
    Reporter& reporter_;
    SortInputs inputs_;
    RecordReader reader_;
    char* buffers_[kMaxTextBuffers] = {};
    RecordEntry* table_ = nullptr;
};

int64_t OrderCheck::first_disorder(int64_t count) const {
    const RecordOrder& order = *job_.order;
    std::atomic<int64_t> first{0};
    auto check = [&](int64_t chunk) {
        const int64_t from = std::max<int64_t>(2, chunk * kCheckChunk + 1);
        const int64_t to = std::min(count, (chunk + 1) * kCheckChunk);
        for (int64_t r = from; r <= to; ++r) {
            const int64_t found = first.load(std::memory_order_relaxed);
            if (found != 0 && found < r) return;
            if (out_of_order(table_[r - 1].text, table_[r - 1].length, table_[r].text,
                             table_[r].length)) {
                int64_t seen = first.load();
                while ((seen == 0 || r < seen) && !first.compare_exchange_weak(seen, r)) {
                }
                return;
            }
        }
    };
    const int64_t chunks = (count + kCheckChunk - 1) / kCheckChunk;
    if (thread_count() > 1 && order.thread_safe() && !order.can_warn()) {
        parallel_for(chunks, check);
    } else {
        for (int64_t chunk = 0; chunk < chunks && first.load() == 0; ++chunk) check(chunk);
    }
    return first.load();
}

Disorder OrderCheck::run() {
    for (int i = 0; i < kCheckBuffers; ++i) {
        buffers_[i] = static_cast<char*>(std::malloc(kCheckBufferBytes + kRecordSlack));
        if (buffers_[i] == nullptr) reporter_.fail({ReportKind::kInsufficientMemory});
    }
    int64_t capacity = kCheckTableEntries;
    table_ = static_cast<RecordEntry*>(std::malloc(capacity * sizeof(RecordEntry)));
    if (table_ == nullptr) reporter_.fail({ReportKind::kInsufficientMemory});
    inputs_.open();
    Disorder disorder;
    std::string previous;  // the last record of the load before, followed by the key slack
    int64_t before = 0;    // records of the loads before
    int64_t longest = 0;
    int64_t bytes = 0;
    for (;;) {
        int64_t count = 0;
        const int result = reader_.read(table_, &count, buffers_, kCheckBufferBytes, inputs_,
                                        job_.format.record_length, false, &capacity, &longest,
                                        &bytes);
        int64_t at = 0;
        if (before > 0 && count > 0 &&
            out_of_order(previous.data(), static_cast<int64_t>(previous.size()) - kRecordSlack,
                         table_[1].text, table_[1].length))
            at = 1;
        if (at == 0) at = first_disorder(count);
        if (at != 0) {
            disorder.found = true;
            disorder.number = before + at;
            disorder.text.assign(table_[at].text, table_[at].length);
            return disorder;
        }
        if (count > 0) {
            previous.assign(table_[count].text, table_[count].length);
            previous.append(static_cast<size_t>(kRecordSlack), '\0');
        }
        before += count;
        if (result == -1) return disorder;
    }
}

}  // namespace

Disorder find_disorder(JobDescription& job) {
    const ThreadCountScope threads(job.threads);
    const FileNameScope names(job.literal_names);
    try {
        return OrderCheck(job).run();
    } catch (const std::bad_alloc&) {
        job.reporter->fail({ReportKind::kInsufficientMemory});
    }
}
