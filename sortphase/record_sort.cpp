// Putting the records of one memory load into key order, on every thread the job may use.
//
// The order is that of the sequential sorts, exactly: the QuickSort of methods S and Q and the
// HeapSort of method H each leave records with equal keys in one particular order, and that
// order is kept whatever the number of threads.
//
// Entries. For the sort, each entry of the record table (text address and length, 16 bytes)
// becomes in place a sort item of the same size: the record's key prefix (records/key_prefix.h)
// and its address and length packed in one word. Two items whose prefixes differ are ordered
// by them, without touching the record text; equal prefixes go to the order's compare, unless
// the prefix holds every key exactly (equal records then). Either way a comparison gives
// exactly the order's answer, so every decision of the sort is the one the plain sort makes. A
// load whose addresses or lengths do not fit the packed word (a line of 64 KiB or more) is
// sorted on the table's own entries, with the order's compare alone.
// The items go back to table entries in the sorted order before the load is written.
//
// QuickSort. Every partition depends only on the entries of its own range, so disjoint ranges
// may be finished in any order, on any thread, and the table comes out the same. The calls of
// the first four levels are the ones the progress display follows: they are partitioned level
// by level (the ranges of one level in parallel), which leaves at most sixteen ranges of level
// five; those are sorted in parallel, each handing the smaller part of every split of more
// than kSplitMinimum entries to the pool while it goes on with the larger one. A progress line
// belongs to a call of level 2 to 4 over more than 1000 records; the lines are printed in the
// order those calls finish in the sequential sort (after the call's left part and right part),
// as soon as every range before them is done, with the same values.
//
// HeapSort. When the keys order every pair one way (types C, U, B, H, L, T, delimited C; no NaN
// can make a comparison answer +1 both ways), the comparisons form a total order of the key
// values, so each record can be given the rank of its key value among the load's values: the
// parallel QuickSort puts the items in key order, and counting the changes of value between
// neighbours gives the ranks. Comparing two ranks then answers every comparison exactly as
// comparing the two records would, so the HeapSort run on ranks, from the input order, makes
// every move the HeapSort on records makes and leaves equal records in its order; it never
// touches the record text. When no two records are equal (as many ranks as records) only one
// sorted order exists and the QuickSort's is it. Otherwise the items are put back into input
// order (the text addresses of each stretch of records read back to back give it) with their
// ranks, and the HeapSort runs on the ranks on this thread.
//
// Without threads (ORDAX_THREADS=1, or a thread count of 1) the QuickSort runs call by call as
// the plain one does, and the HeapSort's parallel attempt is not made. User field types, whose
// comparators may keep state, and delimited loads whose comparisons may print a warning always
// sort on the calling thread; the latter also compare each record with itself where the plain
// sort does, since the warnings come at the first comparison that meets a missing field.
//
// Constants (measured on 1 GB of lines; bench/measurements.md): kSplitMinimum, the smallest
// range handed to the pool (16384 entries: smaller ones only add queueing), and kConvertChunk,
// the entries one task converts or checks (65536).
#include "sortphase/record_sort.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/cpu_info.h"
#include "platform/thread_pool.h"

namespace {

// Deepest call level that still prints a progress line when it finishes (it prints with the
// level above it, 3, as its depth): the display covers three levels.
constexpr int kLastProgressDepth = 4;

// Partitions larger than this many records show progress when they finish.
constexpr int64_t kProgressMinimum = 1000;

// How many entries ahead the partition scans ask for the record text they will compare: the
// records lie scattered over the load, and fetching them early keeps several misses in flight.
constexpr int64_t kPrefetchAhead = 16;

// Ranges above this many entries give their smaller part to the pool.
constexpr int64_t kSplitMinimum = 16384;

// Entries converted between table entries and sort items by one task.
constexpr int64_t kConvertChunk = 65536;

// A record during the sort: its key prefix and its place.
struct SortItem {
    uint64_t prefix;  // key_prefix of the record
    uint64_t place;   // text address (low kAddressBits bits) and length (the bits above)
};
static_assert(sizeof(SortItem) == sizeof(RecordEntry), "items take the place of table entries");

constexpr int kAddressBits = 48;
constexpr uint64_t kAddressMask = (1ull << kAddressBits) - 1;
constexpr uint64_t kLongestItem = (1ull << (64 - kAddressBits)) - 1;

inline const char* text_of(const SortItem& item) {
    return reinterpret_cast<const char*>(item.place & kAddressMask);
}
inline int64_t length_of(const SortItem& item) {
    return static_cast<int64_t>(item.place >> kAddressBits);
}

// What the sort of one load knows while it runs.
struct SortContext {
    const RecordOrder* order = nullptr;
    Reporter* reporter = nullptr;
    // True when every record compares equal to itself (no key can answer +1 both ways), so that
    // the partitions' comparisons of the pivot with itself need not look at the record.
    bool equal_to_itself = false;
    // True when equal prefixes mean equal records.
    bool prefix_whole = false;
    // False while a load must be sorted on the calling thread alone.
    bool use_threads = false;
    // Where records with equal keys go by input position; null: as the sort leaves them.
    const InputPositions* positions = nullptr;
    int16_t progress_base = 0;  // percent of the input read before the load
    int16_t progress_span = 0;  // percent points of the input the load covers
    int16_t step = 0;           // progress quarters done, in percent of the load

    // The order for two items: +1 when a goes ahead, -1 when b does, 0 when they are equal.
    int order_of(const SortItem& a, const SortItem& b) const {
        const int decided = prefix_order(a.prefix, b.prefix);
        if (decided != 0) return decided;
        if (a.place == b.place && equal_to_itself) return 0;
        const int keys = prefix_whole && a.prefix == b.prefix && a.prefix != kNoPrefix
                             ? 0
                             : order->compare(text_of(a), length_of(a), text_of(b), length_of(b));
        return keys != 0 || positions == nullptr ? keys : by_position(text_of(a), text_of(b));
    }
    int order_of(const RecordEntry& a, const RecordEntry& b) const {
        const int keys = order->compare(a.text, a.length, b.text, b.length);
        return keys != 0 || positions == nullptr ? keys : by_position(a.text, b.text);
    }
    // The record read first goes ahead.
    int by_position(const char* a, const char* b) const {
        if (a == b) return 0;
        return positions->earlier(a, b) ? 1 : -1;
    }

    void run_task(TaskGroup& group, std::function<void()> task) const {
        if (use_threads) {
            group.run(std::move(task));
        } else {
            task();
        }
    }

    // body(i) for every i in [0, count).
    void for_indices(int64_t count, const std::function<void(int64_t)>& body) const {
        if (use_threads) {
            parallel_for(count, body);
        } else {
            for (int64_t i = 0; i < count; ++i) body(i);
        }
    }

    // body(first, last) for consecutive chunks of entries 1..count.
    void for_chunks(int64_t count, const std::function<void(int64_t, int64_t)>& body) const {
        for_indices((count + kConvertChunk - 1) / kConvertChunk, [&](int64_t chunk) {
            body(1 + chunk * kConvertChunk, std::min(count, (chunk + 1) * kConvertChunk));
        });
    }

    // The progress line of a call that has just finished, d being the level it returns to.
    void show_progress(int d) {
        int percent;
        if (d == 1) {
            percent = progress_base + progress_span / 2;
            step = 50;
        } else if (d == 2) {
            step += 25;
            percent = progress_base + step * progress_span / 100;
        } else if (d == 3) {
            percent = progress_base + (step + 13) * progress_span / 100;
        } else {
            return;
        }
        reporter->note({ReportKind::kLoadProgress, {percent}});
    }
};

// The orders the sorts below can follow: the keys, or (for items whose prefix word holds
// their input position instead) the input.
struct ByKeys {
    const SortContext* context;
    template <typename Entry>
    bool ahead(const Entry& a, const Entry& b) const {
        return context->order_of(a, b) > 0;
    }
};
struct ByPosition {
    bool ahead(const SortItem& a, const SortItem& b) const { return a.prefix < b.prefix; }
};
// Items with a prefix each, by prefix, then by input position: the order of the keys wherever
// the prefixes differ, the order of equal keys where they are equal.
struct ByPrefixThenInput {
    const SortContext* context;
    bool ahead(const SortItem& a, const SortItem& b) const {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        return context->by_position(text_of(a), text_of(b)) > 0;
    }
};
// Items whose prefix word holds the rank of their key value: the keys' order.
using ByRank = ByPosition;

inline void prefetch_text(const SortItem&) {}  // the prefix usually decides without the text
inline void prefetch_text(const RecordEntry& entry) { __builtin_prefetch(entry.text); }

// Splits entries low..high (low < high) around the middle entry; on return every entry below i
// does not go behind the pivot, every entry above j does not go ahead of it, and i > j.
template <typename Order, typename Entry>
inline void partition(const Order& order, Entry* table, int64_t low, int64_t high, int64_t& i,
                      int64_t& j) {
    const Entry pivot = table[low + (high - low) / 2];
    i = low;
    j = high;
    do {
        while (i < high && order.ahead(table[i], pivot)) {
            ++i;
            prefetch_text(table[std::min(i + kPrefetchAhead, high)]);
        }
        while (j > low && order.ahead(pivot, table[j])) {
            --j;
            prefetch_text(table[std::max(j - kPrefetchAhead, low)]);
        }
        if (i <= j) {
            std::swap(table[i], table[j]);
            ++i;
            --j;
        }
    } while (i <= j);
}

// The QuickSort on one thread, its stack bounded by recursing into the smaller part.
template <typename Order, typename Entry>
void sort_deep(const Order& order, Entry* table, int64_t low, int64_t high) {
    while (low < high) {
        int64_t i;
        int64_t j;
        partition(order, table, low, high, i, j);
        if (j - low < high - i) {
            if (low < j) sort_deep(order, table, low, j);
            low = i;
        } else {
            if (i < high) sort_deep(order, table, i, high);
            high = j;
        }
    }
}

// The same QuickSort handing the smaller part of every large split to the pool (where it is
// split again), going on with the larger part itself. done(context) runs once the whole range
// is sorted, on whichever thread finishes its last part.
template <typename Order, typename Entry>
struct RangeSort {
    Order order;
    const SortContext* context = nullptr;
    Entry* table = nullptr;
    TaskGroup* group = nullptr;
    std::atomic<int64_t> pending{1};  // parts of the range given out and not yet sorted
    void (*done)(void* context) = nullptr;
    void* done_context = nullptr;

    void finish_part() {
        if (pending.fetch_sub(1, std::memory_order_acq_rel) == 1 && done != nullptr)
            done(done_context);
    }

    void sort_part(int64_t low, int64_t high) {
        while (high - low > kSplitMinimum) {
            int64_t i;
            int64_t j;
            partition(order, table, low, high, i, j);
            int64_t part_low = low;
            int64_t part_high = j;
            if (j - low < high - i) {
                low = i;
            } else {
                part_low = i;
                part_high = high;
                high = j;
            }
            if (part_low < part_high) {
                pending.fetch_add(1, std::memory_order_relaxed);
                context->run_task(*group, [this, part_low, part_high] {
                    sort_part(part_low, part_high);
                    finish_part();
                });
            }
        }
        sort_deep(order, table, low, high);
    }
};

// One call of the first kLastProgressDepth + 1 levels of the QuickSort.
struct Call {
    int64_t low;
    int64_t high;
    int depth;                   // 1 for the call over the whole load
    int64_t split_i = 0;         // its partition's result, for the calls that partition here
    int64_t split_j = 0;
    int children[2] = {-1, -1};  // the calls it makes, left part first
};

// The calls in the order they finish in the sequential sort, and how far their progress lines
// are printed.
struct ProgressOrder {
    SortContext* context = nullptr;
    std::vector<Call> calls;
    std::vector<int> finishing;  // call indices, each after the calls it makes
    std::vector<uint8_t> sorted;  // per call: its range is sorted (calls past the first levels)
    size_t printed = 0;           // entries of finishing passed by the printing
    std::mutex mutex;

    void collect(int call) {
        for (int child : calls[static_cast<size_t>(call)].children)
            if (child >= 0) collect(child);
        finishing.push_back(call);
    }

    // Marks the range of call sorted (-1: none) and prints, in their order, the lines of every
    // call whose ranges are all sorted.
    void advance(int call) {
        std::lock_guard<std::mutex> lock(mutex);
        if (call >= 0) sorted[static_cast<size_t>(call)] = 1;
        for (; printed < finishing.size(); ++printed) {
            const int index = finishing[printed];
            const Call& c = calls[static_cast<size_t>(index)];
            if (c.depth > kLastProgressDepth && sorted[static_cast<size_t>(index)] == 0) break;
            if (c.high - c.low > kProgressMinimum) context->show_progress(c.depth - 1);
        }
    }
};

// A range of level kLastProgressDepth + 1 and the progress it reports to when sorted.
template <typename Entry>
struct LeafSort {
    RangeSort<ByKeys, Entry> sort;
    ProgressOrder* order = nullptr;
    int call = -1;
};

// The QuickSort of one thread, call by call as the plain sort runs: a call of depth (1 for the
// whole load) shows its progress when it finishes, between the comparisons of the calls
// before and after it (a delimited load's warnings come among them).
template <typename Entry>
void quick_sort_in_order(SortContext& context, Entry* table, int64_t low, int64_t high,
                         int depth) {
    const ByKeys order{&context};
    if (low < high) {
        if (depth > kLastProgressDepth) {
            sort_deep(order, table, low, high);
        } else {
            int64_t i;
            int64_t j;
            partition(order, table, low, high, i, j);
            if (low < j) quick_sort_in_order(context, table, low, j, depth + 1);
            if (i < high) quick_sort_in_order(context, table, i, high, depth + 1);
        }
    }
    if (high - low > kProgressMinimum) context.show_progress(depth - 1);
}

// The QuickSort of entries low..high, with the progress display of its first levels.
template <typename Entry>
void quick_sort(SortContext& context, Entry* table, int64_t low, int64_t high) {
    if (!context.use_threads) {
        quick_sort_in_order(context, table, low, high, 1);
        return;
    }
    const ByKeys by_keys{&context};
    ProgressOrder order;
    order.context = &context;
    std::vector<Call>& calls = order.calls;
    calls.push_back(Call{low, high, 1});
    std::vector<int> level = {0};
    for (int depth = 1; depth <= kLastProgressDepth && !level.empty(); ++depth) {
        context.for_indices(static_cast<int64_t>(level.size()), [&](int64_t n) {
            Call& call = calls[static_cast<size_t>(level[static_cast<size_t>(n)])];
            if (call.low < call.high)
                partition(by_keys, table, call.low, call.high, call.split_i, call.split_j);
        });
        std::vector<int> next;
        for (int index : level) {
            const Call call = calls[static_cast<size_t>(index)];
            if (call.low >= call.high) continue;
            const int64_t parts[2][2] = {{call.low, call.split_j}, {call.split_i, call.high}};
            for (int side = 0; side < 2; ++side) {
                if (parts[side][0] >= parts[side][1]) continue;
                calls[static_cast<size_t>(index)].children[side] = static_cast<int>(calls.size());
                next.push_back(static_cast<int>(calls.size()));
                calls.push_back(Call{parts[side][0], parts[side][1], depth + 1});
            }
        }
        level = std::move(next);
    }
    order.collect(0);
    order.sorted.assign(calls.size(), 0);
    order.advance(-1);

    std::vector<LeafSort<Entry>> leaves(calls.size());
    TaskGroup group;
    for (int index : order.finishing) {
        const Call& call = calls[static_cast<size_t>(index)];
        if (call.depth <= kLastProgressDepth) continue;
        LeafSort<Entry>& leaf = leaves[static_cast<size_t>(index)];
        leaf.sort.order = by_keys;
        leaf.sort.context = &context;
        leaf.sort.table = table;
        leaf.sort.group = &group;
        leaf.sort.done_context = &leaf;
        leaf.sort.done = [](void* context) {
            LeafSort<Entry>* sorted = static_cast<LeafSort<Entry>*>(context);
            sorted->order->advance(sorted->call);
        };
        leaf.order = &order;
        leaf.call = index;
        context.run_task(group, [&leaf, from = call.low, to = call.high] {
            leaf.sort.sort_part(from, to);
            leaf.sort.finish_part();
        });
    }
    group.wait();
}

// Entries low..high sorted by the QuickSort in the given order, without progress.
template <typename Order, typename Entry>
void quick_sort_quietly(const SortContext& context, const Order& order, Entry* table,
                        int64_t low, int64_t high) {
    TaskGroup group;
    RangeSort<Order, Entry> sort;
    sort.order = order;
    sort.context = &context;
    sort.table = table;
    sort.group = &group;
    sort.sort_part(low, high);
    group.wait();
}

// Lets entry k sink through the heap of entries 1..m until the heap order holds again.
template <typename Order, typename Entry>
void sift(const Order& order, Entry* table, int64_t k, int64_t m) {
    const Entry saved = table[k];
    for (int64_t c = 2 * k; c <= m; c *= 2) {
        if (c < m && order.ahead(table[c], table[c + 1])) ++c;
        if (!order.ahead(saved, table[c])) break;
        table[k] = table[c];
        k = c;
    }
    table[k] = saved;
}

template <typename Order, typename Entry>
void heap_sort(const Order& order, Entry* table, int64_t count) {
    for (int64_t k = count / 2; k >= 1; --k) sift(order, table, k, count);
    for (int64_t m = count; m > 1;) {
        std::swap(table[1], table[m]);
        --m;
        sift(order, table, 1, m);
    }
}

// Gives the items of a table sorted by keys the ranks of their key values (1 for the first
// value), in their prefix words; returns the number of values. Each chunk counts the changes
// of value in it first, so the ranks can then be written chunk by chunk from the back: an item
// is compared with the one before it before either is overwritten, and the first item of a
// chunk, whose neighbour another chunk overwrites, takes its change from the count.
int64_t rank_key_values(const SortContext& context, SortItem* table, int64_t count) {
    const int64_t chunks = (count + kConvertChunk - 1) / kConvertChunk;
    std::vector<int64_t> changes(static_cast<size_t>(chunks));  // of each chunk, its first included
    std::vector<char> first_changes(static_cast<size_t>(chunks));
    context.for_chunks(count, [&](int64_t first, int64_t last) {
        const auto chunk = static_cast<size_t>((first - 1) / kConvertChunk);
        first_changes[chunk] = first == 1 || context.order_of(table[first - 1], table[first]) != 0;
        int64_t n = first_changes[chunk];
        for (int64_t r = first + 1; r <= last; ++r)
            n += context.order_of(table[r - 1], table[r]) != 0;
        changes[chunk] = n;
    });
    std::vector<int64_t> last_rank(static_cast<size_t>(chunks));
    int64_t values = 0;
    for (size_t c = 0; c < changes.size(); ++c) last_rank[c] = values += changes[c];
    if (values == count) return values;  // every record its own value: the ranks are not needed
    context.for_chunks(count, [&](int64_t first, int64_t last) {
        const auto chunk = static_cast<size_t>((first - 1) / kConvertChunk);
        uint64_t rank = static_cast<uint64_t>(last_rank[chunk]);
        for (int64_t r = last; r > first; --r) {
            const bool change = context.order_of(table[r - 1], table[r]) != 0;
            table[r].prefix = rank;
            rank -= change;
        }
        table[first].prefix = rank;
    });
    return values;
}
// A stretch of records that lie back to back in memory in input order (the text buffers are
// filled front to back, one after the other): its place in the input is its rank.
struct Stretch {
    uintptr_t start;  // first byte of its first record
    uintptr_t end;    // the byte after its last record
    uint64_t rank;    // its place among the stretches in the input
};

// A record at most this far behind the end of the one before it continues its stretch: the line
// end read between them.
constexpr uintptr_t kLineEndGap = 2;

// Stretches that tell each record's input position, one such position per record: false when the
// stretches share addresses or are too many for the position word.
bool input_stretches(const SortItem* table, int64_t count, std::vector<Stretch>* stretches) {
    uintptr_t previous = 0;
    for (int64_t r = 1; r <= count; ++r) {
        const uintptr_t start = reinterpret_cast<uintptr_t>(text_of(table[r]));
        const uintptr_t end = start + static_cast<uintptr_t>(length_of(table[r]));
        if (r > 1 && start == previous) return false;  // two records at one address
        if (!stretches->empty() && start >= stretches->back().end &&
            start <= stretches->back().end + kLineEndGap) {
            stretches->back().end = end;
        } else {
            stretches->push_back(Stretch{start, end, stretches->size()});
        }
        previous = start;
    }
    if (stretches->size() >= (1u << (64 - kAddressBits))) return false;
    std::sort(stretches->begin(), stretches->end(),
              [](const Stretch& a, const Stretch& b) { return a.start < b.start; });
    for (size_t k = 1; k < stretches->size(); ++k)
        if ((*stretches)[k].start <= (*stretches)[k - 1].end) return false;
    return true;
}

// Puts ranked items back into input order, keeping their ranks. While they are sorted back the
// prefix word holds each one's input position (its stretch and its offset in it, from which
// the address follows) and the place word its length and rank.
void restore_input_order(const SortContext& context, SortItem* table, int64_t count,
                         const std::vector<Stretch>& stretches) {
    std::vector<uintptr_t> starts(stretches.size());  // of each stretch, by its rank
    for (const Stretch& stretch : stretches) starts[stretch.rank] = stretch.start;
    context.for_chunks(count, [&](int64_t first, int64_t last) {
        for (int64_t r = first; r <= last; ++r) {
            const uintptr_t at = reinterpret_cast<uintptr_t>(text_of(table[r]));
            auto stretch =
                std::upper_bound(stretches.begin(), stretches.end(), at,
                                 [](uintptr_t a, const Stretch& b) { return a < b.start; });
            --stretch;
            table[r].place = (table[r].place & ~kAddressMask) | table[r].prefix;
            table[r].prefix = stretch->rank << kAddressBits | (at - stretch->start);
        }
    });
    quick_sort_quietly(context, ByPosition{}, table, 1, count);
    context.for_chunks(count, [&](int64_t first, int64_t last) {
        for (int64_t r = first; r <= last; ++r) {
            const uint64_t position = table[r].prefix;
            const uint64_t rank = table[r].place & kAddressMask;
            table[r].place = (table[r].place & ~kAddressMask) |
                             (starts[position >> kAddressBits] + (position & kAddressMask));
            table[r].prefix = rank;
        }
    });
}

// The HeapSort's order of entries 1..count: from the ranks of the key values where the keys
// allow it, else by comparing records.
void heap_sort_items(const SortContext& context, SortItem* table, int64_t count) {
    std::vector<Stretch> stretches;
    const ByKeys by_keys{&context};
    if (context.use_threads && count > 1 && context.order->orders_strictly() &&
        input_stretches(table, count, &stretches)) {
        quick_sort_quietly(context, by_keys, table, 1, count);
        if (rank_key_values(context, table, count) == count) return;
        restore_input_order(context, table, count, stretches);
        heap_sort(ByRank{}, table, count);
        return;
    }
    heap_sort(by_keys, table, count);
}

// True when comparing some record of the load would report a warning: the warnings must come
// in the order of the sequential sort.
bool load_warns(const SortContext& context, const RecordEntry* table, int64_t count) {
    std::atomic<bool> warns{false};
    context.for_chunks(count, [&](int64_t first, int64_t last) {
        for (int64_t r = first; r <= last && !warns.load(std::memory_order_relaxed); ++r)
            if (context.order->warns_on(table[r].text, table[r].length))
                warns.store(true, std::memory_order_relaxed);
    });
    return warns.load();
}

// Turns entries 1..count into sort items in place; false (nothing changed) when some record
// does not fit an item. *all_prefixed: every item has a prefix of its own (none kNoPrefix).
bool make_items(SortContext& context, RecordEntry* table, int64_t count,
                bool* all_prefixed = nullptr) {
    std::atomic<bool> fits{true};
    context.for_chunks(count, [&](int64_t first, int64_t last) {
        for (int64_t r = first; r <= last; ++r) {
            if (table[r].length > kLongestItem ||
                (reinterpret_cast<uintptr_t>(table[r].text) & ~kAddressMask) != 0) {
                fits.store(false, std::memory_order_relaxed);
                return;
            }
        }
    });
    if (!fits.load()) return false;
    const RecordOrder& order = *context.order;
    const bool prefixes = order.has_prefix();
    context.prefix_whole = prefixes && order.prefix_whole();
    std::atomic<bool> unprefixed{!prefixes};
    context.for_chunks(count, [&](int64_t first, int64_t last) {
        bool none = false;
        for (int64_t r = first; r <= last; ++r) {
            const RecordEntry entry = table[r];
            const SortItem item = {prefixes ? order.prefix(entry.text, entry.length) : kNoPrefix,
                                   reinterpret_cast<uintptr_t>(entry.text) |
                                       static_cast<uint64_t>(entry.length) << kAddressBits};
            none = none || item.prefix == kNoPrefix;
            std::memcpy(&table[r], &item, sizeof item);
        }
        if (none) unprefixed.store(true, std::memory_order_relaxed);
    });
    if (all_prefixed != nullptr) *all_prefixed = !unprefixed.load();
    return true;
}

// The input-order sort of items that all have prefixes, in two steps: by prefix and input
// position alone, without looking at a record (each record's keys go ahead of another's where
// their prefixes say so, and records with equal keys come in input order); then every run of
// equal prefixes whose records do not all have equal keys is sorted again in full. Where a
// prefix holds most of its keys, as for keys of many ties, nearly every comparison is a word's.
void sort_by_prefix_then_input(const SortContext& context, SortItem* table, int64_t count) {
    quick_sort_quietly(context, ByPrefixThenInput{&context}, table, 1, count);
    if (context.prefix_whole || count < 2) return;
    // differs[r]: item r has the prefix of item r - 1 and other keys.
    std::vector<uint8_t> differs(static_cast<size_t>(count) + 1, 0);
    std::atomic<bool> any{false};
    context.for_chunks(count, [&](int64_t first, int64_t last) {
        bool found = false;
        for (int64_t r = std::max<int64_t>(first, 2); r <= last; ++r) {
            const SortItem& a = table[r - 1];
            const SortItem& b = table[r];
            if (a.prefix != b.prefix) continue;
            const bool other = context.order->compare(text_of(a), length_of(a), text_of(b),
                                                      length_of(b)) != 0;
            differs[static_cast<size_t>(r)] = other;
            found = found || other;
        }
        if (found) any.store(true, std::memory_order_relaxed);
    });
    if (!any.load()) return;
    struct Run {
        int64_t low;
        int64_t high;
    };
    std::vector<Run> runs;
    for (int64_t low = 1; low <= count;) {
        int64_t high = low;
        bool mixed = false;
        while (high < count && table[high + 1].prefix == table[low].prefix) {
            ++high;
            mixed = mixed || differs[static_cast<size_t>(high)] != 0;
        }
        if (mixed) runs.push_back({low, high});
        low = high + 1;
    }
    // A long run (keys alike in their first bytes, as URLs or dates) is sorted on every thread;
    // the short ones each on one thread, side by side.
    const ByKeys by_keys{&context};
    std::vector<Run> short_runs;
    for (const Run& run : runs) {
        if (run.high - run.low > kSplitMinimum)
            quick_sort_quietly(context, by_keys, table, run.low, run.high);
        else
            short_runs.push_back(run);
    }
    context.for_indices(static_cast<int64_t>(short_runs.size()), [&](int64_t k) {
        const Run& run = short_runs[static_cast<size_t>(k)];
        sort_deep(by_keys, table, run.low, run.high);
    });
}

// Turns sort items 1..count back into table entries in place.
void make_entries(const SortContext& context, RecordEntry* table, int64_t count) {
    context.for_chunks(count, [&](int64_t first, int64_t last) {
        for (int64_t r = first; r <= last; ++r) {
            SortItem item;
            std::memcpy(&item, &table[r], sizeof item);
            const RecordEntry entry = {const_cast<char*>(text_of(item)),
                                       static_cast<uint32_t>(length_of(item))};
            std::memcpy(&table[r], &entry, sizeof entry);
        }
    });
}

}  // namespace

InputPositions::InputPositions(char* const* buffers) {
    while (count_ < kMaxTextBuffers && buffers[count_] != nullptr) {
        starts_[count_] = buffers[count_];
        ranks_[count_] = count_;
        ++count_;
    }
    // Insertion sort by address: a handful of buffers.
    for (int i = 1; i < count_; ++i)
        for (int j = i; j > 0 && starts_[j] < starts_[j - 1]; --j) {
            std::swap(starts_[j], starts_[j - 1]);
            std::swap(ranks_[j], ranks_[j - 1]);
        }
}

int64_t keep_first_of_equals(RecordEntry* record_table, int64_t count, const RecordOrder& order) {
    if (count < 2) return count;
    SortContext context;
    context.order = &order;
    context.use_threads = thread_count() > 1 && order.thread_safe() && !order.can_warn();
    std::vector<uint8_t> repeats(static_cast<size_t>(count) + 1, 0);
    context.for_chunks(count, [&](int64_t first, int64_t last) {
        for (int64_t r = std::max<int64_t>(first, 2); r <= last; ++r) {
            const RecordEntry& a = record_table[r - 1];
            const RecordEntry& b = record_table[r];
            repeats[static_cast<size_t>(r)] = order.compare(a.text, a.length, b.text, b.length) == 0;
        }
    });
    int64_t kept = 0;
    for (int64_t r = 1; r <= count; ++r)
        if (repeats[static_cast<size_t>(r)] == 0) record_table[++kept] = record_table[r];
    return kept;
}

void sort_records(RecordEntry* record_table, int64_t count, const RecordOrder& order,
                  SortMethod method, int16_t progress_base, int16_t progress_span,
                  Reporter& reporter, const InputPositions* positions) {
    SortContext context;
    context.order = &order;
    context.reporter = &reporter;
    context.positions = positions;
    context.progress_base = progress_base;
    context.progress_span = progress_span;
    const bool heap = method == SortMethod::kHeap;
    // A load whose comparisons may report warnings is compared as the plain sort compares it,
    // record with itself included, on this thread.
    context.use_threads = thread_count() > 1;
    const bool warns = order.can_warn() && load_warns(context, record_table, count);
    context.use_threads = context.use_threads && !warns && order.thread_safe();
    context.equal_to_itself = !warns && order.orders_strictly();
    bool all_prefixed = false;
    if (!make_items(context, record_table, count, &all_prefixed)) {
        if (heap) {
            heap_sort(ByKeys{&context}, record_table, count);
        } else {
            quick_sort(context, record_table, 1, count);
        }
        return;
    }
    SortItem* items = reinterpret_cast<SortItem*>(record_table);
    if (positions != nullptr && all_prefixed) {
        // Input order: the same order whatever the method.
        sort_by_prefix_then_input(context, items, count);
    } else if (heap) {
        heap_sort_items(context, items, count);
    } else {
        quick_sort(context, items, 1, count);
    }
    make_entries(context, record_table, count);
}
