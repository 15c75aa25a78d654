// What the process locale says about the bytes of text lines: blanks, printable and
// dictionary characters, upper case, the number punctuation, the month names and whether
// text collates by the C library's rules or by byte values.
//
// Every table is per byte, as the key modifiers work on bytes: in a UTF-8 locale a byte of a
// multibyte character is neither a blank, printable, alphanumeric nor a letter to fold.
#pragma once

#include <array>
#include <string>

struct LineLocale {
    bool collate = false;  // LC_COLLATE is not C or POSIX: text orders by strcoll
    std::array<bool, 256> blank{};          // isblank, and the LF (a blank when lines end at NUL)
    std::array<bool, 256> nonprinting{};    // !isprint: dropped by the i modifier
    std::array<bool, 256> nondictionary{};  // neither alphanumeric nor blank: dropped by d
    std::array<unsigned char, 256> fold{};  // toupper: the f modifier
    char decimal_point = '.';               // LC_NUMERIC's, when it is one byte
    int thousands_sep = -1;                 // LC_NUMERIC's when it is one byte, else -1
    std::array<std::string, 12> months;     // LC_TIME's abbreviated names, upper-cased

    // The tables of the locale the process runs in (after setlocale(LC_ALL, "")).
    static LineLocale current();
    // The tables of the C locale, whatever the process's locale.
    static LineLocale c_locale();
};
