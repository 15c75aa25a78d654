// Keys at byte positions of a record, of the field types the comparators know: text, folded
// text, bytes, little-endian integers and IEEE numbers, numeric text, packed decimal, logical,
// dBase numbers, and sort(1)'s orders applied to the bytes of a position.
//
// A key reads length bytes from start (its type's width for the binary types); the bytes it
// reads past the record's end read as NUL, whatever follows the record in memory. Each type
// compares as its comparator in records/field_comparators.h does, with one exception: a NaN of
// f32 and f64 has a place of its own, above every number (below them reversed), all NaNs equal,
// where the comparator answers +1 both ways and so leaves no consistent order to keep.
#pragma once

#include <cstdint>
#include <string>

#include "records/line_keys.h"

enum class TypedKeyType : uint8_t {
    kText,         // C: bytes up to the first NUL of the first key
    kFold,         // U: as kText with A-Z read as a-z
    kBytes,        // B: bytes, NULs as data
    kInt16,        // 2 bytes, signed, little-endian
    kInt32,        // 4 bytes, signed, little-endian
    kFloat32,      // IEEE single, little-endian
    kFloat64,      // IEEE double, little-endian
    kDecimal,      // typed N: numeric text
    kPacked,       // packed decimal, 1-16 bytes, sign nibble last
    kLogical,      // T: one byte, YyTt1 true
    kDbaseNumber,  // a dBase N or F field: by value, a blank field first
    kSortText,     // the bytes as a sort(1) key text, under the order and modifiers of `text`
};

struct TypedKey {
    TypedKeyType type = TypedKeyType::kText;
    int64_t start = 0;     // byte offset, from 0
    int64_t length = 1;    // bytes
    bool reverse = false;  // descending (kSortText: its own r is in `text`)
    LineKey text;          // kSortText: how the bytes compare (positions not used)
};

// The bytes a key of type reads whatever its length says: 2, 4, 8 or 1 for the binary types
// and logical, 0 for the types of any length.
int typed_key_width(TypedKeyType type);

// Null when length fits type; otherwise why not ("an i32 key is 4 bytes long"). Lengths from 1:
// the binary types and logical take exactly their width, packed 1-16 bytes.
const char* typed_key_length_problem(TypedKeyType type, int64_t length);

// Bytes from a record's start that the key reads.
inline int64_t typed_key_extent(const TypedKey& key) {
    const int width = typed_key_width(key.type);
    return key.start + (width > 0 ? width : key.length);
}

// -1: a goes ahead of b; 0: equal on this key; +1: b goes ahead (compare_lines' signs), r
// included. order gives the locale and salt of a kSortText key.
int compare_typed_key(const LineOrder& order, const TypedKey& key, const char* a, int64_t a_length,
                      const char* b, int64_t b_length);

// The value order of two IEEE doubles with a place for NaN: -1, 0, +1, NaN above every number,
// -0 equal to +0.
int float_total_order(double x, double y);
