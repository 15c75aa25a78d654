// The in-memory sorts: order, permutation, agreement of the methods, progress, bounded stack.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "job/settings.h"
#include "records/key_compare.h"
#include "sortphase/record_sort.h"
#include "tests/sortphase/sort_fixtures.h"

using namespace sort_fixtures;

namespace {

// Sorts generated records in memory and checks the outcome from outside: keys in order, no record
// lost or altered, table entry 0 untouched, progress figures and stack use within bounds. Each
// test describes a job in the global block before it calls sort_load, which takes the method, key
// and direction from that block at the moment of the call. Standard output is captured around each
// sort, and a capture has to be ended before the next can begin. Where order matters, the load is
// read back through its table and compared with the records it was made from.
constexpr int kLength = 12;  // record length of these tests
constexpr int kKeyStart = 2;
constexpr int kKeyLength = 4;

// One load in memory: the records back to back (with the slack records are read with) and a
// table of their places and lengths, entry 0 unused.
struct Load {
    // Must keep its size once the table is filled, since the entries point into this buffer. A
    // copied Load would have entries that still point into the text of the original.
    std::vector<char> text;
    std::vector<RecordEntry> table;

    explicit Load(const std::vector<std::string>& records)
        : text(records.size() * kLength + kRecordSlack), table(records.size() + 1, {nullptr, 0}) {
        for (size_t i = 0; i < records.size(); ++i) {
            // Each record has to be exactly kLength bytes: records[2] goes to byte 24 and is entry
            // 3 of the table, and a longer one would run into its neighbour.
            std::copy(records[i].begin(), records[i].end(), text.begin() + i * kLength);
            table[i + 1] = {text.data() + i * kLength, kLength};
        }
    }
    int64_t count() const { return static_cast<int64_t>(table.size()) - 1; }
    std::vector<std::string> records() const {
        std::vector<std::string> out;
        // Goes through the table rather than the text, so the result follows the order of the
        // entries after a sort.
        for (size_t i = 1; i < table.size(); ++i) out.emplace_back(table[i].text, table[i].length);
        return out;
    }
};

enum class Shape { kRandom, kSorted, kReversed, kAllEqual, kTwoKeys, kOrganPipe };

// The same shape, count and seed give the same records again. kTwoKeys draws each of the four key
// bytes from A and B, which makes 16 possible keys and so many ties in a large load.
std::vector<std::string> shaped_records(Shape shape, int64_t count, uint32_t seed) {
    std::vector<std::string> records =
        make_records(count, kLength, kKeyStart, kKeyLength, shape == Shape::kTwoKeys ? 2 : 26, seed);
    auto by_key = [](const std::string& a, const std::string& b) {
        return a.compare(kKeyStart, kKeyLength, b, kKeyStart, kKeyLength) < 0;
    };
    switch (shape) {
        case Shape::kSorted: std::stable_sort(records.begin(), records.end(), by_key); break;
        case Shape::kReversed:
            std::stable_sort(records.begin(), records.end(), by_key);
            // Reversing everything also turns ties round: records with equal keys now stand with
            // the higher index first.
            std::reverse(records.begin(), records.end());
            break;
        case Shape::kAllEqual:
            // Only the key bytes are overwritten; the index at the end still tells the records
            // apart, so a lost or doubled one is noticed.
            for (std::string& record : records) record.replace(kKeyStart, kKeyLength, "MMMM");
            break;
        case Shape::kOrganPipe: {
            std::stable_sort(records.begin(), records.end(), by_key);
            // Turns round the upper half only: sorted keys 1 2 3 4 5 become 1 2 5 4 3, rising,
            // jumping to the largest and falling back towards the middle.
            std::reverse(records.begin() + count / 2, records.end());
            break;
        }
        default: break;
    }
    return records;
}

TEST(RecordSort, EveryMethodOrdersEveryShapeOfLoad) {
    const Shape shapes[] = {Shape::kRandom,   Shape::kSorted,  Shape::kReversed,
                            Shape::kAllEqual, Shape::kTwoKeys, Shape::kOrganPipe};
    const int64_t counts[] = {0, 1, 2, 3, 17, 1000, 5001};
    // The mix of cases is deliberate cover for job_method, which has to accept small letters as
    // well as capitals.
    for (char method : {'s', 'Q', 'h'}) {
        for (bool descending : {false, true}) {
            describe_job(method, kLength, kKeyStart, kKeyLength, descending);
            for (Shape shape : shapes) {
                for (int64_t count : counts) {
                    const auto records = shaped_records(shape, count, 7 + count);
                    Load load(records);
                    testing::internal::CaptureStdout();
                    sort_load(load.table.data(), load.count());
                    testing::internal::GetCapturedStdout();
                    EXPECT_EQ(ordering_fault(records, load.records(), kKeyStart, kKeyLength,
                                             descending),
                              "")
                        << "method " << method << (descending ? " descending" : " ascending")
                        << ", shape " << static_cast<int>(shape) << ", " << count << " records";
                    // Entry 0 lies just before the records, so a sort that wrote one place too low
                    // would show here.
                    EXPECT_EQ(load.table[0].text, nullptr);
                }
            }
        }
    }
}

// S and Q both map to the quick method in job_method, so even records with equal keys must come
// out in the same places. The heap method may order ties differently, which is why only its keys
// are compared.
TEST(RecordSort, MethodsSAndQGiveTheSameTableAndHTheSameKeys) {
    for (bool descending : {false, true}) {
        const auto records = shaped_records(Shape::kTwoKeys, 3000, 99);
        std::vector<std::vector<std::string>> results;
        for (char method : {'S', 'Q', 'H'}) {
            describe_job(method, kLength, kKeyStart, kKeyLength, descending);
            Load load(records);
            testing::internal::CaptureStdout();
            sort_load(load.table.data(), load.count());
            testing::internal::GetCapturedStdout();
            results.push_back(load.records());
        }
        EXPECT_EQ(results[0], results[1]) << "S and Q differ";
        auto keys = [](const std::vector<std::string>& sorted) {
            std::vector<std::string> out;
            for (const std::string& record : sorted) out.push_back(record.substr(kKeyStart, kKeyLength));
            return out;
        };
        EXPECT_EQ(keys(results[1]), keys(results[2])) << "Q and H keys differ";
    }
}

// The progress figures printed while sorting one load: "\r%3d%%" each.
std::vector<int> progress_figures(const std::string& out) {
    std::vector<int> figures;
    for (size_t at = out.find('\r'); at != std::string::npos; at = out.find('\r', at + 1)) {
        // The figure fills the three places after the carriage return, and stoi skips the padding:
        // "\r 13%" gives 13. Other text after a carriage return would make stoi throw, so the
        // captured output must hold figures only.
        figures.push_back(std::stoi(out.substr(at + 1, 3)));
        EXPECT_EQ(out.substr(at + 4, 1), "%") << out;
    }
    return figures;
}

TEST(RecordSort, ProgressComesOnlyFromLargePartitionsOfTheFirstLevels) {
    struct Case {
        int64_t count;
        int16_t base;
        int16_t span;
        bool shown;
    };
    // The load of 1001 records is expected to show nothing because figures come from the parts of
    // a split, and these are smaller than the whole. With base 10 and span 40 the figures must lie
    // from 10 to 50.
    const Case cases[] = {{5000, 10, 40, true}, {5000, 0, 100, true}, {1001, 0, 100, false},
                          {1000, 0, 100, false}, {200, 0, 100, false}};
    for (const Case& c : cases) {
        describe_job('Q', kLength, kKeyStart, kKeyLength, false);
        const auto records = shaped_records(Shape::kRandom, c.count, 3);
        Load load(records);
        testing::internal::CaptureStdout();
        sort_load(load.table.data(), load.count(), c.base, c.span);
        const std::vector<int> figures = progress_figures(testing::internal::GetCapturedStdout());
        EXPECT_EQ(!figures.empty(), c.shown) << c.count << " records";
        // Three levels: two calls finishing at level 1, four at level 2, eight at level 3.
        EXPECT_LE(figures.size(), 14u) << c.count << " records";
        for (int figure : figures) {
            EXPECT_GE(figure, c.base);
            EXPECT_LE(figure, c.base + c.span);
        }
    }
    // HeapSort shows no progress.
    describe_job('H', kLength, kKeyStart, kKeyLength, false);
    // The records are a temporary, which is fine because the constructor copies their bytes into
    // the load.
    Load load(shaped_records(Shape::kRandom, 5000, 3));
    testing::internal::CaptureStdout();
    sort_load(load.table.data(), load.count());
    EXPECT_TRUE(progress_figures(testing::internal::GetCapturedStdout()).empty());
}

// Keys that make the middle-entry QuickSort pick the smallest key of every range it splits,
// so that a sort recursing into both parts would go count levels deep: each split only moves
// the pivot to the front and leaves all the rest to one part.
std::vector<std::string> worst_case_records(int64_t count) {
    std::vector<int64_t> at(count);  // at[p] = which record sits at position p
    std::iota(at.begin(), at.end(), 0);
    std::vector<int64_t> rank(count);
    int64_t next = 0;
    // Plays the sort's splits forward, giving the next smallest rank to whichever record is in the
    // middle, then moving it to the front as the split would. For four records the ranks of
    // records 0 to 3 come out as 2, 0, 1, 3.
    for (int64_t low = 0, high = count - 1; low < high; ++low) {
        const int64_t middle = low + (high - low) / 2;
        rank[at[middle]] = next++;
        std::swap(at[low], at[middle]);
    }
    // The last record never becomes a pivot and gets the largest rank. The count must be at least
    // 1 for this place to exist.
    rank[at[count - 1]] = next;
    std::vector<std::string> records;
    for (int64_t i = 0; i < count; ++i) {
        std::string record(kLength, '.');
        // The added million keeps the keys at seven digits, so byte order equals number order:
        // 1000005 sorts before 1000040, whereas a bare 5 would sort after 40. The job that sorts
        // these records must use the same seven bytes from 0 as its key.
        std::string key = std::to_string(1000000 + rank[i]);
        record.replace(0, key.size(), key);
        records.push_back(record);
    }
    return records;
}

struct StackRun {
    Load* load;
};

// Has the signature pthread_create asks for. The load is reached through the argument, which must
// outlive the thread; the test ensures this by joining before its locals go.
void* sort_in_thread(void* argument) {
    Load* load = static_cast<StackRun*>(argument)->load;
    sort_load(load->table.data(), load->count());
    return nullptr;
}

TEST(RecordSort, QuickSortStackStaysSmallOnItsWorstCase) {
    // 6000 records: recursion into both parts would need 6000 frames, far beyond the 256 KiB
    // stack the sort runs on here; the bounded sort needs a few dozen.
    constexpr int64_t kCount = 6000;
    describe_job('Q', kLength, 0, 7, false);
    const auto records = worst_case_records(kCount);
    Load load(records);
    StackRun run{&load};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // Must be set before the thread is created, as the size is fixed at creation. A sort that
    // outgrew it would crash the test program rather than fail an expectation.
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    testing::internal::CaptureStdout();
    ASSERT_EQ(pthread_create(&thread, &attributes, sort_in_thread, &run), 0);
    // The load and the captured output may be read only after the join, when the sort has
    // finished.
    pthread_join(thread, nullptr);
    testing::internal::GetCapturedStdout();
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(ordering_fault(records, load.records(), 0, 7, false), "");
}

}  // namespace
