// ordax's command line: any words through the option parser, and key definitions checked
// against a plain model of their grammar, written from sort(1)'s manual.
//
// Input: one byte of choices, then words separated by LF or NUL. Choice bits: 0 POSIXLY_CORRECT,
// 1 _POSIX2_VERSION=200112 (no obsolete keys alone), 2 UTF-8 quotes, 3 key mode. In key mode
// the first word is a KEYDEF given as -k KEYDEF (the other words are global ordering letters,
// each as -X); otherwise the words are the whole command line.
//
// Checks: the parser never crashes and ends every refusal with a status of 2 and a message of
// whole lines; a command line it takes gives keys that are well formed (positions in range, one
// order, d without i); the same words parse the same way twice. In key mode the model decides
// whether the KEYDEF is valid and, when it is, every field of the key it gives. The two
// quoting functions never let a control byte through.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "programs/ordax/ordax_options.h"

namespace {

constexpr size_t kMaxWords = 64;
constexpr int64_t kFieldMax = INT64_MAX;

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

// A count as the manual describes it: an optional '+', then digits; huge counts are clamped.
std::optional<int64_t> model_count(const std::string& text, size_t& at) {
    size_t i = at;
    if (i < text.size() && text[i] == '+') ++i;
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        int digit = text[i] - '0';
        value = value > (kFieldMax - digit) / 10 ? kFieldMax : value * 10 + digit;
    }
    at = i;
    return value;
}

struct ModelKey {
    bool valid = false;
    LineKey key;
    std::string letters;  // every ordering letter given, b excluded
};

// F[.C][OPTS][,F[.C][OPTS]] with F >= 1, C >= 1 at the start, C >= 0 at the end.
ModelKey model_key(const std::string& text) {
    ModelKey model;
    size_t at = 0;
    auto letters = [&](bool end) {
        while (at < text.size() && std::strchr("bdfghiMnRrV", text[at]) != nullptr &&
               text[at] != 0) {
            if (text[at] == 'b')
                (end ? model.key.skip_end_blanks : model.key.skip_start_blanks) = true;
            else
                model.letters += text[at];
            ++at;
        }
    };
    std::optional<int64_t> field = model_count(text, at);
    if (!field || *field == 0) return model;
    model.key.start_field = *field - 1;
    if (at < text.size() && text[at] == '.') {
        ++at;
        std::optional<int64_t> character = model_count(text, at);
        if (!character || *character == 0) return model;
        model.key.start_char = *character - 1;
    }
    letters(false);
    if (at < text.size() && text[at] == ',') {
        ++at;
        std::optional<int64_t> end_field = model_count(text, at);
        if (!end_field || *end_field == 0) return model;
        model.key.end_field = *end_field - 1;
        if (at < text.size() && text[at] == '.') {
            ++at;
            std::optional<int64_t> end_char = model_count(text, at);
            if (!end_char) return model;
            model.key.end_char = *end_char;
        }
        letters(true);
    }
    model.valid = at == text.size();
    return model;
}

bool has(const std::string& letters, char c) { return letters.find(c) != std::string::npos; }

// Whether the letters name more than one order: n g h M each, and V R d i together as one.
bool letters_conflict(const std::string& l) {
    int orders = has(l, 'n') + has(l, 'g') + has(l, 'h') + has(l, 'M') +
                 (has(l, 'V') || has(l, 'R') || has(l, 'd') || has(l, 'i'));
    return orders > 1;
}

LineKeyOrder order_of(const std::string& l) {
    if (has(l, 'n')) return LineKeyOrder::kNumeric;
    if (has(l, 'g')) return LineKeyOrder::kGeneralNumeric;
    if (has(l, 'h')) return LineKeyOrder::kHumanNumeric;
    if (has(l, 'M')) return LineKeyOrder::kMonth;
    if (has(l, 'V')) return LineKeyOrder::kVersion;
    if (has(l, 'R')) return LineKeyOrder::kRandom;
    return LineKeyOrder::kText;
}

void check_well_formed(const ParsedOptions& parsed) {
    if (parsed.status != 0) {
        check(parsed.status == 2, "a refusal has status 2");
        check(!parsed.message.empty() && parsed.message.back() == '\n',
              "a refusal's message is whole lines");
        return;
    }
    for (const LineKey& key : parsed.options.keys) {
        check(key.start_field >= 0 && key.start_char >= 0, "a key starts in the line");
        check(key.end_field == kLineEnd || key.end_field >= 0, "a key's end field is in range");
        check(key.end_char >= 0, "a key's end character is in range");
        check(!(key.dictionary && key.ignore_nonprinting), "d outweighs i");
    }
    check(parsed.options.separator >= -1 && parsed.options.separator < 256, "a separator byte");
}

bool same_keys(const std::vector<LineKey>& a, const std::vector<LineKey>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const LineKey& x = a[i];
        const LineKey& y = b[i];
        if (x.start_field != y.start_field || x.start_char != y.start_char ||
            x.end_field != y.end_field || x.end_char != y.end_char ||
            x.skip_start_blanks != y.skip_start_blanks || x.skip_end_blanks != y.skip_end_blanks ||
            x.order != y.order || x.fold_case != y.fold_case || x.dictionary != y.dictionary ||
            x.ignore_nonprinting != y.ignore_nonprinting || x.reverse != y.reverse)
            return false;
    }
    return true;
}

void check_quoting(const std::string& text, bool utf8) {
    for (const std::string& quoted : {quote_text(text, utf8), quote_file_name(text)})
        for (unsigned char c : quoted) check(c >= 0x20 && c != 0x7F, "quoting escapes controls");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t choices = data[0];
    OptionEnvironment environment;
    environment.posixly_correct = (choices & 1) != 0;
    environment.posix2_version = (choices & 2) ? 200112 : 200809;
    environment.utf8_quotes = (choices & 4) != 0;
    environment.open_file_limit = 1024;
    // sort(1)'s grammar: a -k that is no position is refused, not kept as a column's name.
    environment.key_names = false;
    const bool key_mode = (choices & 8) != 0;

    std::vector<std::string> words;
    std::string word;
    for (size_t i = 1; i < size && words.size() < kMaxWords; ++i) {
        char c = static_cast<char>(data[i]);
        if (c == '\n' || c == '\0') {
            words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (words.size() < kMaxWords && (!word.empty() || size == 1)) words.push_back(word);

    std::vector<std::string> arguments = {"ordax"};
    std::string global_letters;
    if (key_mode) {
        arguments.push_back("-k");
        arguments.push_back(words.empty() ? std::string() : words[0]);
        for (size_t i = 1; i < words.size(); ++i) {
            char letter = words[i].empty() ? 'b' : words[i][0];
            if (std::strchr("bdfghiMnRrV", letter) == nullptr || letter == 0) continue;
            arguments.push_back(std::string("-") + letter);
            if (letter != 'b') global_letters += letter;
        }
    } else {
        arguments.insert(arguments.end(), words.begin(), words.end());
    }

    ParsedOptions parsed = parse_ordax_arguments(arguments, environment);
    check_well_formed(parsed);
    ParsedOptions again = parse_ordax_arguments(arguments, environment);
    check(again.status == parsed.status && again.message == parsed.message &&
              same_keys(again.options.keys, parsed.options.keys),
          "the same words parse the same way");
    for (const std::string& w : words) check_quoting(w, environment.utf8_quotes);

    if (key_mode) {
        ModelKey model = model_key(arguments[2]);
        if (!model.valid) {
            check(parsed.status == 2, "an invalid KEYDEF is refused");
            return 0;
        }
        // A key without letters of its own takes the global ones (b on both of its ends).
        bool own = !model.letters.empty() || model.key.skip_start_blanks ||
                   model.key.skip_end_blanks;
        std::string letters = own ? model.letters : global_letters;
        bool global_blank = false;
        for (size_t i = 3; i < arguments.size(); ++i) global_blank |= arguments[i] == "-b";
        if (!own && global_blank) model.key.skip_start_blanks = model.key.skip_end_blanks = true;
        if (letters_conflict(letters)) {
            check(parsed.status == 2, "conflicting letters are refused");
            return 0;
        }
        check(parsed.status == 0, "a valid KEYDEF is taken");
        check(parsed.options.keys.size() == 1, "one key");
        LineKey expected = model.key;
        expected.order = order_of(letters);
        expected.fold_case = has(letters, 'f');
        expected.dictionary = has(letters, 'd');
        expected.ignore_nonprinting = has(letters, 'i') && !has(letters, 'd');
        expected.reverse = has(letters, 'r');
        check(same_keys(parsed.options.keys, {expected}), "the key is the model's");
    }
    return 0;
}
