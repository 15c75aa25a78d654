// The field-type comparators: one routine per key type code.
#pragma once

// Compares the key field of two records: -1 when the first value is lower, 0 when equal, +1
// when higher. length is the compare length in bytes; fixed-width types ignore it. A
// comparator neither keeps state nor changes the fields.
using FieldComparator = int (*)(const char* first, const char* second, int length);

int compare_text(const char* first, const char* second, int length);         // C
int compare_text_nocase(const char* first, const char* second, int length);  // U
int compare_binary(const char* first, const char* second, int length);       // B
int compare_double(const char* first, const char* second, int length);       // D
int compare_float(const char* first, const char* second, int length);        // F
int compare_int16(const char* first, const char* second, int length);        // H (typed I)
int compare_int32(const char* first, const char* second, int length);        // L
int compare_numeric_text(const char* first, const char* second, int length); // 9 (typed N)
int compare_packed(const char* first, const char* second, int length);       // P
int compare_logical(const char* first, const char* second, int length);      // T
// N: a dBase numeric or float field, its text read as a number; an empty field (blanks only)
// goes ahead of every number, and equal values keep the order of their text.
int compare_dbase_numeric(const char* first, const char* second, int length);

// The value the numeric comparisons give a NUL-ended text when it is not a plain decimal, the
// way strtod reads a decimal: white space, a sign, digits with a decimal point, an exponent.
// Hexadecimal forms, INF and NAN are not numbers here and read as 0.
long double numeric_text_value(const char* text);

// A dBase numeric field without a value: blanks, or the NUL bytes some writers leave instead.
bool is_empty_number(const char* field, int length);

// User field types X, Y, Z. The defaults are weak and return 0; a user's source file that
// defines one of these (built in with -DORDAX_USER_EXITS=file) replaces it at link time.
extern "C" int user_type_x(const char* first, const char* second, int length);
extern "C" int user_type_y(const char* first, const char* second, int length);
extern "C" int user_type_z(const char* first, const char* second, int length);
