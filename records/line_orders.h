// The orders a key of a text line may take, each comparing two key texts given as byte
// ranges: -1 when the first goes ahead, 0 when they are equal, +1 when the second goes ahead.
//
// Numbers are compared as written, never converted, except by general_numeric_order, which
// reads them as long double as strtold does (the one order that may lose digits). Every
// function reads only the bytes of its two ranges.
#pragma once

#include <cstddef>
#include <cstdint>

#include "records/line_locale.h"

// Bytes, then length: a key that is the start of the other goes ahead.
int byte_order(const char* a, size_t a_length, const char* b, size_t b_length);

// The locale's collation (strcoll) of two texts that may hold NUL bytes: they are compared
// piece by piece between NULs; a text whose pieces run out first goes ahead.
int collated_order(const char* a, size_t a_length, const char* b, size_t b_length);

// The first eight bytes of the strxfrm form of text (up to its first NUL), zero-padded, as a
// big-endian word: where the words of two texts differ, the lower one collates first.
uint64_t collation_prefix(const char* text, size_t length);

// Optional blanks, an optional '-', digits with thousands separators among them, optionally
// the decimal point and more digits; anything else ends the number, and no number reads as
// zero. Exact: "0.10" equals ".1", "-0" equals "0".
int numeric_order(const char* a, size_t a_length, const char* b, size_t b_length,
                  const LineLocale& locale);

// A word that orders numbers as numeric_order does wherever the words of two texts differ
// (lower first): the sign, the count of integer digits, then the first 13 digits.
uint64_t numeric_prefix(const char* text, size_t length, const LineLocale& locale);

// As numeric_order, with an SI suffix right after the number (k or K, M, G, T, P, E, Z, Y):
// first the sign, then the suffix, then the value.
int human_numeric_order(const char* a, size_t a_length, const char* b, size_t b_length,
                        const LineLocale& locale);

// strtold of each text; texts that hold no number go first, then NaNs (in the order of their
// bytes), then minus infinity, the numbers, plus infinity.
int general_numeric_order(const char* a, size_t a_length, const char* b, size_t b_length);

// Optional blanks, then a month abbreviation of the locale in any case: unknown first, then
// January to December.
int month_order(const char* a, size_t a_length, const char* b, size_t b_length,
                const LineLocale& locale);

// Version order: digit runs compared by value, the other runs byte by byte with letters ahead
// of other bytes and '~' ahead of everything, even the end; file-name suffixes set aside
// first; the empty text, ".", ".." and texts that begin with '.' ahead of the rest.
int version_order(const char* a, size_t a_length, const char* b, size_t b_length);

// A salted hash of each text (of its collation form when locale.collate), then the texts
// themselves, so that equal keys stay together and different keys never compare equal.
struct RandomSalt {
    uint64_t words[2] = {0, 0};
};
int random_order(const char* a, size_t a_length, const char* b, size_t b_length,
                 const RandomSalt& salt, const LineLocale& locale);
