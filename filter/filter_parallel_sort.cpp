// The filter's sort and output on several threads, in the order of the single-threaded heap sort.
//
// See the design note at the top of filter_sort.cpp. In short: a sample sort puts the table's
// entries, each a key prefix and an entry number, into buckets of key ranges (and buckets of
// keys equal to a splitter), sorts the buckets on all threads and looks for two lines that no
// slot decides. Without such a pair the order is the only one the keys allow, so it is the heap
// sort's. With one, every line gets the rank of its key among the distinct keys, and the heap
// sort runs on (rank, entry) pairs of 4 or 8 bytes: the same comparisons answer the same way,
// so it leaves the lines in the same order, without touching them.
#include "filter/filter_parallel_sort.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "filter/filter_heap.h"
#include "platform/cpu_info.h"
#include "platform/fault_seams.h"
#include "platform/large_memory.h"
#include "platform/thread_pool.h"

namespace {

// Fewer lines than this take the single-threaded way: a whole run of 16384 lines of 100 bytes
// took 13 ms on one thread and 35 ms on 15 (on a busy machine), starting the threads included.
constexpr int64_t kParallelSortFloor = 16384;
// Entries a bucket holds on average: 8192 entries of 16 bytes sort within a core's cache.
constexpr int64_t kBucketTarget = 8192;
// Most buckets between splitters (a power of two; with the buckets of keys equal to a splitter
// the bucket number still fits 16 bits).
constexpr int64_t kMaxBuckets = 8192;
// Samples drawn for each splitter.
constexpr int64_t kOversampling = 16;
// Entries a thread classifies in one piece, at least.
constexpr int64_t kPieceFloor = 16384;
// Output gathered by the threads before it is written: on 1 GB of lines 4 MiB blocks took
// about 0.8 s longer than 32 MiB blocks and 128 MiB blocks gained nothing. Smaller inputs use
// an eighth of their size, at least 1 MiB, so that gathering the next block overlaps writing
// the last.
constexpr int64_t kBlockBytes = 32 << 20;
constexpr int64_t kBlockFloor = 1 << 20;
// Lines at least this long are written from where they lie rather than copied.
constexpr int64_t kDirectLine = 1 << 20;
// Lines ahead of the one being gathered whose table entry, and half as far ahead whose bytes,
// are fetched early.
constexpr int64_t kGatherPrefetchDistance = 16;
// The heap of rank entries starts on a cache line, so that the four grandchildren of a node
// share one (as for the record table).
constexpr size_t kHeapAlignment = 64;

// An entry of the sample sort: a line's key prefix and its record table entry number.
struct OrderEntry {
    uint64_t key_prefix;  // as in the record table
    uint64_t entry;       // record table entry number
};

// An entry of the heap sort on ranks.
struct RankEntry {
    uint32_t rank;   // rank of the line's key among the distinct keys, from 0 for the first
    uint32_t entry;  // record table entry number
};

// Memory on a cache-line boundary, given back when it goes out of scope.
struct AlignedBlock {
    explicit AlignedBlock(size_t bytes)
        : data(std::aligned_alloc(kHeapAlignment,
                                  (bytes + kHeapAlignment - 1) / kHeapAlignment * kHeapAlignment)) {}
    ~AlignedBlock() { std::free(data); }
    AlignedBlock(const AlignedBlock&) = delete;
    AlignedBlock& operator=(const AlignedBlock&) = delete;
    void* data;
};

// Pieces a pass over count entries is cut into: four a thread, so that a thread slowed by
// others still finds work, but none below kPieceFloor entries.
int64_t piece_count(int64_t count) {
    return std::clamp<int64_t>(count / kPieceFloor, 1, int64_t{4} * thread_count());
}

// The order of the sort on entries of the sample sort.
struct EntryOrder {
    const LineSort& sort;

    // True when a's line goes ahead of b's.
    bool goes_ahead(const OrderEntry& a, const OrderEntry& b) const {
        if (a.key_prefix != b.key_prefix) return a.key_prefix < b.key_prefix;
        return !sort.keys().prefix_is_whole_key() && sort.compare_table_entries(a.entry, b.entry) > 0;
    }

    // True when no slot decides between the lines of a and b.
    bool same_key(const OrderEntry& a, const OrderEntry& b) const {
        if (a.key_prefix != b.key_prefix) return false;
        return sort.keys().prefix_is_whole_key() || sort.compare_table_entries(a.entry, b.entry) == 0;
    }

    // As goes_ahead, for the standard algorithms.
    bool operator()(const OrderEntry& a, const OrderEntry& b) const { return goes_ahead(a, b); }

    const SortEntry* table() const { return sort.lines().record_table; }
};

// LineSort::compare for rank entries.
int compare_ranks(const RankEntry& a, const RankEntry& b) {
    return a.rank < b.rank ? 1 : a.rank > b.rank ? -1 : 0;
}

// Bucket of an entry among splitter_count splitters: 2j for the keys between splitters j - 1
// and j, 2j + 1 for the key of splitter j.
uint32_t bucket_of(const EntryOrder& order, const OrderEntry& e, const OrderEntry* splitters,
                   int64_t splitter_count) {
    int64_t low = 0;
    int64_t high = splitter_count;
    while (low < high) {
        int64_t middle = (low + high) / 2;
        if (order.goes_ahead(splitters[middle], e)) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    bool equal = low < splitter_count && !order.goes_ahead(e, splitters[low]);
    return static_cast<uint32_t>(2 * low + (equal ? 1 : 0));
}

// Splitters from a sample of the table, in key order, no two with the same key; at most
// buckets - 1 of them.
std::vector<OrderEntry> choose_splitters(const EntryOrder& order, int64_t count, int64_t buckets) {
    std::vector<OrderEntry> sample(static_cast<size_t>(buckets * kOversampling));
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (OrderEntry& e : sample) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        e.entry = 1 + (state >> 33) % static_cast<uint64_t>(count);
        e.key_prefix = order.table()[e.entry].key_prefix;
    }
    std::sort(sample.begin(), sample.end(), order);
    // A key met again among the splitters would only add empty buckets and make the search
    // compare whole keys more often, so each key is a splitter once.
    std::vector<OrderEntry> splitters;
    for (int64_t j = 1; j < buckets; ++j) {
        const OrderEntry& e = sample[static_cast<size_t>(j * kOversampling)];
        if (splitters.empty() || !order.same_key(splitters.back(), e)) splitters.push_back(e);
    }
    return splitters;
}

// The sample sort's result: entries in key order, bucket by bucket.
struct Buckets {
    OrderEntry* entries = nullptr;  // count entries
    std::vector<int64_t> begin;     // first entry of bucket b; begin[b + 1] ends it
    int64_t count() const { return static_cast<int64_t>(begin.size()) - 1; }
};

// Classifies the table's entries into buckets and moves them there, piece by piece on every
// thread, keeping their table order within each bucket.
Buckets distribute(const EntryOrder& order, OrderEntry* entries, int64_t count,
                   uint16_t* bucket_numbers) {
    const SortEntry* record_table = order.table();
    const int64_t buckets =
        std::clamp<int64_t>(static_cast<int64_t>(std::bit_ceil(static_cast<uint64_t>(
                                count / kBucketTarget + 1))),
                            2, kMaxBuckets);
    const std::vector<OrderEntry> splitters = choose_splitters(order, count, buckets);
    const int64_t splitter_count = static_cast<int64_t>(splitters.size());
    const int64_t bucket_count = 2 * splitter_count + 1;
    const int64_t pieces = piece_count(count);
    // counts[piece * bucket_count + b]: entries of the piece in bucket b, then where the
    // piece's next one goes.
    std::vector<int64_t> counts(static_cast<size_t>(pieces * bucket_count), 0);
    auto piece_begin = [&](int64_t piece) { return 1 + count * piece / pieces; };

    parallel_for(pieces, [&](int64_t piece) {
        int64_t* piece_counts = &counts[static_cast<size_t>(piece * bucket_count)];
        for (int64_t entry = piece_begin(piece); entry < piece_begin(piece + 1); ++entry) {
            OrderEntry e{record_table[entry].key_prefix, static_cast<uint64_t>(entry)};
            uint32_t b = bucket_of(order, e, splitters.data(), splitter_count);
            bucket_numbers[entry - 1] = static_cast<uint16_t>(b);
            ++piece_counts[b];
        }
    });

    Buckets result;
    result.entries = entries;
    result.begin.resize(static_cast<size_t>(bucket_count + 1));
    int64_t position = 0;
    for (int64_t b = 0; b < bucket_count; ++b) {
        result.begin[b] = position;
        for (int64_t piece = 0; piece < pieces; ++piece) {
            int64_t& slot = counts[static_cast<size_t>(piece * bucket_count + b)];
            int64_t taken = slot;
            slot = position;
            position += taken;
        }
    }
    result.begin[bucket_count] = position;

    parallel_for(pieces, [&](int64_t piece) {
        int64_t* next = &counts[static_cast<size_t>(piece * bucket_count)];
        for (int64_t entry = piece_begin(piece); entry < piece_begin(piece + 1); ++entry) {
            entries[next[bucket_numbers[entry - 1]]++] =
                OrderEntry{record_table[entry].key_prefix, static_cast<uint64_t>(entry)};
        }
    });
    return result;
}

// Sorts every bucket between splitters; true when two lines of one bucket have the same key.
bool sort_buckets(const EntryOrder& order, const Buckets& buckets) {
    std::atomic<bool> tie{false};
    parallel_for(buckets.count(), [&](int64_t b) {
        OrderEntry* first = buckets.entries + buckets.begin[b];
        OrderEntry* last = buckets.entries + buckets.begin[b + 1];
        if (last - first < 2) return;
        bool found = b % 2 == 1;  // the keys of a splitter's bucket are all the same
        if (!found) {
            std::sort(first, last, order);
            for (OrderEntry* e = first + 1; e < last && !found; ++e) found = order.same_key(e[-1], *e);
        }
        if (found) tie.store(true, std::memory_order_relaxed);
    });
    return tie.load();
}

// Puts the rank of each line's key into ranks[entry] and returns the number of distinct keys;
// the buckets are sorted.
int64_t rank_keys(const EntryOrder& order, const Buckets& buckets, uint32_t* ranks) {
    const int64_t bucket_count = buckets.count();
    std::vector<int64_t> first_rank(static_cast<size_t>(bucket_count));
    parallel_for(bucket_count, [&](int64_t b) {
        const int64_t begin = buckets.begin[b];
        const int64_t end = buckets.begin[b + 1];
        int64_t distinct = end > begin ? 1 : 0;
        if (b % 2 == 0) {
            for (int64_t i = begin + 1; i < end; ++i)
                distinct += !order.same_key(buckets.entries[i - 1], buckets.entries[i]);
        }
        first_rank[b] = distinct;
    });
    int64_t rank = 0;
    for (int64_t& value : first_rank) {
        int64_t distinct = value;
        value = rank;
        rank += distinct;
    }
    parallel_for(bucket_count, [&](int64_t b) {
        const int64_t begin = buckets.begin[b];
        const int64_t end = buckets.begin[b + 1];
        int64_t current = first_rank[b];
        for (int64_t i = begin; i < end; ++i) {
            if (i > begin && b % 2 == 0 &&
                !order.same_key(buckets.entries[i - 1], buckets.entries[i]))
                ++current;
            ranks[buckets.entries[i].entry] = static_cast<uint32_t>(current);
        }
    });
    return rank;
}

// Runs body(from, to) over pieces of [0, count) on every thread.
template <typename Body>
void for_pieces(int64_t count, Body body) {
    const int64_t pieces = piece_count(count);
    parallel_for(pieces, [&](int64_t piece) {
        body(count * piece / pieces, count * (piece + 1) / pieces);
    });
}

// Heap-sorts entries made of each line's rank and entry number (ranks[1] to ranks[count]),
// then puts their entry numbers in order (which may be the memory of ranks).
template <typename Entry, typename Make, typename EntryOf, typename Compare>
void sort_by_rank(Entry* heap, const uint32_t* ranks, uint32_t* order, int64_t count, Make make,
                  EntryOf entry_of, Compare compare) {
    for_pieces(count, [&](int64_t from, int64_t to) {
        for (int64_t entry = from + 1; entry <= to; ++entry) heap[entry] = make(ranks[entry], entry);
    });
    heap_sort(heap, count, compare);
    for_pieces(count, [&](int64_t from, int64_t to) {
        for (int64_t k = from; k < to; ++k) order[k] = entry_of(heap[k + 1]);
    });
}

// One run of output bytes: in a part's buffer, or a long line where it lies in the input.
struct Piece {
    const uint8_t* direct;  // the bytes in place, or nullptr for bytes of the part's buffer
    int64_t offset;         // first byte in the part's buffer (when direct is nullptr)
    int64_t length;         // bytes
};

// The gathered output of one range of the order, written as its pieces in turn.
struct GatherPart {
    GatherPart() = default;
    GatherPart(const GatherPart&) = delete;
    GatherPart& operator=(const GatherPart&) = delete;
    ~GatherPart() { std::free(bytes); }

    // Makes room for more bytes after the used ones; false when the memory cannot be had.
    bool reserve(int64_t more) {
        if (used + more <= capacity) return true;
        if (platform_growth_fault_due()) return false;
        int64_t wanted = std::max(2 * capacity, used + more);
        void* larger = std::realloc(bytes, static_cast<size_t>(wanted));
        if (larger == nullptr) return false;
        bytes = static_cast<uint8_t*>(larger);
        capacity = wanted;
        return true;
    }
    bool append(const void* data, int64_t length) {
        if (length == 0) return true;
        if (!reserve(length)) return false;
        std::memcpy(bytes + used, data, static_cast<size_t>(length));
        used += length;
        return true;
    }
    // Ends the run of buffer bytes that began at from.
    void close_run(int64_t from) {
        if (used > from) pieces.push_back(Piece{nullptr, from, used - from});
    }

    uint8_t* bytes = nullptr;   // gathered lines
    int64_t capacity = 0;       // bytes of the buffer
    int64_t used = 0;           // bytes gathered
    std::vector<Piece> pieces;  // what to write, in order
    const uint32_t* order = nullptr;  // the part's lines: order[from] to order[to - 1]
    int64_t from = 0;
    int64_t to = 0;
    bool short_of_memory = false;  // the buffer could not grow: the lines go out one by one
};

// Gathers the lines of order[from] to order[to - 1] of the table into part.
void gather(const LineTable& lines, GatherPart& part, const uint32_t* order, int64_t from,
            int64_t to) {
    const SortEntry* record_table = lines.record_table;
    part.used = 0;
    part.pieces.clear();
    part.order = order;
    part.from = from;
    part.to = to;
    part.short_of_memory = false;
    int64_t run = 0;
    for (int64_t k = from; k < to; ++k) {
        if (k + kGatherPrefetchDistance < to)
            __builtin_prefetch(&record_table[order[k + kGatherPrefetchDistance]]);
        if (k + kGatherPrefetchDistance / 2 < to)
            __builtin_prefetch(record_table[order[k + kGatherPrefetchDistance / 2]].record);
        const int64_t entry = order[k];
        const uint8_t* record = record_table[entry].record;
        const int64_t length = lines.table_line_length(entry);
        if (length >= kDirectLine) {
            part.close_run(run);
            part.pieces.push_back(Piece{record, 0, length});
            run = part.used;
        } else if (!part.append(record, length)) {
            part.short_of_memory = true;
            return;
        }
        if (!part.append(lines.output_line_end, lines.output_line_end_length)) {
            part.short_of_memory = true;
            return;
        }
    }
    part.close_run(run);
}

// Writes the pieces of every part in turn; an output that replaces its file is flushed to the
// disk behind them.
void write_parts(const LineTable& lines, const std::vector<GatherPart>& parts,
                 const FilterFiles& files) {
    for (const GatherPart& part : parts) {
        if (part.short_of_memory) {
            // A part whose buffer could not grow goes out line by line, as without threads:
            // memory short on a pool thread is no message of its own.
            for (int64_t k = part.from; k < part.to; ++k) {
                const int64_t entry = part.order[k];
                files.write(lines.record_table[entry].record, lines.table_line_length(entry));
                files.write(lines.output_line_end, lines.output_line_end_length);
            }
        } else {
            for (const Piece& piece : part.pieces)
                files.write(piece.direct != nullptr ? piece.direct : part.bytes + piece.offset,
                            piece.length);
        }
        files.start_writeback();
    }
}

}  // namespace

bool parallel_sort_applies(int64_t count) {
    return thread_count() > 1 && count >= kParallelSortFloor && count < int64_t{UINT32_MAX};
}

std::unique_ptr<uint32_t[]> parallel_line_order(const LineSort& sort, int64_t count) {
    const EntryOrder entry_order{sort};
    std::unique_ptr<uint32_t[]> order(new (std::nothrow) uint32_t[count + 1]);
    std::unique_ptr<uint16_t[]> bucket_numbers(new (std::nothrow) uint16_t[count]);
    AlignedBlock sorted(static_cast<size_t>(count + 1) * sizeof(OrderEntry));
    if (order == nullptr || bucket_numbers == nullptr || sorted.data == nullptr) return nullptr;
    OrderEntry* entries = static_cast<OrderEntry*>(sorted.data);
    advise_huge_pages(sorted.data, (count + 1) * static_cast<int64_t>(sizeof(OrderEntry)));

    Buckets buckets = distribute(entry_order, entries, count, bucket_numbers.get());
    bucket_numbers.reset();
    if (!sort_buckets(entry_order, buckets)) {
        for_pieces(count, [&](int64_t from, int64_t to) {
            for (int64_t k = from; k < to; ++k) order[k] = static_cast<uint32_t>(entries[k].entry);
        });
        return order;
    }

    // Lines that no slot decides: the heap sort on ranks, in the memory of the sorted entries,
    // on 4-byte entries where a rank and an entry number fit in 32 bits together.
    uint32_t* ranks = order.get();
    const int64_t distinct = rank_keys(entry_order, buckets, ranks);
    const int entry_bits = std::bit_width(static_cast<uint64_t>(count));
    const int rank_bits = std::bit_width(static_cast<uint64_t>(distinct - 1));
    if (entry_bits + rank_bits <= 32) {
        const uint64_t entry_mask = (uint64_t{1} << entry_bits) - 1;
        sort_by_rank(
            static_cast<uint32_t*>(sorted.data), ranks, order.get(), count,
            [entry_bits](uint32_t rank, int64_t entry) {
                return static_cast<uint32_t>(uint64_t{rank} << entry_bits | static_cast<uint64_t>(entry));
            },
            [entry_mask](uint32_t packed) { return static_cast<uint32_t>(packed & entry_mask); },
            [entry_bits](uint32_t a, uint32_t b) {
                uint64_t rank_a = uint64_t{a} >> entry_bits;
                uint64_t rank_b = uint64_t{b} >> entry_bits;
                return rank_a < rank_b ? 1 : rank_a > rank_b ? -1 : 0;
            });
    } else {
        sort_by_rank(
            static_cast<RankEntry*>(sorted.data), ranks, order.get(), count,
            [](uint32_t rank, int64_t entry) { return RankEntry{rank, static_cast<uint32_t>(entry)}; },
            [](const RankEntry& e) { return e.entry; }, compare_ranks);
    }
    return order;
}

void write_in_order(const LineTable& lines, const uint32_t* order, int64_t count,
                    const FilterFiles& files) {
    const int64_t data_length = lines.data_length;
    const int64_t threads = thread_count();
    const int64_t block_bytes = std::clamp(data_length / 8, kBlockFloor, kBlockBytes);
    const int64_t block_lines =
        std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(block_bytes) * count /
                                                  static_cast<double>(data_length)));
    const int64_t blocks = (count + block_lines - 1) / block_lines;
    std::vector<GatherPart> sets[2];
    for (std::vector<GatherPart>& set : sets) set = std::vector<GatherPart>(threads);

    auto start_gathering = [&](int64_t block, TaskGroup& group) {
        const int64_t from = block * block_lines;
        const int64_t to = std::min(count, from + block_lines);
        std::vector<GatherPart>& set = sets[block % 2];
        for (int64_t p = 0; p < threads; ++p) {
            const int64_t part_from = from + (to - from) * p / threads;
            const int64_t part_to = from + (to - from) * (p + 1) / threads;
            group.run([&lines, &set, p, order, part_from, part_to] {
                gather(lines, set[p], order, part_from, part_to);
            });
        }
    };
    {
        TaskGroup first;
        start_gathering(0, first);
        first.wait();
    }
    for (int64_t block = 0; block < blocks; ++block) {
        TaskGroup next;
        if (block + 1 < blocks) start_gathering(block + 1, next);
        write_parts(lines, sets[block % 2], files);
        next.wait();
    }
}
