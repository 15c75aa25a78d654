// The per-byte tables of a locale, read once before any comparison.
#include "records/line_locale.h"

#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <cstring>

namespace {

// A null name counts as C, so text then orders by byte values.
bool is_c_collation(const char* name) {
    return name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
}

// The tables from the classification functions of the locale in force on this thread.
LineLocale tables_in_force() {
    LineLocale tables;
    for (int c = 0; c < 256; ++c) {
        tables.blank[c] = std::isblank(c) != 0 || c == '\n';
        tables.nonprinting[c] = std::isprint(c) == 0;
        // Reads the blank entry set just above, so LF, counted as a blank there, survives the d
        // modifier.
        tables.nondictionary[c] = std::isalnum(c) == 0 && !tables.blank[c];
        tables.fold[c] = static_cast<unsigned char>(std::toupper(c));
    }
    const lconv* numbers = localeconv();
    if (numbers->decimal_point != nullptr && std::strlen(numbers->decimal_point) == 1)
        tables.decimal_point = numbers->decimal_point[0];
    // An empty or multibyte separator leaves -1, which equals no byte, so number scans skip none.
    if (numbers->thousands_sep != nullptr && std::strlen(numbers->thousands_sep) == 1)
        tables.thousands_sep = static_cast<unsigned char>(numbers->thousands_sep[0]);
    for (int month = 0; month < 12; ++month) {
        std::string name;
        for (const char* c = nl_langinfo(static_cast<nl_item>(ABMON_1 + month)); *c; ++c) {
            unsigned char byte = static_cast<unsigned char>(*c);
            // Uses the finished fold table, because month_of folds key bytes through it before
            // comparing them with these names.
            if (!tables.blank[byte]) name += static_cast<char>(tables.fold[byte]);
        }
        tables.months[month] = name;
    }
    return tables;
}

}  // namespace

LineLocale LineLocale::current() {
    LineLocale tables = tables_in_force();
    // A null argument only queries the name, and it gives the process-wide locale, not one set by
    // uselocale.
    tables.collate = !is_c_collation(setlocale(LC_COLLATE, nullptr));
    return tables;
}

LineLocale LineLocale::c_locale() {
    locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    // Switches the calling thread alone; other threads keep their locale.
    locale_t previous = uselocale(c);
    LineLocale tables = tables_in_force();
    // Must come before freelocale, since a locale still in use may not be freed.
    uselocale(previous);
    freelocale(c);
    tables.collate = false;
    return tables;
}
