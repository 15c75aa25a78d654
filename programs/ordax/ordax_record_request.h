// ordax's options beyond sort(1)'s, as the command line reads them: the form of the records
// (fixed length, CR LF lines, CSV, a header), keys at byte positions and keys named by a
// header or a table's field, a resumable job, statistics. ordax_record_options.h reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record_key_order.h"
#include "records/typed_keys.h"

// A key in the order the command line gives the keys in.
struct KeyPlace {
    enum class Kind : uint8_t {
        kField,  // OrdaxOptions::keys[index]: a -k key (or a named one, see NamedKey)
        kTyped,  // RecordRequest::typed_keys[index]: a --key-at key
    };
    Kind kind = Kind::kField;
    size_t index = 0;
};

// A -k whose argument is no position: a CSV column named by the header, or a dBase field. Its
// letters (after the last comma) are in OrdaxOptions::keys[key], which holds no position yet.
struct NamedKey {
    size_t key = 0;        // index in OrdaxOptions::keys
    std::string text;      // the argument as given
    std::string name;      // the name: text, or the part before the comma of the letters
    std::string refusal;   // sort(1)'s message for text, when nothing names it
};

struct RecordRequest {
    int64_t record_size = 0;  // --record-size=N: fixed records of N bytes; 0: lines
    bool crlf = false;        // --crlf: CR LF lines, the CR no key's, written back
    bool csv = false;         // --csv[=SEP]
    char csv_separator = ',';
    bool csv_separator_given = false;  // --csv=SEP (-t may then not differ)
    std::string quotes = "\"";         // quote characters of CSV fields (--quotes adds)
    bool quotes_given = false;
    bool header = false;               // --header: the first record stays first, unsorted
    std::vector<TypedKey> typed_keys;  // --key-at, start from 0
    std::vector<std::string> typed_key_texts;  // their arguments, for messages
    std::vector<NamedKey> named_keys;
    std::vector<KeyPlace> sequence;    // every key, in the order given
    std::optional<std::string> resume_dir;  // --resume-dir=DIR
    bool stats = false;                     // --stats

    // Filled once the inputs have named the named keys (resolve_record_keys): every key in
    // the order given, as the record order takes them.
    bool resolved = false;
    std::vector<RecordKey> keys;

    // True when a record is not simply a line: the job reads records of another form, or
    // keeps a header out of the sort.
    bool beyond_lines() const { return record_size > 0 || crlf || csv || header; }

    // True when the order is more than sort(1)'s keys over lines: keys at byte positions,
    // CSV fields, named keys, fixed records (no NUL after each in memory).
    bool needs_record_order() const {
        return record_size > 0 || csv || !typed_keys.empty() || !named_keys.empty();
    }
};
