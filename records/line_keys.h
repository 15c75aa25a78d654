// Keys of text lines as sort(1) knows them: fields split by blanks or by one separator byte,
// a key from a field and character to a field and character, each with its modifiers (b d f
// i r) and its order (text, n g h M V R), and the comparison of whole lines that ends a tie.
//
// A line is given as its bytes without the line end. Fields: with a separator, the bytes
// between separators (the separator belongs to neither side); without one, each field is a
// run of blanks followed by a run of non-blanks, so its leading blanks belong to it. A key
// begins start_char characters into field start_field (after its blanks with b) and ends
// end_char characters into field end_field (after that field's blanks with b on the end), or
// at the end of end_field when end_char is 0, or at the end of the line; character offsets run
// on past a field's end up to the line's end. A key that would end before it begins is empty.
//
// compare_lines walks the keys in order and returns the first difference; when every key is
// equal and the order keeps its last resort, the whole lines decide, compared as bytes (or
// collated), reversed under the global -r. With no key at all, the whole lines decide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "records/line_locale.h"
#include "records/line_orders.h"

enum class LineKeyOrder : uint8_t {
    kText,            // bytes, or the locale's collation
    kNumeric,         // n
    kGeneralNumeric,  // g
    kHumanNumeric,    // h
    kMonth,           // M
    kVersion,         // V
    kRandom,          // R
};

// The end_field of a key that runs to the end of the line.
constexpr int64_t kLineEnd = -1;

struct LineKey {
    int64_t start_field = 0;         // field the key begins in, from 0
    int64_t start_char = 0;          // characters into that field, from 0
    int64_t end_field = kLineEnd;    // field the key ends in, from 0, or kLineEnd
    int64_t end_char = 0;            // characters of end_field within the key; 0: all of it
    bool skip_start_blanks = false;  // b on the start: offsets count from the first non-blank
    bool skip_end_blanks = false;    // b on the end
    LineKeyOrder order = LineKeyOrder::kText;
    bool fold_case = false;           // f: lower case compares as upper case
    bool dictionary = false;          // d: only alphanumerics and blanks take part
    bool ignore_nonprinting = false;  // i: only printable bytes take part
    bool reverse = false;             // r

    bool filters() const { return fold_case || dictionary || ignore_nonprinting; }
};

// How lines are ordered: the keys and everything they share.
struct LineOrder {
    std::vector<LineKey> keys;     // in the order given; none: whole lines
    int separator = -1;            // the byte that separates fields, or -1 for blank runs
    bool last_resort = true;       // whole lines decide ties (off with -s or -u)
    bool reverse = false;          // the global -r: reverses the last resort
    LineLocale locale;             // blanks, case, numbers, months, collation
    RandomSalt salt;               // the hash of R keys
    bool nul_after_line = false;   // every line given is followed by a NUL in memory (the
                                   // engine's records are): whole lines collate in place
};

// The bytes of a key within a line.
struct KeySpan {
    const char* begin;
    const char* end;
};

// ends_first, when given, is set when the key would end before it begins (and so is empty).
KeySpan find_key(const LineOrder& order, const LineKey& key, const char* line, size_t length,
                 bool* ends_first = nullptr);

// Order of two key texts under one key's order and modifiers (r included).
int compare_key_texts(const LineOrder& order, const LineKey& key, const char* a, size_t a_length,
                      const char* b, size_t b_length);

// Key prefixes: a word per line whose top 63 bits order lines as compare_lines does wherever
// the words of two lines differ (the lower goes ahead); equal words decide nothing. A line
// order has them when its first key (or the whole line, without keys) is a text key without d
// or i: its first eight bytes, folded under f, or the first eight bytes of their strxfrm form
// under a collating locale; or an n key: its number's sign, size and first digits. Inverted
// under the key's r (or the global -r without keys).
constexpr uint64_t kNoLinePrefix = 1;
bool has_line_prefix(const LineOrder& order);
uint64_t line_prefix(const LineOrder& order, const char* line, size_t length);

// -1: a goes ahead of b; 0: equal (so that -u keeps only the first); +1: b goes ahead.
int compare_lines(const LineOrder& order, const char* a, size_t a_length, const char* b,
                  size_t b_length);
