// Reading sort(1)'s command line into OrdaxOptions.
//
// Options are read as getopt_long reads them: clusters of short options, an option's argument
// attached or in the next word, long options by any unambiguous prefix, "--" ending the
// options, and operands anywhere among the options unless POSIXLY_CORRECT is set (then the
// first operand ends them). A word "+POS1" is an obsolete key when the standard version in
// force allows it (before 2001-12 or from 2008-09 on) or a "-POS2" follows it, and a file name
// when it is no valid position. The checks that need every option run at the end, in the order
// sort(1) runs them, so the first fault reported is the one it reports.
#include "programs/ordax/ordax_options.h"

#include <langinfo.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "programs/ordax/ordax_partition.h"
#include "programs/ordax/ordax_record_options.h"

namespace {

constexpr int64_t kFieldMax = std::numeric_limits<int64_t>::max();

// A bad command line: unwinds to parse_ordax_arguments.
struct Refusal {
    // Whole text of the message, line end included but without the leading "ordax: ", which main
    // adds. A refusal of two lines therefore writes that prefix itself at the start of its second
    // line.
    std::string message;
    int status;
    bool try_help;
};

[[noreturn]] void refuse(std::string message, bool try_help = false, int status = 2) {
    throw Refusal{std::move(message), status, try_help};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Ordering options given globally or for one key, before inheritance.
struct Ordering {
    bool skip_start_blanks = false;
    bool skip_end_blanks = false;
    bool dictionary = false;
    bool fold_case = false;
    bool general_numeric = false;
    bool human_numeric = false;
    bool ignore_nonprinting = false;
    bool month = false;
    bool numeric = false;
    bool random = false;
    bool reverse = false;
    bool version = false;

    bool any() const { return reverse || any_but_reverse(); }
    // Reverse is kept apart because r alone needs no key: finish makes a whole-line key only when
    // some other letter was given globally.
    bool any_but_reverse() const {
        return skip_start_blanks || skip_end_blanks || dictionary || fold_case ||
               general_numeric || human_numeric || ignore_nonprinting || month || numeric ||
               random || version;
    }
    // The letters set, in the order of sort(1)'s messages, r left out.
    std::string letters() const {
        std::string text;
        // The two blank flags share one letter, so a b at either end of a key counts as b here;
        // finish sorts out the case where only one end has it.
        if (skip_start_blanks || skip_end_blanks) text += 'b';
        if (dictionary) text += 'd';
        if (fold_case) text += 'f';
        if (general_numeric) text += 'g';
        if (human_numeric) text += 'h';
        if (ignore_nonprinting && !dictionary) text += 'i';  // d takes the place of i
        if (month) text += 'M';
        if (numeric) text += 'n';
        if (random) text += 'R';
        if (version) text += 'V';
        return text;
    }
};

// A key under construction: its position and its own ordering letters.
struct KeyDraft {
    LineKey key;
    Ordering ordering;
    bool obsolete = false;  // given as +POS1 [-POS2]
};

// Sets the flag of one ordering letter; false when c is none. b counts for the start or
// the end of a key as blank_for_end says.
bool set_letter(char c, Ordering& ordering, bool blank_for_end, bool global) {
    switch (c) {
        case 'b':
            // A global b sets both flags. In a key it belongs to the position it follows: "-k
            // 1b,2" skips blanks at the start, "-k 1,2b" at the end.
            if (global || !blank_for_end) ordering.skip_start_blanks = true;
            if (global || blank_for_end) ordering.skip_end_blanks = true;
            return true;
        case 'd': ordering.dictionary = true; return true;
        case 'f': ordering.fold_case = true; return true;
        case 'g': ordering.general_numeric = true; return true;
        case 'h': ordering.human_numeric = true; return true;
        case 'i': ordering.ignore_nonprinting = true; return true;
        case 'M': ordering.month = true; return true;
        case 'n': ordering.numeric = true; return true;
        case 'R': ordering.random = true; return true;
        case 'r': ordering.reverse = true; return true;
        case 'V': ordering.version = true; return true;
        default: return false;
    }
}

// Reads ordering letters from text; returns where they stop.
const char* read_letters(const char* text, Ordering& ordering, bool blank_for_end) {
    while (*text && set_letter(*text, ordering, blank_for_end, false)) ++text;
    // The caller judges what is left: a ',' opens POS2 in a -k key, and anything else but the end
    // of the text is a stray character.
    return text;
}

// The letters of an ordering that conflicts, as the message lists them (no b, no r).
std::string conflict_letters(const Ordering& o) {
    std::string letters;
    if (o.dictionary) letters += 'd';
    if (o.fold_case) letters += 'f';
    if (o.general_numeric) letters += 'g';
    if (o.human_numeric) letters += 'h';
    if (o.ignore_nonprinting && !o.dictionary) letters += 'i';
    if (o.month) letters += 'M';
    if (o.numeric) letters += 'n';
    if (o.random) letters += 'R';
    if (o.version) letters += 'V';
    return letters;
}

// At most one order: n, g, h, M, and one of V, R or a filter (d, i), which go together.
void check_compatible(const Ordering& o) {
    // The flags add up as 0 or 1, and the bracketed group counts once however many of its letters
    // are set. "-dR" gives 1 and passes; "-ng" gives 2 and is refused as '-gn'. f is not counted,
    // so "-fn" passes, but the message lists it when others conflict.
    int orders = o.numeric + o.general_numeric + o.human_numeric + o.month +
                 (o.version || o.random || o.dictionary || o.ignore_nonprinting);
    if (orders > 1) refuse("options '-" + conflict_letters(o) + "' are incompatible\n");
}

// Relies on check_compatible having passed the draft: at most one of n, g, h and M is then set, so
// their order in the chain below doesn't matter. V and R may stand together, and V wins by being
// tested first.
LineKey finished_key(const KeyDraft& draft) {
    LineKey key = draft.key;
    const Ordering& o = draft.ordering;
    key.skip_start_blanks = o.skip_start_blanks;
    key.skip_end_blanks = o.skip_end_blanks;
    key.fold_case = o.fold_case;
    key.dictionary = o.dictionary;
    key.ignore_nonprinting = o.ignore_nonprinting && !o.dictionary;
    key.reverse = o.reverse;
    key.order = o.numeric           ? LineKeyOrder::kNumeric
                : o.general_numeric ? LineKeyOrder::kGeneralNumeric
                : o.human_numeric   ? LineKeyOrder::kHumanNumeric
                : o.month           ? LineKeyOrder::kMonth
                : o.version         ? LineKeyOrder::kVersion
                : o.random          ? LineKeyOrder::kRandom
                                    : LineKeyOrder::kText;
    return key;
}

// Reads a field or character count at text; null when there is no number. Counts too large
// for 64 bits stand for "beyond every line".
const char* read_count(const char* text, int64_t& count) {
    const char* p = text;
    // A plus sign is accepted here, which is why parse_obsolete_start has to turn away "++1" and
    // "+1.+2" itself.
    if (*p == '+') ++p;
    if (!is_digit(*p)) return nullptr;
    uint64_t value = 0;
    bool huge = false;
    for (; is_digit(*p); ++p) {
        uint64_t digit = static_cast<uint64_t>(*p - '0');
        // Tested before the multiplication, so value can't wrap. With value 922337203685477580 a
        // next digit 7 still fits, and 8 sets huge. The loop reads on over the remaining digits,
        // so that the returned pointer stands after the whole number.
        if (value > (static_cast<uint64_t>(kFieldMax) - digit) / 10) huge = true;
        if (!huge) value = value * 10 + digit;
    }
    count = huge ? kFieldMax : static_cast<int64_t>(value);
    return p;
}

struct Quoting {
    // Fixed when the parser is made, so the messages of one run quote in one style.
    bool utf8;
    std::string operator()(const std::string& text) const { return quote_text(text, utf8); }
};

[[noreturn]] void bad_field(const Quoting& quote, const std::string& field_text,
                            const char* why) {
    refuse(std::string(why) + ": invalid field specification " + quote(field_text) + "\n");
}

[[noreturn]] void bad_count(const Quoting& quote, const char* where, const char* at) {
    refuse(std::string(where) + ": invalid count at start of " + quote(at) + "\n");
}

// -k POS1[,POS2].
KeyDraft parse_key(const std::string& field_text, const Quoting& quote) {
    // Positions are written from 1 and kept from 0. "2.3b,4.5r" gives start_field 1, start_char 2
    // and blanks skipped at the start, then end_field 3, end_char 5 and reverse. Letters after
    // either position land in the same ordering.
    KeyDraft draft;
    LineKey& key = draft.key;
    int64_t count = 0;
    const char* p = read_count(field_text.c_str(), count);
    if (p == nullptr) bad_count(quote, "invalid number at field start", field_text.c_str());
    if (count == 0) bad_field(quote, field_text, "field number is zero");
    key.start_field = count - 1;
    if (*p == '.') {
        const char* at = p + 1;
        p = read_count(at, count);
        if (p == nullptr) bad_count(quote, "invalid number after '.'", at);
        if (count == 0) bad_field(quote, field_text, "character offset is zero");
        key.start_char = count - 1;
    }
    p = read_letters(p, draft.ordering, false);
    if (*p == ',') {
        const char* at = p + 1;
        p = read_count(at, count);
        if (p == nullptr) bad_count(quote, "invalid number after ','", at);
        if (count == 0) bad_field(quote, field_text, "field number is zero");
        // The key runs through this field: "-k 2,2" gives start_field 1 and end_field 1. An
        // end_char of 0 stands for the end of the field.
        key.end_field = count - 1;
        key.end_char = 0;
        if (*p == '.') {
            const char* char_at = p + 1;
            p = read_count(char_at, count);
            if (p == nullptr) bad_count(quote, "invalid number after '.'", char_at);
            // Not lowered by one and not refused when zero, unlike the start: it is a number of
            // characters taken into the field. "-k 1,2.0" thus means the same as "-k 1,2".
            key.end_char = count;
        }
        p = read_letters(p, draft.ordering, true);
    }
    if (*p != 0) bad_field(quote, field_text, "stray character in field spec");
    return draft;
}

// +POS1: a key start counted from 0, or nullopt when text is no such position.
std::optional<KeyDraft> parse_obsolete_start(const std::string& word) {
    KeyDraft draft;
    int64_t count = 0;
    const char* p = read_count(word.c_str() + 1, count);
    // A null result here or below isn't an error: parse_words then takes the word as a file name,
    // so "+notes" can still be opened.
    if (p == nullptr || word[1] == '+') return std::nullopt;
    // Already counted from 0, so nothing is taken off: "+1.2n" gives start_field 1 and start_char
    // 2, the key that -k writes as "2.3n".
    draft.key.start_field = count;
    if (*p == '.') {
        if (p[1] == '+') return std::nullopt;
        p = read_count(p + 1, count);
        if (p == nullptr) return std::nullopt;
        draft.key.start_char = count;
    }
    p = read_letters(p, draft.ordering, false);
    if (*p != 0) return std::nullopt;
    return draft;
}

// -POS2 after a +POS1: the end counted from 0 (a field end, or characters into a field).
void parse_obsolete_end(const std::string& word, KeyDraft& draft, const Quoting& quote) {
    int64_t count = 0;
    const char* p = read_count(word.c_str() + 1, count);
    // Unlike a bad start, a bad end is refused, because the +POS1 before it has already been
    // accepted as a key.
    if (p == nullptr) bad_count(quote, "invalid number after '-'", word.c_str() + 1);
    int64_t field = count;
    int64_t chars = 0;
    if (*p == '.') {
        const char* at = p + 1;
        p = read_count(at, count);
        if (p == nullptr) bad_count(quote, "invalid number after '.'", at);
        chars = count;
    }
    if (chars == 0) {
        // "-2" ends the key with the field numbered 2 from 0, the last of fields 0 and 1;
        // "-0" ends it with field 0 as "-1" does.
        draft.key.end_field = field > 0 ? field - 1 : 0;
        draft.key.end_char = 0;
    } else {
        // With characters given, the number is the field itself: "-2.3" gives end_field 2 and
        // end_char 3, the end that -k writes as ",3.3".
        draft.key.end_field = field;
        draft.key.end_char = chars;
    }
    p = read_letters(p, draft.ordering, true);
    if (*p != 0) bad_field(quote, word, "stray character in field spec");
}

// -S SIZE: a count with an optional suffix (K when none).
BufferSize parse_buffer_size(const std::string& text) {
    const char* p = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '-') refuse("invalid -S argument '" + text + "'\n");
    if (*p == '+') ++p;
    if (!is_digit(*p)) refuse("invalid -S argument '" + text + "'\n");
    uint64_t value = 0;
    bool overflow = false;
    for (; is_digit(*p); ++p) {
        uint64_t digit = static_cast<uint64_t>(*p - '0');
        // A count that is too large only sets the flag, and value may wrap from then on. The
        // refusal waits until the suffix has been read, so that a bad suffix is the fault named
        // first.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) overflow = true;
        value = value * 10 + digit;
    }
    BufferSize size;
    // Without a suffix the count is in units of 1024 bytes: "-S 100" gives 100 << 10 = 102400.
    int shift = 10;
    if (*p != 0) {
        // A unit's place in this string times 10 is its shift: b 0, K 10, M 20. "2M" gives 2 << 20
        // = 2097152 bytes. A new unit must keep this order.
        const char* units = "bKMGTPEZY";
        const char* unit = std::strchr(units, *p);
        if (*p == 'k') unit = units + 1;
        if (*p == '%') {
            size.percent = true;
            shift = 0;
        } else if (unit == nullptr || *unit == 0) {
            refuse("invalid suffix in -S argument '" + text + "'\n");
        } else {
            shift = static_cast<int>(unit - units) * 10;
        }
        if (p[1] != 0) refuse("invalid suffix in -S argument '" + text + "'\n");
    }
    // The shift is compared with 64 first, since shifting a 64-bit value by 64 or more is
    // undefined. Z and Y come to 70 and 80, so they are refused with any count, even 0.
    if (overflow || shift >= 64 || (shift > 0 && value > (std::numeric_limits<uint64_t>::max() >> shift)))
        refuse("-S argument '" + text + "' too large\n");
    // A percentage stays the bare figure, and its range isn't checked here: run_engine_job cuts it
    // to 100.
    size.bytes = size.percent ? value : value << shift;
    return size;
}

// --parallel=N and --batch-size=N: a decimal count.
bool read_decimal(const std::string& text, uint64_t& value, bool& suffix, bool& negative) {
    // False means that no digit was found, which includes a number with a minus sign, as the sign
    // isn't stepped over. A trailing suffix is reported through its flag, so that the caller can
    // word that refusal itself.
    const char* p = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    negative = *p == '-';
    if (*p == '+') ++p;
    suffix = false;
    if (!is_digit(*p)) return false;
    value = 0;
    bool overflow = false;
    for (; is_digit(*p); ++p) {
        uint64_t digit = static_cast<uint64_t>(*p - '0');
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) overflow = true;
        value = value * 10 + digit;
    }
    // Too large a count is held at the largest value and not refused here. --parallel accepts
    // that, while --batch-size then finds it above its maximum.
    if (overflow) value = std::numeric_limits<uint64_t>::max();
    if (*p != 0) suffix = true;
    return true;
}

// The words of the long options and what they take.
enum class Takes { kNothing, kArgument, kOptional };
// The code goes to Parser::option, where a long option with a short twin runs the twin's case:
// "--key" and "-k" are handled by the same lines.
struct LongOption {
    const char* name;
    Takes takes;
    int code;          // a short letter, or a code of its own above 255
    bool own = false;  // ordax's, not sort(1)'s: an abbreviation that fits one of sort(1)'s
                       // options names that one, as it does for sort(1)
};

enum : int {
    kCompressProgram = 256,
    kDebug,
    kFiles0From,
    kRandomSource,
    kSort,
    kParallel,
    kBatchSize,
    kHelp,
    kVersion,
    kCheck,
    kPartition,  // then kPieces and kInputRange, in PartitionOption's order
    kPieces,
    kInputRange,
    kRecordSize,  // then the other record options, in RecordOption's order
    kCrlf,
    kCsv,
    kQuotes,
    kHeader,
    kKeyAt,
    kResumeDir,
    kStats,
};

// The order shows in messages: the possibilities for an ambiguous abbreviation are listed as they
// stand here.
constexpr LongOption kLongOptions[] = {
    {"ignore-leading-blanks", Takes::kNothing, 'b'},
    {"check", Takes::kOptional, kCheck},
    {"compress-program", Takes::kArgument, kCompressProgram},
    {"debug", Takes::kNothing, kDebug},
    {"dictionary-order", Takes::kNothing, 'd'},
    {"ignore-case", Takes::kNothing, 'f'},
    {"files0-from", Takes::kArgument, kFiles0From},
    {"general-numeric-sort", Takes::kNothing, 'g'},
    {"ignore-nonprinting", Takes::kNothing, 'i'},
    {"key", Takes::kArgument, 'k'},
    {"merge", Takes::kNothing, 'm'},
    {"month-sort", Takes::kNothing, 'M'},
    {"numeric-sort", Takes::kNothing, 'n'},
    {"human-numeric-sort", Takes::kNothing, 'h'},
    {"version-sort", Takes::kNothing, 'V'},
    {"random-sort", Takes::kNothing, 'R'},
    {"random-source", Takes::kArgument, kRandomSource},
    {"sort", Takes::kArgument, kSort},
    {"output", Takes::kArgument, 'o'},
    {"reverse", Takes::kNothing, 'r'},
    {"stable", Takes::kNothing, 's'},
    {"buffer-size", Takes::kArgument, 'S'},
    {"field-separator", Takes::kArgument, 't'},
    {"temporary-directory", Takes::kArgument, 'T'},
    {"unique", Takes::kNothing, 'u'},
    {"zero-terminated", Takes::kNothing, 'z'},
    {"parallel", Takes::kArgument, kParallel},
    {"batch-size", Takes::kArgument, kBatchSize},
    {"help", Takes::kNothing, kHelp},
    {"version", Takes::kNothing, kVersion},
    {"partition", Takes::kArgument, kPartition},
    {"pieces", Takes::kArgument, kPieces},
    {"input-range", Takes::kArgument, kInputRange},
    {"record-size", Takes::kArgument, kRecordSize, true},
    {"crlf", Takes::kNothing, kCrlf, true},
    {"csv", Takes::kOptional, kCsv, true},
    {"quotes", Takes::kArgument, kQuotes, true},
    {"header", Takes::kNothing, kHeader, true},
    {"key-at", Takes::kArgument, kKeyAt, true},
    {"resume-dir", Takes::kArgument, kResumeDir, true},
    {"stats", Takes::kNothing, kStats, true},
};

// Short options and whether they take an argument (y's is read and ignored, as sort(1) does).
bool short_takes_argument(char c) { return std::strchr("kSoTty", c) != nullptr; }
// strchr also finds the terminating NUL, so a zero byte is ruled out first. short_takes_argument
// has no such test and is asked only about letters that have passed this one.
bool is_short_option(char c) { return c != 0 && std::strchr("bcCdfghikmMnorRsStTuVyz", c) != nullptr; }

// An argmatch word list: the index of the one matching text (exactly, or as the only
// abbreviation), else a refusal in argmatch's words.
int match_word(const std::string& text, const char* option,
               const std::vector<std::vector<const char*>>& groups, const Quoting& quote) {
    // Words of one group are synonyms, and the group's index is the result. For --check, "q" and
    // "s" both give 0. An empty text begins every word, so it is ambiguous as soon as there are
    // two groups.
    int found = -1;
    bool ambiguous = false;
    for (size_t g = 0; g < groups.size(); ++g) {
        for (const char* word : groups[g]) {
            if (text == word) return static_cast<int>(g);
            if (std::strncmp(word, text.c_str(), text.size()) == 0) {
                // A second match inside the same group is no ambiguity, since either word gives
                // the same result.
                if (found >= 0 && found != static_cast<int>(g)) ambiguous = true;
                found = static_cast<int>(g);
            }
        }
    }
    if (found >= 0 && !ambiguous) return found;
    // Reached when nothing matched or the abbreviation fits several groups; the two cases differ
    // in the first word of the message.
    std::string message = std::string(ambiguous ? "ambiguous" : "invalid") + " argument " +
                          quote(text) + " for " + quote(option) + "\nValid arguments are:\n";
    for (const auto& group : groups) {
        message += "  - ";
        for (size_t i = 0; i < group.size(); ++i)
            message += (i ? ", " : "") + quote(group[i]);
        message += "\n";
    }
    refuse(message, true);
}

// State shared by parse_words, option and finish. Settings that stand alone go straight into
// options, which belongs to the caller's result; key drafts, global letters and the check flags
// wait here until finish can judge them together.
struct Parser {
    const OptionEnvironment& environment;
    Quoting quote;
    OrdaxOptions& options;
    Ordering global;
    std::vector<KeyDraft> keys;
    // Two flags rather than one mode, so that finish can refuse -c with -C. parse_words also reads
    // them when it meets an -o after an operand.
    bool check_diagnose = false;
    bool check_quiet = false;

    void option(int code, const std::string* argument);
    KeyDraft named_key(const std::string& text, const Refusal& refusal);
};

// A -k that is no position names a CSV column or a dBase field, which only the inputs tell;
// its letters follow the last comma. sort(1)'s refusal stays for the case nothing names it.
KeyDraft Parser::named_key(const std::string& text, const Refusal& refusal) {
    NamedKey named;
    std::string letters;
    // No name could be split off, so the refusal of the position is thrown after all.
    if (!split_key_name(text, named.name, letters)) throw refusal;
    // The caller appends the returned draft afterwards, so the present size is the index that the
    // draft will have in keys.
    named.key = keys.size();
    named.text = text;
    named.refusal = refusal.message;
    KeyDraft draft;
    // Read as letters of a start position: a b after a named key skips blanks at its start and not
    // at its end.
    read_letters(letters.c_str(), draft.ordering, false);
    options.records.named_keys.push_back(named);
    return draft;
}

// argument is null when no value was given. parse_words makes sure of one for options that require
// it, so those cases read *argument untested; --check and the record options can see null.
void Parser::option(int code, const std::string* argument) {
    switch (code) {
        case 'b': case 'd': case 'f': case 'g': case 'h': case 'i': case 'M': case 'n':
        case 'R': case 'r': case 'V':
            set_letter(static_cast<char>(code), global, false, true);
            return;
        case kSort: {
            static const std::vector<std::vector<const char*>> kWords = {
                {"general-numeric"}, {"human-numeric"}, {"month"},
                {"numeric"},         {"random"},        {"version"}};
            // Runs parallel to the groups in kWords: "month" is group 2 and gives 'M'. A word
            // added to one list needs its letter at the same place in the other.
            static const char kLetters[] = "ghMnRV";
            set_letter(kLetters[match_word(*argument, "--sort", kWords, quote)], global, false,
                       true);
            return;
        }
        case 'c': check_diagnose = true; return;
        case 'C': check_quiet = true; return;
        case kCheck: {
            if (argument == nullptr) {
                check_diagnose = true;
                return;
            }
            static const std::vector<std::vector<const char*>> kWords = {
                {"quiet", "silent"}, {"diagnose-first"}};
            if (match_word(*argument, "--check", kWords, quote) == 0)
                check_quiet = true;
            else
                check_diagnose = true;
            return;
        }
        case kCompressProgram:
            // Repeating the option with the same value is accepted; a different value is refused.
            // -o, --random-source and -t follow the same rule.
            if (options.compress_program && *options.compress_program != *argument)
                refuse("multiple compress programs specified\n");
            options.compress_program = *argument;
            return;
        case kDebug: options.debug = true; return;
        case kFiles0From: options.files0_from = *argument; return;
        case 'k':
            try {
                keys.push_back(parse_key(*argument, quote));
            } catch (const Refusal& refusal) {
                // Without key names a bad position is final, and the refusal goes on unchanged to
                // parse_ordax_arguments.
                if (!environment.key_names) throw;
                keys.push_back(named_key(*argument, refusal));
            }
            // Runs after the push on either path, so the index is that of the key just added,
            // positional or named.
            options.records.sequence.push_back({KeyPlace::Kind::kField, keys.size() - 1});
            return;
        case 'm': options.merge = true; return;
        case 'o':
            if (options.output && *options.output != *argument)
                refuse("multiple output files specified\n");
            options.output = *argument;
            return;
        case kRandomSource:
            if (options.random_source && *options.random_source != *argument)
                refuse("multiple random sources specified\n");
            options.random_source = *argument;
            return;
        case 's': options.stable = true; return;
        case 'S': options.buffer_size = parse_buffer_size(*argument); return;
        case 't': {
            int separator;
            if (argument->empty()) refuse("empty tab\n");
            if (argument->size() == 1)
                separator = static_cast<unsigned char>((*argument)[0]);
            else if (*argument == "\\0")
                separator = 0;
            else
                refuse("multi-character tab " + quote(*argument) + "\n");
            // A negative separator means that none was given yet, so 0 remains usable for NUL.
            if (options.separator >= 0 && options.separator != separator)
                refuse("incompatible tabs\n");
            options.separator = separator;
            return;
        }
        case 'T': options.temporary_directories.push_back(*argument); return;
        case 'u': options.unique = true; return;
        case 'y': return;
        case 'z': options.zero_terminated = true; return;
        case kParallel: {
            uint64_t value = 0;
            bool suffix = false;
            bool negative = false;
            if (!read_decimal(*argument, value, suffix, negative) || negative)
                refuse("invalid --parallel argument '" + *argument + "'\n");
            if (suffix) refuse("invalid suffix in --parallel argument '" + *argument + "'\n");
            if (value == 0) refuse("number in parallel must be nonzero\n");
            options.parallel = value;
            return;
        }
        case kBatchSize: {
            uint64_t value = 0;
            bool suffix = false;
            bool negative = false;
            if (!read_decimal(*argument, value, suffix, negative) || negative)
                refuse("invalid --batch-size argument '" + *argument + "'\n");
            if (suffix)
                refuse("invalid suffix in --batch-size argument '" + *argument + "'\n");
            if (value < 2)
                refuse("invalid --batch-size argument " + quote(*argument) + "\n" +
                       "ordax: minimum --batch-size argument is " + quote("2") + "\n");
            // Three descriptors are held back from the limit: 1024 allows a batch of 1021. With a
            // limit of 3 or less the maximum is 2, so the smallest accepted size stays possible.
            uint64_t most = environment.open_file_limit > 3 ? environment.open_file_limit - 3 : 2;
            if (value > most)
                refuse("--batch-size argument " + quote(*argument) + " too large\n" +
                       "ordax: maximum --batch-size argument with current rlimit is " +
                       std::to_string(most) + "\n");
            options.batch_size = value;
            return;
        }
        case kHelp: options.help = true; return;
        case kVersion: options.version = true; return;
        case kPartition: case kPieces: case kInputRange: {
            // The difference of the codes is the enumerator: kPieces - kPartition gives 1. The two
            // enums must therefore keep the same order. An empty string back means that the option
            // was taken.
            std::string refusal = take_partition_option(
                static_cast<PartitionOption>(code - kPartition), *argument, options.partition);
            if (!refusal.empty()) refuse(refusal, true);
            return;
        }
        case kRecordSize: case kCrlf: case kCsv: case kQuotes: case kHeader: case kKeyAt:
        case kResumeDir: case kStats: {
            // The argument goes on as a pointer, so a bare "--csv" (null) can be told from
            // "--csv=" (an empty string).
            std::string refusal = take_record_option(static_cast<RecordOption>(code - kRecordSize),
                                                     argument, options.records, quote.utf8);
            if (!refusal.empty()) refuse(refusal);
            return;
        }
        default: return;
    }
}

bool obsolete_keys_allowed(const OptionEnvironment& environment) {
    return !(200112 <= environment.posix2_version && environment.posix2_version < 200809);
}

void parse_words(Parser& parser, const std::vector<std::string>& words) {
    OrdaxOptions& options = parser.options;
    const OptionEnvironment& environment = parser.environment;
    bool options_ended = false;
    bool traditional = obsolete_keys_allowed(environment);
    // Word 0 is the program's name.
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        // With POSIXLY_CORRECT an operand ends the options, with one exception: "-o" is still read
        // after operands, as in "ordax file -o out", if the old key form is in force, no check was
        // asked for before it, and its file name is attached or follows.
        bool operand_only = options_ended ||
                            (environment.posixly_correct && !options.inputs.empty() &&
                             !(traditional && parser.check_diagnose == false &&
                               parser.check_quiet == false && word.rfind("-o", 0) == 0 &&
                               (word.size() > 2 || i + 1 < words.size())));
        if (operand_only) {
            options.inputs.push_back(word);
            continue;
        }
        if (word == "--") {
            options_ended = true;
            continue;
        }
        if (word.size() > 1 && word[0] == '+') {
            bool end_follows = i + 1 < words.size() && words[i + 1].size() > 1 &&
                               words[i + 1][0] == '-' && is_digit(words[i + 1][1]);
            // traditional isn't set back, so one such pair allows the old form for the words after
            // it too, even where the standard version in force rules it out.
            if (end_follows && !environment.posixly_correct) traditional = true;
            std::optional<KeyDraft> key;
            if (traditional) key = parse_obsolete_start(word);
            // i hasn't moved, so a "-2" after a word that proved to be a file name is read in the
            // next round like any other word.
            if (!key) {
                options.inputs.push_back(word);
                continue;
            }
            key->obsolete = true;
            if (end_follows) parse_obsolete_end(words[++i], *key, parser.quote);
            parser.keys.push_back(*key);
            continue;
        }
        // A lone "-" (standard input) and an empty word are operands, too.
        if (word.size() < 2 || word[0] != '-') {
            options.inputs.push_back(word);
            continue;
        }
        if (word[1] == '-') {
            std::string body = word.substr(2);
            size_t equals = body.find('=');
            // Without '=' the position is npos, and substr then takes the whole body as the name.
            std::string name = body.substr(0, equals);
            const LongOption* chosen = nullptr;
            std::vector<const LongOption*> candidates;
            for (const LongOption& option : kLongOptions) {
                // An exact name wins over abbreviations: "--version" is also the beginning of
                // "--version-sort", while "--vers" fits both and is refused as ambiguous.
                if (name == option.name) {
                    chosen = &option;
                    break;
                }
                if (std::strncmp(option.name, name.c_str(), name.size()) == 0)
                    candidates.push_back(&option);
            }
            if (chosen == nullptr) {
                // "--re" fits reverse, record-size and resume-dir; the last two are ordax's own
                // and drop out, which leaves reverse. "--rec" fits only record-size, so nothing is
                // dropped and the own option is chosen.
                if (std::any_of(candidates.begin(), candidates.end(),
                                [](const LongOption* option) { return !option->own; }))
                    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                                    [](const LongOption* option) {
                                                        return option->own;
                                                    }),
                                     candidates.end());
                if (candidates.empty())
                    refuse("unrecognized option '" + word + "'\n", true);
                if (candidates.size() > 1) {
                    std::string message =
                        "option '--" + name + "' is ambiguous; possibilities:";
                    for (const LongOption* option : candidates)
                        message += std::string(" '--") + option->name + "'";
                    refuse(message + "\n", true);
                }
                chosen = candidates[0];
            }
            std::string argument;
            bool has_argument = equals != std::string::npos;
            if (has_argument) argument = body.substr(equals + 1);
            if (chosen->takes == Takes::kNothing && has_argument)
                refuse(std::string("option '--") + chosen->name + "' doesn't allow an argument\n",
                       true);
            // The next word is taken whatever it looks like, even "--". An option with an optional
            // value doesn't look there: in "--check quiet" the second word is an operand.
            if (chosen->takes == Takes::kArgument && !has_argument) {
                if (i + 1 >= words.size())
                    refuse(std::string("option '--") + chosen->name + "' requires an argument\n",
                           true);
                argument = words[++i];
                has_argument = true;
            }
            parser.option(chosen->code, has_argument ? &argument : nullptr);
            continue;
        }
        // In "-nrk2" n and r are set in turn; k then takes the rest of the word, "2", as its
        // argument, and the break below keeps those characters from being read as options.
        for (size_t at = 1; at < word.size(); ++at) {
            char c = word[at];
            if (!is_short_option(c))
                refuse(std::string("invalid option -- '") + c + "'\n", true);
            if (!short_takes_argument(c)) {
                parser.option(c, nullptr);
                continue;
            }
            std::string argument;
            if (at + 1 < word.size()) {
                argument = word.substr(at + 1);
            } else {
                if (i + 1 >= words.size())
                    refuse(std::string("option requires an argument -- '") + c + "'\n", true);
                argument = words[++i];
            }
            parser.option(c, &argument);
            break;
        }
    }
}

// The checks made once every option is known, in sort(1)'s order.
void finish(Parser& parser) {
    OrdaxOptions& options = parser.options;
    const Ordering& global = parser.global;
    if (parser.check_diagnose && parser.check_quiet) refuse("options '-cC' are incompatible\n");
    options.check = parser.check_quiet      ? CheckMode::kQuiet
                    : parser.check_diagnose ? CheckMode::kDiagnose
                                            : CheckMode::kNone;
    if (options.files0_from && !options.inputs.empty())
        refuse("extra operand " + quote_file_name(options.inputs[0], true) +
                   "\nfile operands cannot be combined with --files0-from\n",
               true);

    // Keys without letters of their own take the global ones; --debug names the global
    // letters that no key takes.
    bool inherited = false;
    std::string used;
    bool key_reverses = false;
    bool start_blanks = false;
    bool end_blanks = false;
    for (KeyDraft& draft : parser.keys) {
        // One letter is enough to cut a key off from the global ones, even b or r: with "-n -k 1r"
        // the key is compared as reversed text, not as a number.
        if (!draft.ordering.any()) {
            draft.ordering = global;
            inherited = true;
        }
        used += draft.ordering.letters();
        key_reverses |= draft.ordering.reverse;
        start_blanks |= draft.ordering.skip_start_blanks;
        end_blanks |= draft.ordering.skip_end_blanks;
    }
    if (!parser.keys.empty() && !inherited) {
        // A global b skips blanks at both ends: it is taken only where some key skips them
        // at the start and some key at the end.
        if (start_blanks && end_blanks) used += 'b';
        else used.erase(std::remove(used.begin(), used.end(), 'b'), used.end());
        for (char c : global.letters())
            if (used.find(c) == std::string::npos) options.ignored_letters += c;
        // A global r that no key took can still turn the last-resort comparison of whole lines. -s
        // and -u do without that comparison, so there r has no effect and is listed with the
        // ignored letters.
        if (global.reverse && !key_reverses) {
            if (options.stable || options.unique) {
                // r goes before V, the one letter after it in the messages' order.
                std::string& letters = options.ignored_letters;
                // Ignored letters "nV" become "nrV"; without a V at the end, r is simply appended.
                if (!letters.empty() && letters.back() == 'V') {
                    letters.back() = 'r';
                    letters += 'V';
                } else {
                    letters += 'r';
                }
            } else {
                options.reverse_only_last_resort = true;
            }
        }
    }
    // "-n" without a key becomes one key over the whole line that carries the global letters. r
    // alone makes no key and travels in options.reverse.
    if (parser.keys.empty() && global.any_but_reverse()) {
        options.whole_line_key = true;
        KeyDraft whole;
        whole.ordering = global;
        parser.keys.push_back(whole);
    }
    // Comes after the inheritance, so each key is judged by the letters it will really use. Global
    // letters that conflict do no harm when no key takes them: "-ng -k 1f" passes.
    for (const KeyDraft& draft : parser.keys) check_compatible(draft.ordering);
    if (parser.keys.empty()) check_compatible(global);

    if (options.check != CheckMode::kNone) {
        const char letter = options.check == CheckMode::kQuiet ? 'C' : 'c';
        if (options.inputs.size() > 1)
            refuse("extra operand " + quote_file_name(options.inputs[1], true) +
                   " not allowed with -" + letter + "\n");
        if (options.output) refuse(std::string("options '-") + letter + "o' are incompatible\n");
        if (options.debug)
            refuse(std::string("options '-") + letter + " --debug' are incompatible\n");
    }
    if (std::string refusal = check_partition_options(options); !refusal.empty())
        refuse(refusal, true);
    options.reverse = global.reverse;
    for (const KeyDraft& draft : parser.keys) {
        LineKey key = finished_key(draft);
        if (key.order == LineKeyOrder::kRandom) options.random = true;
        // One entry per key, empty unless the key was given in the old form, so that notes and
        // keys share their indexes.
        options.obsolete_notes.emplace_back();
        if (draft.obsolete) {
            // Named by fields only, as sort(1) names them. A field number read as the largest
            // one (a number too long to hold) still counts on by one, unsigned.
            auto next = [](int64_t field) {
                return std::to_string(static_cast<uint64_t>(field) + 1);
            };
            // "+1 -2" was kept as start_field 1 and end_field 1; it is named "+1 -2" again, with
            // "-k 2,2" as the advice. Character offsets appear in neither text.
            std::string words = "+";
            words += std::to_string(key.start_field);
            std::string form = "-k ";
            form += next(key.start_field);
            if (key.end_field != kLineEnd) {
                words += " -";
                words += next(key.end_field);
                form += ',';
                form += next(key.end_field);
            }
            options.obsolete_notes.back() = "obsolescent key " + parser.quote(words) +
                                            " used; consider " + parser.quote(form) + " instead";
        }
        options.keys.push_back(key);
    }
    // Runs last, when options.keys is filled and the check mode and global reverse are settled.
    if (std::string refusal = check_record_options(options, parser.quote.utf8); !refusal.empty())
        refuse(refusal);
}

}  // namespace

OptionEnvironment current_option_environment() {
    OptionEnvironment environment;
    environment.posixly_correct = std::getenv("POSIXLY_CORRECT") != nullptr;
    if (const char* version = std::getenv("_POSIX2_VERSION"); version && *version) {
        char* end;
        long value = std::strtol(version, &end, 10);
        // A value with anything after the number is passed over, and posix2_version keeps its
        // default.
        if (*end == 0) environment.posix2_version = value;
    }
    // Answers for the locale in force, so setlocale must have run before, as main does; in the C
    // locale a program starts with, the quotes would be plain.
    const char* codeset = nl_langinfo(CODESET);
    environment.utf8_quotes = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
    rlimit files{};
    // Without a finite limit the largest int stands in, since descriptors are ints.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        environment.open_file_limit = files.rlim_cur;
    else
        environment.open_file_limit = std::numeric_limits<int>::max();
    return environment;
}

ParsedOptions parse_ordax_arguments(const std::vector<std::string>& arguments,
                                    const OptionEnvironment& environment) {
    ParsedOptions parsed;
    // The parser writes into parsed.options by reference, so after a refusal the result still
    // holds the options read up to that point; the caller has to look at status first.
    Parser parser{environment, Quoting{environment.utf8_quotes}, parsed.options, {}, {}};
    try {
        parse_words(parser, arguments);
        // Help and version skip finish, so they are answered even beside options that conflict. A
        // word that can't be read is still refused, as all words have been parsed by now.
        if (parsed.options.help || parsed.options.version) return parsed;
        finish(parser);
    } catch (const Refusal& refusal) {
        parsed.status = refusal.status;
        parsed.message = refusal.message;
        parsed.show_try_help = refusal.try_help;
    }
    return parsed;
}

namespace {

void escape_byte(unsigned char c, std::string& out) {
    static const char kNamed[] = "\a\b\f\n\r\t\v";
    static const char kLetters[] = "abfnrtv";
    // The two strings run parallel: a tab is at place 5 and gives 't'. NUL is ruled out first,
    // because strchr would find the terminator; it comes out as \000.
    if (const char* named = c ? std::strchr(kNamed, c) : nullptr) {
        out += '\\';
        out += kLetters[named - kNamed];
        return;
    }
    // Room for the backslash, three octal digits and the terminating NUL; the largest byte gives
    // \377.
    char octal[5];
    std::snprintf(octal, sizeof octal, "\\%03o", c);
    out += octal;
}

// Length of the valid UTF-8 character at text (of at most left bytes), or 0.
size_t utf8_length(const unsigned char* text, size_t left) {
    unsigned char c = text[0];
    // The first byte tells the length: C2 to DF two, E0 to EF three, F0 to F4 four. Bytes from F5
    // up fall into the three-byte branch, which is why the next line rejects them by value.
    size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (c >= 0xF5 || length == 0 || length > left) return 0;
    for (size_t i = 1; i < length; ++i)
        if ((text[i] & 0xC0) != 0x80) return 0;
    return length;
}

}  // namespace

std::string quote_text(const std::string& text, bool utf8_quotes) {
    std::string out = utf8_quotes ? "\u2018" : "'";
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = bytes[i];
        // A backslash is doubled in both styles, so it can't be mistaken for the start of an
        // escape. The straight quote needs escaping only where it is also the closing mark.
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\'' && !utf8_quotes) {
            out += "\\'";
        } else if (c >= 0x80 && utf8_quotes) {
            size_t length = utf8_length(bytes + i, text.size() - i);
            // Only the one bad byte is escaped, and reading resumes at the next, so a valid
            // character after it is still shown as it is.
            if (length == 0) {
                escape_byte(c, out);
            } else {
                out.append(text, i, length);
                // The loop's own ++i steps over the last byte of the character.
                i += length - 1;
            }
        } else if (c < 0x20 || c >= 0x7F) {
            escape_byte(c, out);
        } else {
            out += static_cast<char>(c);
        }
    }
    out += utf8_quotes ? "\u2019" : "'";
    return out;
}

std::string quote_file_name(const std::string& name, bool always) {
    if (name.empty()) return "''";
    // '#' and '~' are special to a shell only at the start of a word, so they are looked for there
    // alone.
    bool unsafe = always || name[0] == '#' || name[0] == '~';
    bool control = false;
    bool single_quote = false;
    bool double_special = false;
    for (unsigned char c : name) {
        // Bytes from 0x80 up count as control bytes whatever the locale, so a name with an
        // accented letter is written with octal escapes.
        if (c < 0x20 || c == 0x7F || c >= 0x80) control = true;
        if (c == '\'') single_quote = true;
        if (c == '$' || c == '`' || c == '"' || c == '\\' || c == '!') double_special = true;
        if (c == ' ' || std::strchr("!\"$&'()*:;<=>?[\\^`|", c) != nullptr) unsafe = true;
    }
    if (!unsafe && !control) return name;
    // Double quotes are the short form for a name such as it's. They can't be used when the name
    // holds a character that keeps a special meaning inside them, such as '$'.
    if (!control && single_quote && !double_special) return "\"" + name + "\"";
    std::string out = "'";
    bool in_dollar = false;
    for (unsigned char c : name) {
        bool is_control = c < 0x20 || c == 0x7F || c >= 0x80;
        // A tab between a and b gives 'a'$'\t''b': the plain quotes are closed and $'...' opened
        // for the control byte, then the other way round for b. in_dollar keeps a run of such
        // bytes in one $'...'.
        if (is_control && !in_dollar) {
            out += "'$'";
            in_dollar = true;
        } else if (!is_control && in_dollar) {
            out += "''";
            in_dollar = false;
        }
        if (is_control)
            escape_byte(c, out);
        else if (c == '\'')
            out += "'\\''";
        else
            out += static_cast<char>(c);
    }
    // One quote closes whichever form is open, plain or $'...'.
    out += "'";
    return out;
}
