// Finding keys in lines and comparing lines on them.
#include "records/line_keys.h"

#include <cstring>
#include <string>

namespace {

// Cuts sort keys out of text lines and orders the lines by them. compare_lines finds each key in
// both lines through find_key, passes the two spans to compare_key_texts and stops at the first
// key that differs; whole lines may decide a tie. line_prefix takes the same route for the first
// key alone and packs it into a word, so its folding and direction must stay in step with
// compare_key_texts. Spans point into the caller's lines, and the only state kept between calls is
// per-thread scratch strings.
bool is_blank(const LineOrder& order, const char* at) {
    return order.locale.blank[static_cast<unsigned char>(*at)];
}

// The start of field `field` (from 0), or end when the line has fewer fields.
const char* field_start(const LineOrder& order, int64_t field, const char* p, const char* end) {
    // With a separator, every occurrence ends a field, so empty fields count: in "a::c" field 1 is
    // empty and field 2 starts at offset 3.
    if (order.separator >= 0) {
        const char separator = static_cast<char>(order.separator);
        for (; field > 0 && p < end; --field) {
            while (p < end && *p != separator) ++p;
            if (p < end) ++p;
        }
    } else {
        // Without a separator, a field is a run of blanks plus the nonblanks after it, so the
        // returned start is at the leading blanks: in "ab  cd" field 1 starts at offset 2, not 4.
        for (; field > 0 && p < end; --field) {
            while (p < end && is_blank(order, p)) ++p;
            while (p < end && !is_blank(order, p)) ++p;
        }
    }
    return p;
}

// The end of field `field` (from 0): its last byte's successor.
const char* field_end(const LineOrder& order, int64_t field, const char* p, const char* end) {
    if (order.separator >= 0) {
        const char separator = static_cast<char>(order.separator);
        p = field_start(order, field, p, end);
        while (p < end && *p != separator) ++p;
        return p;
    }
    // Passing field + 1 runs of blanks and nonblanks stops right after the wanted field's last
    // nonblank.
    for (int64_t skip = field + 1; skip > 0 && p < end; --skip) {
        while (p < end && is_blank(order, p)) ++p;
        while (p < end && !is_blank(order, p)) ++p;
    }
    return p;
}

const char* advance(const char* p, int64_t count, const char* end) {
    // Comparing count with the room left, rather than forming p + count first, keeps a huge
    // character offset from making a pointer beyond the line.
    return count >= end - p ? end : p + count;
}

// Tests the byte as it stands in the line, so callers must ask before folding it.
bool dropped(const LineKey& key, const LineLocale& locale, unsigned char c) {
    return (key.dictionary && locale.nondictionary[c]) ||
           (key.ignore_nonprinting && locale.nonprinting[c]);
}

// The key text as the modifiers leave it: dropped bytes left out, lower case folded.
void filtered(const LineKey& key, const LineLocale& locale, const char* text, size_t length,
              std::string& out) {
    out.clear();
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (dropped(key, locale, c)) continue;
        out.push_back(static_cast<char>(key.fold_case ? locale.fold[c] : c));
    }
}

// Byte order of two texts after the modifiers, without copying them.
int filtered_byte_order(const LineKey& key, const LineLocale& locale, const char* a,
                        size_t a_length, const char* b, size_t b_length) {
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    size_t i = 0;
    size_t j = 0;
    while (true) {
        while (i < a_length && dropped(key, locale, x[i])) ++i;
        while (j < b_length && dropped(key, locale, y[j])) ++j;
        // Both sides have already skipped their dropped bytes here, so a tail made only of dropped
        // bytes does not make a text longer: with '-' dropped, "ab-" equals "ab".
        if (i == a_length || j == b_length) break;
        unsigned char c = key.fold_case ? locale.fold[x[i]] : x[i];
        unsigned char d = key.fold_case ? locale.fold[y[j]] : y[j];
        if (c != d) return c < d ? -1 : 1;
        ++i;
        ++j;
    }
    // At most one text still has a kept byte, and that longer text goes after its own prefix.
    return i < a_length ? 1 : j < b_length ? -1 : 0;
}

// Expects texts with the modifiers already applied; only plain text order depends on the collate
// setting here.
int ordered(const LineOrder& order, const LineKey& key, const char* a, size_t a_length,
            const char* b, size_t b_length) {
    const LineLocale& locale = order.locale;
    switch (key.order) {
        case LineKeyOrder::kNumeric:
            return numeric_order(a, a_length, b, b_length, locale);
        case LineKeyOrder::kGeneralNumeric:
            return general_numeric_order(a, a_length, b, b_length);
        case LineKeyOrder::kHumanNumeric:
            return human_numeric_order(a, a_length, b, b_length, locale);
        case LineKeyOrder::kMonth:
            return month_order(a, a_length, b, b_length, locale);
        case LineKeyOrder::kVersion:
            return version_order(a, a_length, b, b_length);
        case LineKeyOrder::kRandom:
            return random_order(a, a_length, b, b_length, order.salt, locale);
        case LineKeyOrder::kText:
            break;
    }
    if (locale.collate) return collated_order(a, a_length, b, b_length);
    return byte_order(a, a_length, b, b_length);
}

}  // namespace

KeySpan find_key(const LineOrder& order, const LineKey& key, const char* line, size_t length,
                 bool* ends_first) {
    // The start offset is limited by the line's end, not the field's, so a key may begin in a
    // later field than start_field.
    const char* end = line + length;
    const char* start_field = field_start(order, key.start_field, line, end);
    const char* begin = start_field;
    if (key.skip_start_blanks)
        while (begin < end && is_blank(order, begin)) ++begin;
    begin = advance(begin, key.start_char, end);

    const char* limit = end;
    if (key.end_field != kLineEnd) {
        // An end field at or after the start field is counted on from the start field's start.
        const bool onward = key.end_field >= key.start_field;
        // Counting on gives the same field without rescanning the line: for start field 2 and end
        // field 4, field becomes 2, counted from where field 2 starts.
        const char* from = onward ? start_field : line;
        const int64_t field = onward ? key.end_field - key.start_field : key.end_field;
        if (key.end_char == 0) {
            limit = field_end(order, field, from, end);
        } else {
            // end_char is a count of bytes to include: with the end field starting at offset 4 and
            // end_char 3, limit is 7 and the key's last byte is at offset 6.
            limit = field_start(order, field, from, end);
            if (key.skip_end_blanks)
                while (limit < end && is_blank(order, limit)) ++limit;
            limit = advance(limit, key.end_char, end);
        }
    }
    // A key that ends before it begins becomes an empty span at begin, so callers can cast end -
    // begin to size_t without a negative value wrapping round.
    if (ends_first != nullptr) *ends_first = limit < begin;
    return {begin, limit < begin ? begin : limit};
}

int compare_key_texts(const LineOrder& order, const LineKey& key, const char* a, size_t a_length,
                      const char* b, size_t b_length) {
    int diff;
    if (!key.filters()) {
        diff = ordered(order, key, a, a_length, b, b_length);
    } else if (key.order == LineKeyOrder::kText && !order.locale.collate) {
        diff = filtered_byte_order(key, order.locale, a, a_length, b, b_length);
    } else {
        // Two buffers are needed because ordered reads both texts at once; being per thread, they
        // keep their capacity between calls without being shared by concurrent comparisons.
        thread_local std::string copies[2];
        filtered(key, order.locale, a, a_length, copies[0]);
        filtered(key, order.locale, b, b_length, copies[1]);
        diff = ordered(order, key, copies[0].data(), copies[0].size(), copies[1].data(),
                       copies[1].size());
    }
    return key.reverse ? -diff : diff;
}

// Dropped bytes rule out a text prefix, since the word is built from the raw bytes: with '-'
// dropped, "-b" sorts after "a", yet its first raw byte is lower.
bool has_line_prefix(const LineOrder& order) {
    if (order.keys.empty()) return true;
    const LineKey& key = order.keys.front();
    if (key.order == LineKeyOrder::kNumeric) return true;
    return key.order == LineKeyOrder::kText && !key.dictionary && !key.ignore_nonprinting;
}

uint64_t line_prefix(const LineOrder& order, const char* line, size_t length) {
    if (!has_line_prefix(order)) return kNoLinePrefix;
    const char* text = line;
    size_t text_length = length;
    bool fold = false;
    // Without keys the whole line is the key and the global reverse applies; with keys only the
    // first key's own flag counts, as in compare_key_texts.
    bool reverse = order.keys.empty() && order.reverse;
    if (!order.keys.empty()) {
        const LineKey& key = order.keys.front();
        KeySpan span = find_key(order, key, line, length);
        text = span.begin;
        text_length = static_cast<size_t>(span.end - span.begin);
        fold = key.fold_case;
        reverse = key.reverse;
    }
    uint64_t word = 0;
    if (!order.keys.empty() && order.keys.front().order == LineKeyOrder::kNumeric) {
        word = numeric_prefix(text, text_length, order.locale);
    } else if (order.locale.collate) {
        if (fold) {
            thread_local std::string folded;
            folded.resize(text_length);
            for (size_t i = 0; i < text_length; ++i)
                folded[i] = static_cast<char>(order.locale.fold[static_cast<unsigned char>(text[i])]);
            word = collation_prefix(folded.data(), folded.size());
        } else {
            word = collation_prefix(text, text_length);
        }
    } else {
        // The first byte lands in the top bits so that integer order is byte order; "ab" gives
        // 0x6162000000000000 when not folded. Longer texts can share a word, so equal words do not
        // prove equal keys.
        for (size_t i = 0; i < 8; ++i) {
            unsigned char c = i < text_length ? static_cast<unsigned char>(text[i]) : 0;
            word = (word << 8) | (fold ? order.locale.fold[c] : c);
        }
    }
    // Inversion has to come before the mask: the other way round, a reversed key would set the
    // kNoLinePrefix bits and pass for a line without a prefix.
    return (reverse ? ~word : word) & ~kNoLinePrefix;
}

int compare_lines(const LineOrder& order, const char* a, size_t a_length, const char* b,
                  size_t b_length) {
    for (const LineKey& key : order.keys) {
        KeySpan x = find_key(order, key, a, a_length);
        KeySpan y = find_key(order, key, b, b_length);
        int diff = compare_key_texts(order, key, x.begin, static_cast<size_t>(x.end - x.begin),
                                     y.begin, static_cast<size_t>(y.end - y.begin));
        // The key's own reverse is already in diff, so the global one must not be applied again.
        if (diff != 0) return diff;
    }
    // Turning off the last resort matters only when there are keys; without them the whole-line
    // comparison below is the only one.
    if (!order.keys.empty() && !order.last_resort) return 0;
    int diff;
    if (!order.locale.collate) {
        diff = byte_order(a, a_length, b, b_length);
    } else if (order.nul_after_line && (diff = strcoll(a, b)) != 0) {
        // The lines lie NUL-ended: their first pieces (up to a NUL inside, if any) collate in
        // place, and a difference there is the order of the whole lines.
        diff = diff < 0 ? -1 : 1;
    } else {
        // Also reached when strcoll returned 0, because it stops at the first NUL and cannot tell
        // apart lines that differ after it.
        diff = collated_order(a, a_length, b, b_length);
    }
    return order.reverse ? -diff : diff;
}
