// The --debug warnings and annotations, in the forms sort(1) prints them.
#include "programs/ordax/ordax_debug.h"

#include <cctype>
#include <clocale>
#include <cstring>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <string>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool skips_blanks(LineKeyOrder order) {
    return order == LineKeyOrder::kNumeric || order == LineKeyOrder::kGeneralNumeric ||
           order == LineKeyOrder::kHumanNumeric || order == LineKeyOrder::kMonth;
}

bool is_number_order(LineKeyOrder order) {
    return order == LineKeyOrder::kNumeric || order == LineKeyOrder::kGeneralNumeric ||
           order == LineKeyOrder::kHumanNumeric;
}

// The part of a key its order reads: a number, a month name, or the whole key. The orders
// that skip blanks first mark where the blanks end; for a key that ends before it begins they
// skip the blanks that follow it up to the line's end, as sort(1) shows them.
KeySpan used_part(const LineOrder& order, const LineKey& key, KeySpan span, bool ends_first,
                  const char* line_end) {
    if (!skips_blanks(key.order)) return span;
    const LineLocale& locale = order.locale;
    const char* p = span.begin;
    const char* end = span.end;
    if (ends_first) {
        while (p < line_end && locale.blank[static_cast<unsigned char>(*p)]) ++p;
        return {p, p};
    }
    while (p < end && locale.blank[static_cast<unsigned char>(*p)]) ++p;
    if (key.order == LineKeyOrder::kGeneralNumeric) {
        std::string text(p, end);
        char* stop;
        strtold(text.c_str(), &stop);
        return {p, p + (stop - text.c_str())};
    }
    const char* start = p;
    if (key.order == LineKeyOrder::kMonth) {
        for (const std::string& name : locale.months) {
            if (name.empty() || static_cast<size_t>(end - p) < name.size()) continue;
            size_t i = 0;
            while (i < name.size() &&
                   locale.fold[static_cast<unsigned char>(p[i])] ==
                       static_cast<unsigned char>(name[i]))
                ++i;
            if (i == name.size()) return {start, start + name.size()};
        }
        return {start, start};
    }
    if (p < end && *p == '-') ++p;
    int digits = 0;
    while (p < end) {
        if (is_digit(*p)) {
            ++digits;
            ++p;
        } else if (digits > 0 && static_cast<unsigned char>(*p) == locale.thousands_sep &&
                   p + 1 < end && is_digit(p[1])) {
            ++p;
        } else {
            break;
        }
    }
    if (p < end && *p == locale.decimal_point) {
        const char* q = p + 1;
        int fraction = 0;
        while (q < end && is_digit(*q)) {
            ++q;
            ++fraction;
        }
        if (digits + fraction > 0) {
            p = q;
            digits += fraction;
        }
    }
    if (digits == 0) return {start, start};
    if (key.order == LineKeyOrder::kHumanNumeric && p < end &&
        (*p == 'k' || (std::strchr("KMGTPEZY", *p) != nullptr && *p != 0)))
        ++p;
    return {start, p};
}

// Columns the bytes take on a terminal, as the annotations count them: a tab (shown as '>')
// one, a control character none, an invalid or unprintable byte one, a character cut short by
// the end one, any other character its width.
size_t columns(const char* text, size_t length, bool multibyte) {
    size_t width = 0;
    std::mbstate_t state{};
    size_t at = 0;
    while (at < length) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        if (c == '\t' || !multibyte) {
            width += c == '\t' || std::isprint(c) || !std::iscntrl(c) ? 1 : 0;
            ++at;
            continue;
        }
        wchar_t wide;
        size_t used = std::mbrtowc(&wide, text + at, length - at, &state);
        if (used == static_cast<size_t>(-2)) return width + 1;  // a character cut short
        if (used == static_cast<size_t>(-1)) {
            state = std::mbstate_t{};
            ++width;
            ++at;
            continue;
        }
        if (used == 0) used = 1;
        int w = wcwidth(wide);
        width += w >= 0 ? static_cast<size_t>(w) : std::iswcntrl(static_cast<wint_t>(wide)) ? 0 : 1;
        at += used;
    }
    return width;
}

void mark(const char* line, KeySpan part, bool multibyte, std::string& out) {
    out.append(columns(line, static_cast<size_t>(part.begin - line), multibyte), ' ');
    size_t width = columns(part.begin, static_cast<size_t>(part.end - part.begin), multibyte);
    if (width == 0) {
        out += "^ no match for key\n";
        return;
    }
    out.append(width, '_');
    out += '\n';
}

}  // namespace

std::vector<std::string> debug_warnings(const OrdaxOptions& options, const LineOrder& order,
                                        bool utf8_quotes) {
    std::vector<std::string> warnings;
    if (order.locale.collate) {
        const char* name = std::setlocale(LC_COLLATE, nullptr);
        warnings.push_back("text ordering performed using " +
                           quote_text(name ? name : "", utf8_quotes) + " sorting rules");
    } else {
        warnings.push_back("text ordering performed using simple byte comparison");
    }
    bool numbers = false;       // some key orders by n, g or h
    bool basic_spans = false;   // some n or h key spans several fields
    bool general_spans = false;  // some g key does
    for (size_t i = 0; i < options.keys.size(); ++i) {
        const LineKey& key = options.keys[i];
        const std::string number = std::to_string(i + 1);
        if (is_number_order(key.order)) numbers = true;
        if (options.whole_line_key) continue;
        if (!options.obsolete_notes[i].empty()) warnings.push_back(options.obsolete_notes[i]);
        if (key.end_field != kLineEnd && key.end_field < key.start_field) {
            warnings.push_back("key " + number + " has zero width and will be ignored");
            continue;
        }
        // Blanks count in a key's characters when it starts without b and its order does not
        // skip them or a character offset counts them, or when an end offset counts them;
        // not for an end within the first field, where blanks can only lead the line.
        const bool within_first_field = key.end_field == 0 && key.end_char > 0;
        const bool start_counts =
            !key.skip_start_blanks && (!skips_blanks(key.order) || key.start_char > 0);
        const bool end_counts = !key.skip_end_blanks && key.end_char > 0;
        if (options.separator < 0 && !within_first_field && (start_counts || end_counts))
            warnings.push_back("leading blanks are significant in key " + number +
                               "; consider also specifying 'b'");
        if (is_number_order(key.order) &&
            (key.end_field == kLineEnd || key.end_field > key.start_field)) {
            warnings.push_back("key " + number + " is numeric and spans multiple fields");
            (key.order == LineKeyOrder::kGeneralNumeric ? general_spans : basic_spans) = true;
        }
    }
    // A separator that a number spanning fields would read as part of itself.
    const int separator = options.separator;
    const std::string quoted_separator =
        separator >= 0 ? quote_text(std::string(1, static_cast<char>(separator)), utf8_quotes)
                       : std::string();
    const int point = static_cast<unsigned char>(order.locale.decimal_point);
    bool number_punctuation_told = false;
    if (separator >= 0 && (((basic_spans || general_spans) && separator == point) ||
                           (basic_spans && separator == order.locale.thousands_sep))) {
        warnings.push_back("field separator " + quoted_separator + " is treated as a " +
                           (separator == point ? "decimal point" : "group separator") +
                           " in numbers");
        number_punctuation_told = true;
    }
    if ((basic_spans || general_spans) && separator == '-')
        warnings.push_back("field separator " + quoted_separator +
                           " is treated as a minus sign in numbers");
    else if (general_spans && separator == '+')
        warnings.push_back("field separator " + quoted_separator +
                           " is treated as a plus sign in numbers");
    if (numbers && !number_punctuation_told)
        warnings.push_back(std::string(separator == point ? "" : "note ") + "numbers use " +
                           quote_text(std::string(1, order.locale.decimal_point), utf8_quotes) +
                           " as a decimal point in this locale");
    const std::string& ignored = options.ignored_letters;
    if (ignored.size() == 1) warnings.push_back("option '-" + ignored + "' is ignored");
    if (ignored.size() > 1) warnings.push_back("options '-" + ignored + "' are ignored");
    if (options.reverse_only_last_resort)
        warnings.push_back("option '-r' only applies to last-resort comparison");
    return warnings;
}

void annotate_line(const OrdaxOptions& options, const LineOrder& order, const char* line,
                   size_t length, std::string& out) {
    const bool multibyte = MB_CUR_MAX > 1;
    for (size_t i = 0; i < length; ++i) out += line[i] == '\t' ? '>' : line[i];
    out += '\n';
    for (const LineKey& key : order.keys) {
        bool ends_first = false;
        KeySpan span = find_key(order, key, line, length, &ends_first);
        mark(line, used_part(order, key, span, ends_first, line + length), multibyte, out);
    }
    if (order.keys.empty() || (!options.stable && !options.unique))
        mark(line, {line, line + length}, multibyte, out);
}
