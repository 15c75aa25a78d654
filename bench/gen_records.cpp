// Writes random benchmark data: CR LF lines of random printable text averaging 100 bytes, the
// same lines with heavy ties (their first 10 bytes one of KEYS keys, 100 unless given), or fixed
// 100-byte records (99 printable bytes and a line feed, so line tools read them too).
// Usage: gen_records lines|ties|fixed BYTES SEED [KEYS] > file
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

uint64_t state;

// xorshift64*: fast and plenty random for keys.
inline uint64_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1Dull;
}

// One printable byte, space to tilde; neither CR, LF nor 0x01 (the benchmark's -t byte).
inline char printable(uint64_t bits) {
    return static_cast<char>(' ' + (bits % 95));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5 || (std::strcmp(argv[1], "lines") != 0 && std::strcmp(argv[1], "ties") != 0 &&
                      std::strcmp(argv[1], "fixed") != 0)) {
        std::fprintf(stderr, "usage: gen_records lines|ties|fixed BYTES SEED [KEYS]\n");
        return 2;
    }
    const bool ties = std::strcmp(argv[1], "ties") == 0;
    const bool lines = ties || std::strcmp(argv[1], "lines") == 0;
    const int64_t total = std::strtoll(argv[2], nullptr, 10);
    state = std::strtoull(argv[3], nullptr, 10) * 0x9E3779B97F4A7C15ull + 1;
    const int64_t tie_keys = argc == 5 ? std::strtoll(argv[4], nullptr, 10) : 100;
    if (tie_keys < 1) {
        std::fprintf(stderr, "gen_records: KEYS must be at least 1\n");
        return 2;
    }
    constexpr int kKeyBytes = 10;
    std::vector<char> keys(static_cast<size_t>(tie_keys * kKeyBytes));
    for (char& c : keys) c = printable(next() >> 20);
    std::vector<char> block;
    block.reserve(1 << 22);
    int64_t written = 0;
    while (written < total) {
        // Lines of 60 to 138 characters plus CR LF (100 bytes on average); fixed records of 100.
        const int text = lines ? 60 + static_cast<int>(next() % 79) : 99;
        int i = 0;
        if (ties) {
            const char* key = keys.data() + next() % tie_keys * kKeyBytes;
            block.insert(block.end(), key, key + kKeyBytes);
            i = kKeyBytes;
        }
        for (; i < text; ++i) block.push_back(printable(next() >> 20));
        if (lines) block.push_back('\r');
        block.push_back('\n');
        written += lines ? text + 2 : 100;
        if (block.size() >= (1u << 22) - 200) {
            std::fwrite(block.data(), 1, block.size(), stdout);
            block.clear();
        }
    }
    std::fwrite(block.data(), 1, block.size(), stdout);
    return 0;
}
