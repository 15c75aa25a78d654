// ordax's record options: their arguments, the checks between them, and named keys.
#include "programs/ordax/ordax_record_options.h"

#include <cctype>
#include <cstdint>
#include <cstring>

namespace {

// Turns the text of the record options into a RecordRequest, checks the whole set, and ties key
// names to the inputs. take_record_option stores one option at a time; --key-at keys also enter
// request.sequence, which holds the order of the keys. check_record_options then completes that
// sequence and refuses options that clash, and resolve_record_keys, run once the header or table
// is known, builds request.keys from it. Failures come back as message text, with an empty string
// for success, so nothing here prints or exits.
constexpr int64_t kLongestRecord = 4096;  // the engine's fixed records
// Bounds the start and the length alike, so their sum stays far inside int64_t.
constexpr int64_t kFarthestKey = INT32_MAX;

struct TypeName {
    const char* word;
    char letter;  // ORDAXOS2's letter for the type
    TypedKeyType type;
};

// A --key-at type may be given by either column: "i32" and "L" both give kInt32. The match minds
// case, so "l" is unknown.
const TypeName kTypeNames[] = {
    {"text", 'C', TypedKeyType::kText},       {"fold", 'U', TypedKeyType::kFold},
    {"bytes", 'B', TypedKeyType::kBytes},     {"i16", 'I', TypedKeyType::kInt16},
    {"i32", 'L', TypedKeyType::kInt32},       {"f32", 'F', TypedKeyType::kFloat32},
    {"f64", 'D', TypedKeyType::kFloat64},     {"decimal", 'N', TypedKeyType::kDecimal},
    {"packed", 'P', TypedKeyType::kPacked},   {"logical", 'T', TypedKeyType::kLogical},
};

// A decimal count of at least 1 and at most most; false otherwise.
bool read_count(const std::string& text, int64_t most, int64_t& value) {
    if (text.empty() || text.size() > 19) return false;
    value = 0;
    for (char c : text) {
        // Signs, blanks and points fail here, so "+5" and "5 " are refused while "007" reads as 7.
        // After a false return, value may hold the digits read so far.
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= most;
}

// Keeps empty parts, which lets the caller refuse them: "5,,r" gives "5", "" and "r", and a text
// without the separator gives one part.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (true) {
        size_t next = text.find(separator, at);
        parts.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) return parts;
        at = next + 1;
    }
}

// Builds the key in a local and touches request only after the last check, so a refused argument
// leaves no half-made key behind. For example "5,4,i32,r" gives start 4, length 4, type kInt32,
// reversed.
std::string take_key_at(const std::string& argument, RecordRequest& request, bool utf8) {
    const std::string bad = "invalid --key-at argument " + quote_text(argument, utf8);
    const std::vector<std::string> parts = split(argument, ',');
    if (parts.size() < 2 || parts.size() > 4)
        return bad + ": START,LENGTH[,TYPE][,r]\n";
    TypedKey key;
    int64_t start = 0;
    if (!read_count(parts[0], kFarthestKey, start))
        return bad + ": the start is a byte position counted from 1\n";
    // Positions count from 1 on the command line and from 0 in TypedKey.
    key.start = start - 1;
    if (!read_count(parts[1], kFarthestKey, key.length))
        return bad + ": the length is a count of bytes from 1\n";
    size_t next = 2;
    // An "r" in the third place is the reverse flag and no type, so "5,4,r" keeps TypedKey's
    // default type. An empty part, as in "5,4,", goes into the search and is refused as an unknown
    // type.
    if (next < parts.size() && parts[next] != "r") {
        const std::string& word = parts[next];
        const TypeName* found = nullptr;
        for (const TypeName& name : kTypeNames)
            if (word == name.word || (word.size() == 1 && word[0] == name.letter)) found = &name;
        if (found == nullptr)
            return bad + ": unknown type " + quote_text(word, utf8) +
                   " (text, fold, bytes, i16, i32, f32, f64, decimal, packed, logical)\n";
        key.type = found->type;
        ++next;
    }
    if (next < parts.size()) {
        if (parts[next] != "r") return bad + ": only r may follow the type\n";
        key.reverse = true;
        ++next;
    }
    // Catches a part left over when the type was omitted: in "5,4,r,r" the first r is taken at
    // index 2 and the second remains.
    if (next != parts.size()) return bad + ": only r may follow the type\n";
    // Comes after the type is settled, because which lengths are allowed depends on the type.
    if (const char* problem = typed_key_length_problem(key.type, key.length))
        return bad + ": " + problem + "\n";
    // The three lists grow together: typed_key_texts shares its indexes with typed_keys, and the
    // sequence entry points at the key just added. Adding to one alone would put the wrong
    // argument in a message or the wrong key in the order.
    request.typed_keys.push_back(key);
    request.typed_key_texts.push_back(argument);
    request.sequence.push_back({KeyPlace::Kind::kTyped, request.typed_keys.size() - 1});
    return {};
}

// A separator or quote byte given as itself or as \t or \0.
bool read_byte(const std::string& text, char& byte) {
    // The one-byte case comes first, so a lone backslash stands for itself; an empty text falls
    // through to false.
    if (text.size() == 1) {
        byte = text[0];
        return true;
    }
    if (text == "\\t") {
        byte = '\t';
        return true;
    }
    if (text == "\\0") {
        byte = '\0';
        return true;
    }
    return false;
}

std::string incompatible(const char* first, const char* second) {
    return std::string("options '") + first + " " + second + "' are incompatible\n";
}

}  // namespace

// Only kCsv tests argument for null. Record size, quotes, key and resume directory read through
// it, so the caller must pass one for these.
std::string take_record_option(RecordOption which, const std::string* argument,
                               RecordRequest& request, bool utf8_quotes) {
    switch (which) {
        case RecordOption::kRecordSize:
            if (!read_count(*argument, kLongestRecord, request.record_size))
                return "invalid --record-size argument " + quote_text(*argument, utf8_quotes) +
                       ": records are 1 to 4096 bytes long\n";
            return {};
        case RecordOption::kCrlf: request.crlf = true; return {};
        case RecordOption::kCsv:
            request.csv = true;
            if (argument != nullptr) {
                if (!read_byte(*argument, request.csv_separator))
                    return "invalid --csv argument " + quote_text(*argument, utf8_quotes) +
                           ": the separator is one byte\n";
                request.csv_separator_given = true;
            }
            return {};
        case RecordOption::kQuotes:
            // Set even when the argument is empty, so that --quotes without --csv is still refused
            // later.
            request.quotes_given = true;
            // Adds to the default double quote and drops repeats: an apostrophe given twice leaves
            // the list as a double quote and one apostrophe.
            for (char c : *argument)
                if (request.quotes.find(c) == std::string::npos) request.quotes.push_back(c);
            return {};
        case RecordOption::kHeader: request.header = true; return {};
        case RecordOption::kKeyAt: return take_key_at(*argument, request, utf8_quotes);
        case RecordOption::kResumeDir:
            if (argument->empty()) return "invalid --resume-dir argument: an empty name\n";
            request.resume_dir = *argument;
            return {};
        case RecordOption::kStats: request.stats = true; return {};
    }
    return {};
}

bool split_key_name(const std::string& text, std::string& name, std::string& letters) {
    // Whatever begins as a position stays one, refused as sort(1) refuses it.
    if (text.empty() || std::strchr("0123456789+-.,", text[0]) != nullptr) return false;
    name = text;
    letters.clear();
    // Cutting at the last comma lets a name hold commas itself: "a,b,r" is the name "a,b" with the
    // letter r.
    const size_t comma = text.rfind(',');
    if (comma == std::string::npos || comma == 0) return true;
    const std::string tail = text.substr(comma + 1);
    // A tail that is empty or has any other character belongs to the name. "Price,USD" stays whole
    // because U is no key letter, and "total," keeps its comma.
    if (tail.empty() || tail.find_first_not_of("bdfghiMnRrV") != std::string::npos) return true;
    name = text.substr(0, comma);
    letters = tail;
    return true;
}

std::string check_record_options(OrdaxOptions& options, bool utf8_quotes) {
    RecordRequest& request = options.records;
    // The whole-line key of the global letters comes after the keys given.
    for (size_t i = 0; i < options.keys.size(); ++i) {
        // A key whose index is not yet in the sequence goes to its end. With two keys and only
        // index 0 placed, index 1 is appended.
        bool placed = false;
        for (const KeyPlace& place : request.sequence)
            placed |= place.kind == KeyPlace::Kind::kField && place.index == i;
        if (!placed) request.sequence.push_back({KeyPlace::Kind::kField, i});
    }
    // Fixed records are cut by length, so the options that choose a line end or a field form have
    // no meaning with them.
    if (request.record_size > 0) {
        if (request.csv) return incompatible("--record-size", "--csv");
        if (request.crlf) return incompatible("--record-size", "--crlf");
        if (options.zero_terminated) return incompatible("--record-size", "-z");
    }
    if (request.crlf && options.zero_terminated) return incompatible("--crlf", "-z");
    if (request.quotes_given && !request.csv) return "option '--quotes' needs '--csv'\n";
    if (request.csv) {
        // A negative separator means that -t was not given. Otherwise -t replaces the default
        // comma, and it may stand beside --csv=SEP only if both name the same byte.
        if (options.separator >= 0) {
            const char separator = static_cast<char>(options.separator);
            if (request.csv_separator_given && separator != request.csv_separator)
                return "incompatible tabs\n";
            request.csv_separator = separator;
        }
        const char end_byte = options.zero_terminated ? '\0' : '\n';
        // Runs after -t has settled the separator, since testing earlier would compare against the
        // wrong byte. The default double quote is in the list too, so it cannot serve as the
        // separator.
        for (char c : request.quotes)
            if (c == request.csv_separator || c == end_byte || c == '\r')
                return "invalid --quotes argument: a quote cannot be the separator or a line "
                       "end\n";
        if (request.csv_separator == end_byte || request.csv_separator == '\r')
            return "invalid --csv argument: the separator cannot be a line end\n";
    }
    for (size_t i = 0; i < request.typed_keys.size(); ++i) {
        const TypedKey& key = request.typed_keys[i];
        // A key that ends exactly at the last byte passes. Lines have no common length, so the
        // test is limited to fixed records.
        if (request.record_size > 0 && typed_key_extent(key) > request.record_size)
            return "--key-at " + quote_text(request.typed_key_texts[i], utf8_quotes) +
                   " ends past the end of the " + std::to_string(request.record_size) +
                   "-byte records\n";
    }
    // A name without --csv or --record-size is let through here, because the input may prove to be
    // a dBase table; resolve_record_keys decides then.
    if (!request.named_keys.empty()) {
        const NamedKey& first = request.named_keys.front();
        if (request.csv && !request.header)
            return "-k " + quote_text(first.text, utf8_quotes) +
                   " names a column: give --header with --csv\n";
        // Fixed records have nothing that names a field, so the key gets the message sort(1) has
        // for a bad position.
        if (request.record_size > 0) return first.refusal;
    }
    const bool own_options = request.beyond_lines() || !request.typed_keys.empty() ||
                             !request.named_keys.empty() || request.resume_dir || request.stats;
    if (options.debug && own_options) {
        // Picks one option for the message, the first in this order that was given. Since
        // own_options is true, a named key is all that can remain at the end.
        const char* own = request.record_size > 0  ? "--record-size"
                          : request.csv            ? "--csv"
                          : request.crlf           ? "--crlf"
                          : request.header         ? "--header"
                          : !request.typed_keys.empty() ? "--key-at"
                          : request.resume_dir     ? "--resume-dir"
                          : request.stats          ? "--stats"
                                                   : "-k NAME";
        return incompatible("--debug", own);
    }
    if (request.resume_dir) {
        if (options.check != CheckMode::kNone)
            return incompatible(options.check == CheckMode::kQuiet ? "-C" : "-c",
                                "--resume-dir");
        if (options.merge) return incompatible("-m", "--resume-dir");
    }
    return {};
}

// Must follow check_record_options, which may still replace csv_separator with the byte of -t.
CsvFormat csv_format_of(const OrdaxOptions& options) {
    CsvFormat format;
    format.separator = options.records.csv_separator;
    format.quotes = options.records.quotes;
    return format;
}

// Walks the record field by field until one is not present. The names keep the header's order and
// their repeats, so an index in the result is a column number from 0, and resolve_record_keys can
// notice a name that occurs twice.
std::vector<std::string> csv_column_names(const CsvFormat& format, const char* record,
                                          size_t length) {
    std::vector<std::string> names;
    CsvField field = find_csv_field(format, record, length, 0);
    while (field.present) {
        names.emplace_back();
        append_csv_value(record, length, field, names.back());
        field = find_next_csv_field(format, record, length, field);
    }
    return names;
}

namespace {

// place.index counts in typed_keys or in options.keys according to place.kind, so the kind must be
// tested before the index is used.
RecordKey key_of_place(const OrdaxOptions& options, const KeyPlace& place) {
    RecordKey key;
    if (place.kind == KeyPlace::Kind::kTyped) {
        key.typed = true;
        key.at = options.records.typed_keys[place.index];
    } else {
        key.field = options.keys[place.index];
    }
    return key;
}

// A dBase field as a key: by its type, or as sort(1) text when it is character data or the
// key's letters ask for an order of their own.
RecordKey table_key(const DbaseField& field, const LineKey& letters) {
    RecordKey key;
    key.typed = true;
    key.at.start = field.start;
    key.at.length = field.length;
    // Letters that choose an order or a filter override the field's own type: a numeric field with
    // such letters is compared as text under their rules, and without them as kDbaseNumber.
    const bool own_order = letters.order != LineKeyOrder::kText || letters.filters();
    if (field.type == 'C' || own_order) {
        key.at.type = TypedKeyType::kSortText;
        // The whole LineKey is copied, its reverse flag included, which is why this branch returns
        // before at.reverse is set for the other types.
        key.at.text = letters;
        return key;
    }
    key.at.reverse = letters.reverse;
    switch (field.type) {
        case 'N':
        case 'F': key.at.type = TypedKeyType::kDbaseNumber; break;
        case 'L': key.at.type = TypedKeyType::kLogical; break;
        default: key.at.type = TypedKeyType::kBytes; break;  // D (YYYYMMDD), others as stored
    }
    return key;
}

}  // namespace

// A named key would come out of here as bare letters without a position, so this serves only a
// request that has no names.
std::vector<RecordKey> unnamed_record_keys(const OrdaxOptions& options) {
    std::vector<RecordKey> keys;
    for (const KeyPlace& place : options.records.sequence) keys.push_back(key_of_place(options, place));
    return keys;
}

// Collects the keys in a local list and stores it only when each one is resolved; a refusal leaves
// request.keys and resolved as they were.
std::string resolve_record_keys(OrdaxOptions& options, const RecordLayout& layout,
                                bool utf8_quotes) {
    RecordRequest& request = options.records;
    std::vector<RecordKey> keys;
    for (const KeyPlace& place : request.sequence) {
        const NamedKey* named = nullptr;
        // Only a kField index may be compared with NamedKey::key; a typed place counts in another
        // list and could match by accident.
        if (place.kind == KeyPlace::Kind::kField)
            for (const NamedKey& candidate : request.named_keys)
                if (candidate.key == place.index) named = &candidate;
        if (named == nullptr) {
            keys.push_back(key_of_place(options, place));
            continue;
        }
        const LineKey& letters = options.keys[place.index];
        const std::string quoted = quote_text(named->text, utf8_quotes);
        if (layout.table) {
            const DbaseField* field = find_dbase_field(*layout.table, named->name);
            if (field == nullptr) return "-k " + quoted + ": the table has no such field\n";
            if (field->type == 'M') return "-k " + quoted + ": a memo field cannot be a key\n";
            keys.push_back(table_key(*field, letters));
            continue;
        }
        if (!request.csv || !request.header) return named->refusal;
        int64_t index = -1;
        // The scan goes on after a match in order to find a second one. With columns id, name, id
        // the key "name" gives index 1, while "id" matches at 0 and is refused at 2.
        for (size_t i = 0; i < layout.columns.size(); ++i) {
            if (layout.columns[i] != named->name) continue;
            if (index >= 0) return "-k " + quoted + ": the header has two columns of that name\n";
            index = static_cast<int64_t>(i);
        }
        if (index < 0) return "-k " + quoted + ": the header has no such column\n";
        RecordKey key;
        key.field = letters;
        // Start and end name the same field without character offsets, so the key is that one
        // column, with the order its letters ask for.
        key.field.start_field = key.field.end_field = index;
        key.field.start_char = key.field.end_char = 0;
        keys.push_back(key);
    }
    request.keys = std::move(keys);
    request.resolved = true;
    return {};
}
