// A plain model of the filter's line order, and helpers to check a sorted output against it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace filter_test {

// One key as the command line gives it, start counted from 0.
struct ModelKey {
    int64_t start;  // byte offset of the field
    int64_t length;  // bytes of the field
    int order;       // -1 ascending, +1 descending, 0 takes no part
};

// +1 when a goes ahead of b, -1 when b goes ahead, 0 when no key decides. A field stops at its
// first NUL; bytes past the end of a line count as NUL.
inline int model_compare(const std::string& a, const std::string& b,
                         const std::vector<ModelKey>& keys) {
    for (const ModelKey& key : keys) {
        if (key.order == 0) continue;
        for (int64_t p = key.start; p < key.start + key.length; ++p) {
            unsigned char ca = p < static_cast<int64_t>(a.size()) ? a[p] : 0;
            unsigned char cb = p < static_cast<int64_t>(b.size()) ? b[p] : 0;
            if (ca != cb) return (ca < cb ? -1 : 1) == key.order ? 1 : -1;
            if (ca == 0) break;
        }
    }
    return 0;
}

// The lines of an output in which every line ends with CR LF; a missing last CR LF is left as
// a last line so that a check against the input fails.
inline std::vector<std::string> output_lines(const std::string& out) {
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < out.size()) {
        size_t end = out.find("\r\n", from);
        if (end == std::string::npos) {
            lines.push_back(out.substr(from) + "<no line end>");
            break;
        }
        lines.push_back(out.substr(from, end - from));
        from = end + 2;
    }
    return lines;
}

// True when no line of lines goes ahead of the line before it.
inline bool in_model_order(const std::vector<std::string>& lines, const std::vector<ModelKey>& keys) {
    for (size_t i = 1; i < lines.size(); ++i)
        if (model_compare(lines[i], lines[i - 1], keys) > 0) return false;
    return true;
}

// True when a and b hold the same lines, in any order.
inline bool same_lines(std::vector<std::string> a, std::vector<std::string> b) {
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

// Random lines of printable bytes, of lengths from 0 to max_length, drawn from the first
// alphabet_size printable characters (a small alphabet gives many equal keys).
inline std::vector<std::string> random_lines(std::mt19937& random, int count, int max_length,
                                             int alphabet_size) {
    std::uniform_int_distribution<int> length(0, max_length);
    std::uniform_int_distribution<int> byte(0, alphabet_size - 1);
    std::vector<std::string> lines(count);
    for (std::string& line : lines) {
        line.resize(length(random));
        for (char& c : line) c = static_cast<char>('!' + byte(random));
    }
    return lines;
}

// The lines joined with CR LF after each.
inline std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

}  // namespace filter_test
