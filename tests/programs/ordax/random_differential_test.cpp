// ordax against GNU sort on random command lines and random inputs: any difference in
// standard output, standard error (with --debug) or exit status, a crash or a hang is a
// finding. Each case is made from its seed alone, so a failure names a case to make again.
//
// Every fifth case runs once more on its input repeated to some tens of kilobytes with -S 1K,
// so that the sort goes through work files and merge passes (from a file or a pipe in turn).
//
// The suite runs a few hundred cases from a fixed first seed; ORDAX_RANDOM_SEED and
// ORDAX_RANDOM_CASES set other ones for a longer hunt (fuzz/ordax_vs_sort runs one). Options
// are drawn from sort(1)'s grammar: keys with field and character positions, every letter,
// separators, the global options, and now and then a malformed word; inputs from pieces of
// text, numbers of every shape, blanks, tabs, CR and NUL bytes and broken UTF-8. -R (whose
// hash is ordax's own) and NaNs under -g (whose ties sort(1) breaks on unstable bytes) are
// left out.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using test_support::ProgramResult;
using test_support::TempDir;

constexpr const char* kPeer = "/usr/bin/sort";

// The repeated inputs of the cases run again through work files hold at least this many bytes.
constexpr size_t kLargeBytes = 40 * 1024;

class Random {
  public:
    explicit Random(uint64_t seed) : state_(seed * 0x9e3779b97f4a7c15ull + 0x632be59bd9b4e019ull) {}
    uint64_t next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545f4914f6cdd1dull;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }
    template <typename T>
    const T& pick(const std::vector<T>& items) { return items[static_cast<size_t>(below(static_cast<int>(items.size())))]; }

  private:
    uint64_t state_;
};

const std::vector<std::string> kPieces = {
    "a", "B", "c", "Zz", "jan", "FEB", "Dec", "1", "-2", "3.5", "0", "007", "1,234", "1e3",
    "0x1F", "inf", "-inf", "2K", "1M", "1.5G", "~", ".", "..", "a1.2", "a1.10", "x.tar.gz",
    " ", "  ", "\t", ":", ",", "-", "_", "\r", std::string(1, '\0'), "\xc3\xa9", "\xc3",
    "\xff", "\xe2\x82\xac", "\x01", "+5", ".5", "-.5", "5.", "1,5", "1k"};

std::string random_input(Random& r) {
    std::string text;
    int lines = r.below(40);
    for (int i = 0; i < lines; ++i) {
        int pieces = r.below(7);
        for (int p = 0; p < pieces; ++p) text += r.pick(kPieces);
        text += r.chance(3) ? "" : "\n";
    }
    return text;
}

std::string random_count(Random& r, bool zero_ok) {
    int value = r.below(zero_ok ? 5 : 4) + (zero_ok ? 0 : 1);
    return std::to_string(value);
}

std::string random_letters(Random& r) {
    // One order at most, so that most keys are taken; now and then two, to meet the refusal.
    static const std::vector<std::string> kOrders = {"", "", "", "n", "g", "h", "M", "V", "d", "i"};
    std::string letters = r.pick(kOrders);
    if (r.chance(3)) letters += r.pick(kOrders);
    for (char c : std::string("bfr"))
        if (r.chance(20)) letters += c;
    return letters;
}

std::vector<std::string> random_options(Random& r) {
    std::vector<std::string> words;
    int keys = r.below(4);
    for (int k = 0; k < keys; ++k) {
        std::string key = random_count(r, r.chance(2));
        if (r.chance(30)) key += "." + random_count(r, r.chance(3));
        key += random_letters(r);
        if (r.chance(70)) {
            key += "," + random_count(r, r.chance(2));
            if (r.chance(30)) key += "." + random_count(r, true);
            key += random_letters(r);
        }
        if (r.chance(2)) key += "x";
        if (r.chance(50)) {
            words.push_back("-k");
            words.push_back(key);
        } else {
            words.push_back("-k" + key);
        }
    }
    static const std::vector<std::string> kGlobals = {"-b", "-d", "-f", "-i", "-n", "-g", "-h",
                                                      "-M", "-V", "-r", "-s", "-u", "-z"};
    int globals = r.below(4);
    for (int g = 0; g < globals; ++g) words.push_back(r.pick(kGlobals));
    if (r.chance(30)) {
        static const std::vector<std::string> kSeparators = {":", ",", " ", "\t", "a", ".", "-", "\\0"};
        words.push_back("-t");
        words.push_back(r.pick(kSeparators));
    }
    if (r.chance(10)) words.push_back("--debug");
    if (r.chance(8)) words.push_back(r.chance(50) ? "-c" : "-C");
    if (r.chance(5)) words.push_back("+" + random_count(r, true));
    for (size_t i = words.size(); i > 1; --i) {  // options in any order
        size_t j = static_cast<size_t>(r.below(static_cast<int>(i)));
        if (words[i - 1].rfind("-k", 0) == 0 || words[j].rfind("-k", 0) == 0 ||
            words[i - 1] == "-t" || words[j] == "-t")
            continue;  // keep each option next to its argument
        std::swap(words[i - 1], words[j]);
    }
    return words;
}

bool locale_installed(const char* name) {
    locale_t found = newlocale(LC_ALL_MASK, name, nullptr);
    if (found == nullptr) return false;
    freelocale(found);
    return true;
}

std::string as_ordax(std::string text) {
    const std::string from = kPeer;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
        text.replace(at, from.size(), "ordax");
    return text;
}

uint64_t environment_number(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

// Runs both programs on one case; false (with the case reported) when they differ.
bool compare_case(const TempDir& dir, const std::string& ordax, uint64_t seed,
                  const std::string& locale, const std::vector<std::string>& options,
                  const std::string& input, bool pipe) {
    test_support::write_file(dir.file("in"), input);
    std::vector<std::string> peer_argv = {kPeer};
    std::vector<std::string> ordax_argv = {ordax};
    peer_argv.insert(peer_argv.end(), options.begin(), options.end());
    ordax_argv.insert(ordax_argv.end(), options.begin(), options.end());
    if (!pipe) {
        peer_argv.push_back("in");
        ordax_argv.push_back("in");
    }
    const std::vector<std::string> environment = {"LC_ALL=" + locale};
    ProgramResult expected = test_support::run_program(peer_argv, pipe ? input : "",
                                                       dir.path(), environment, 20);
    ProgramResult actual = test_support::run_program(ordax_argv, pipe ? input : "",
                                                     dir.path(), environment, 20);
    std::string words;
    for (const std::string& word : options) words += testing::PrintToString(word) + " ";
    const bool same = actual.exit_code == expected.exit_code && actual.out == expected.out &&
                      actual.err == as_ordax(expected.err);
    EXPECT_TRUE(same) << "seed " << seed << " in " << locale << (pipe ? " from a pipe" : "")
                      << ": " << words << "\ninput " << testing::PrintToString(input)
                      << "\nstatus " << actual.exit_code << " vs " << expected.exit_code
                      << "\nerr " << testing::PrintToString(actual.err) << " vs "
                      << testing::PrintToString(as_ordax(expected.err)) << "\nout "
                      << testing::PrintToString(actual.out) << " vs "
                      << testing::PrintToString(expected.out);
    return same;
}

TEST(RandomDifferential, SameOutputAsGnuSortOnRandomCommandLines) {
    const uint64_t first_seed = environment_number("ORDAX_RANDOM_SEED", 1);
    const uint64_t cases = environment_number("ORDAX_RANDOM_CASES", 400);
    const bool utf8 = locale_installed("en_US.UTF-8");
    const std::string ordax = test_support::binary_path("ordax");
    TempDir dir;
    int failures = 0;
    for (uint64_t seed = first_seed; seed < first_seed + cases && failures < 5; ++seed) {
        Random r(seed);
        const std::string input = random_input(r);
        std::vector<std::string> options = random_options(r);
        const std::string locale = utf8 && r.chance(50) ? "en_US.UTF-8" : "C";
        const bool pipe = r.chance(30);
        if (!compare_case(dir, ordax, seed, locale, options, input, pipe)) ++failures;
        if (seed % 5 == 0 && !input.empty()) {
            std::string unit = input;
            if (unit.back() != '\n') unit.push_back('\n');
            std::string large;
            while (large.size() < kLargeBytes) large += unit;
            options.push_back("-S");
            options.push_back("1K");
            if (!compare_case(dir, ordax, seed, locale, options, large, seed % 10 == 0))
                ++failures;
        }
    }
}

}  // namespace
