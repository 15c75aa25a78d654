// Record comparison speed of the common keys against a hand-written byte compare of the same
// fields: one character key on fixed and on variable records, a numeric text key, and a
// character key of delimited records.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <memory>

#include "console/console_reporter.h"
#include "records/key_compare.h"

namespace {

constexpr int kRecords = 4096;  // records in a set: fits the caches, as a sorted run's working set
constexpr int kPairs = 8192;    // pairs compared per benchmark iteration

// A record as the record table gives it: its place and its length.
struct Record {
    const char* text;
    int64_t length;
};

// Records in one store with the slack every store keeps, and the pairs to compare.
struct RecordSet {
    std::vector<char> store;
    std::vector<Record> records;
    std::vector<std::pair<Record, Record>> pairs;
};

void pick_pairs(RecordSet& set) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(0, kRecords - 1);
    for (int i = 0; i < kPairs; ++i)
        set.pairs.emplace_back(set.records[pick(random)], set.records[pick(random)]);
}

// Lines stored as the reader leaves them: text, then two NULs.
RecordSet make_lines(const std::vector<std::string>& lines) {
    RecordSet set;
    size_t total = 0;
    for (const std::string& line : lines) total += line.size() + 2;
    set.store.assign(total + kRecordSlack, '\0');
    size_t at = 0;
    for (const std::string& line : lines) {
        std::memcpy(set.store.data() + at, line.data(), line.size());
        set.records.push_back({set.store.data() + at, static_cast<int64_t>(line.size())});
        at += line.size() + 2;
    }
    pick_pairs(set);
    return set;
}

// Names that share prefixes, as real keys do, so a compare reads several bytes.
std::string key_text(std::mt19937& random, int length) {
    static const char* kPrefixes[] = {"SMITH", "SMITHSON", "JOHNSON", "JONES", "JONESTOWN"};
    std::string text = kPrefixes[random() % 5];
    while (static_cast<int>(text.size()) < length) text += static_cast<char>('A' + random() % 26);
    return text.substr(0, static_cast<size_t>(length));
}

// The order of the job being measured, bound from one key.
std::unique_ptr<KeyFieldOrder> job_order;

void use_keys(int16_t record_length, char type, int16_t start, uint8_t length) {
    const KeyField keys[kKeyEntries] = {KeyField{0, start, -1, length, type, {0, 0}}};
    job_order = std::make_unique<KeyFieldOrder>(keys, 2, record_length, console_reporter());
}

// The job's comparison, called through the order as the sort and the merge call it.
int compare_records(const char* first, int64_t first_length, const char* second,
                    int64_t second_length) {
    return job_order->compare(first, first_length, second, second_length);
}

RecordSet fixed_set() {
    std::mt19937 random(1);
    std::vector<std::string> lines;
    for (int i = 0; i < kRecords; ++i) lines.push_back("0042" + key_text(random, 24) + std::string(36, 'x'));
    return make_lines(lines);
}

RecordSet variable_set() {
    std::mt19937 random(2);
    std::vector<std::string> lines;
    for (int i = 0; i < kRecords; ++i) lines.push_back(key_text(random, 8 + static_cast<int>(random() % 40)));
    return make_lines(lines);
}

RecordSet numeric_set() {
    std::mt19937 random(3);
    std::vector<std::string> lines;
    char field[32];
    for (int i = 0; i < kRecords; ++i) {
        std::snprintf(field, sizeof field, "%10u.%02u", static_cast<unsigned>(random() % 5000000),
                      static_cast<unsigned>(random() % 100));
        lines.push_back(std::string(field) + "rest of the record");
    }
    return make_lines(lines);
}

RecordSet delimited_set() {
    std::mt19937 random(4);
    std::vector<std::string> lines;
    for (int i = 0; i < kRecords; ++i)
        lines.push_back(std::to_string(random() % 100000) + "," + key_text(random, 6 + static_cast<int>(random() % 10)) +
                        ",Springfield," + std::to_string(random() % 1000));
    return make_lines(lines);
}

using Compare = int (*)(const char*, int64_t, const char*, int64_t);

void run_pairs(benchmark::State& state, const RecordSet& set, Compare compare) {
    for (auto _ : state) {
        int sum = 0;
        for (const auto& [a, b] : set.pairs) sum += compare(a.text, a.length, b.text, b.length);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

// The baselines are routines of the same shape as compare_records, called the same way, so
// that the figures compare the work of a comparison and not the cost of a call.
int sign(int r) {
    return r < 0 ? 1 : (r > 0 ? -1 : 0);  // ascending: the lower record goes ahead
}

// A byte loop over a field that may end early with a NUL, as a C programmer writes it.
int hand_text(const char* a, const char* b, int length) {
    for (int i = 0; i < length; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
    return 0;
}

// Field 1 of a comma-separated line.
const char* second_field(const char* line, int* length) {
    const char* begin = std::strchr(line, ',') + 1;
    const char* end = std::strchr(begin, ',');
    *length = static_cast<int>(end - begin);
    return begin;
}

void BM_FixedCharKey(benchmark::State& state) {
    RecordSet set = fixed_set();
    use_keys(64, 'C', 4, 24);
    run_pairs(state, set, compare_records);
}
[[gnu::noinline]] int memcmp_fixed(const char* a, int64_t, const char* b, int64_t) {
    return sign(std::memcmp(a + 4, b + 4, 24));
}
void BM_FixedCharKey_Memcmp(benchmark::State& state) {
    RecordSet set = fixed_set();
    run_pairs(state, set, memcmp_fixed);
}

void BM_VariableCharKey(benchmark::State& state) {
    RecordSet set = variable_set();
    use_keys(0, 'C', 0, 30);
    run_pairs(state, set, compare_records);
}
[[gnu::noinline]] int hand_variable(const char* a, int64_t, const char* b, int64_t) {
    return sign(hand_text(a, b, 30));
}
void BM_VariableCharKey_HandLoop(benchmark::State& state) {
    RecordSet set = variable_set();
    run_pairs(state, set, hand_variable);
}
[[gnu::noinline]] int strncmp_variable(const char* a, int64_t, const char* b, int64_t) {
    return sign(std::strncmp(a, b, 30));
}
void BM_VariableCharKey_Strncmp(benchmark::State& state) {
    RecordSet set = variable_set();
    run_pairs(state, set, strncmp_variable);
}

void BM_NumericKey(benchmark::State& state) {
    RecordSet set = numeric_set();
    use_keys(0, '9', 0, 13);
    run_pairs(state, set, compare_records);
}
[[gnu::noinline]] int memcmp_numeric(const char* a, int64_t, const char* b, int64_t) {
    return sign(std::memcmp(a, b, 13));
}
void BM_NumericKey_Memcmp(benchmark::State& state) {
    RecordSet set = numeric_set();
    run_pairs(state, set, memcmp_numeric);
}
[[gnu::noinline]] int strtod_numeric(const char* a, int64_t, const char* b, int64_t) {
    char x[14];
    char y[14];
    std::memcpy(x, a, 13);
    std::memcpy(y, b, 13);
    x[13] = y[13] = '\0';
    double d = std::strtod(x, nullptr) - std::strtod(y, nullptr);
    return d < 0 ? 1 : (d > 0 ? -1 : 0);
}
void BM_NumericKey_Strtod(benchmark::State& state) {
    RecordSet set = numeric_set();
    run_pairs(state, set, strtod_numeric);
}

void BM_DelimitedCharKey(benchmark::State& state) {
    RecordSet set = delimited_set();
    use_keys(-1, 'C', 1, 255);
    run_pairs(state, set, compare_records);
}
[[gnu::noinline]] int hand_delimited(const char* a, int64_t, const char* b, int64_t) {
    int la;
    int lb;
    const char* fa = second_field(a, &la);
    const char* fb = second_field(b, &lb);
    int r = std::memcmp(fa, fb, static_cast<size_t>(la < lb ? la : lb));
    return sign(r != 0 ? r : la - lb);
}
void BM_DelimitedCharKey_HandLocate(benchmark::State& state) {
    RecordSet set = delimited_set();
    run_pairs(state, set, hand_delimited);
}

}  // namespace

BENCHMARK(BM_FixedCharKey);
BENCHMARK(BM_FixedCharKey_Memcmp);
BENCHMARK(BM_VariableCharKey);
BENCHMARK(BM_VariableCharKey_HandLoop);
BENCHMARK(BM_VariableCharKey_Strncmp);
BENCHMARK(BM_NumericKey);
BENCHMARK(BM_NumericKey_Memcmp);
BENCHMARK(BM_NumericKey_Strtod);
BENCHMARK(BM_DelimitedCharKey);
BENCHMARK(BM_DelimitedCharKey_HandLocate);

BENCHMARK_MAIN();
