// ordax's record options read from the command line: typed keys among -k keys in the order
// given, record forms, CSV formats, named keys and their letters, the refusals, and names
// given their place by a header or a table.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "programs/ordax/ordax_order.h"
#include "programs/ordax/ordax_options.h"
#include "programs/ordax/ordax_record_options.h"

namespace {

// Puts the program's name ahead of the arguments, since parse_ordax_arguments takes a whole
// command line as argv has it. The tests below go through this helper, start from a default
// OptionEnvironment and read status, message and options from the result.
ParsedOptions parse(const std::vector<std::string>& arguments) {
    std::vector<std::string> words = {"ordax"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return parse_ordax_arguments(words, OptionEnvironment{});
}

// The keys in the order given: "k2.0" for a -k key on field 2 (.end field), "@1+4i32r" for a
// --key-at key (position from 1, length, type, r).
std::string describe_sequence(const OrdaxOptions& options) {
    // Indexed by the number of the key's TypedKeyType, so the names must stand in the order of
    // that enum, and a type added at its end needs a name here or the lookup runs past the array.
    // The last two are not in the list that the refusal of an unknown --key-at type prints.
    static const char* const kTypes[] = {"text", "fold", "bytes", "i16", "i32", "f32",
                                         "f64", "decimal", "packed", "logical", "dbase", "sort"};
    std::string text;
    for (const KeyPlace& place : options.records.sequence) {
        if (!text.empty()) text += " ";
        // A place holds a kind and an index; the key itself lies in typed_keys or in options.keys.
        // Two separate lists cannot tell how -k and --key-at keys were mixed, so the order is read
        // from sequence.
        if (place.kind == KeyPlace::Kind::kTyped) {
            const TypedKey& key = options.records.typed_keys[place.index];
            // start counts from 0 and the option from 1: --key-at=97,4,i32 is held as start 96 and
            // written as "@97+4i32".
            text += "@" + std::to_string(key.start + 1) + "+" + std::to_string(key.length) +
                    kTypes[static_cast<int>(key.type)] + (key.reverse ? "r" : "");
        } else {
            // Just the first field, n and r are written out. -k2,2n and -k2n would both give
            // "k2n", so a case about end fields or other letters needs a check of its own.
            const LineKey& key = options.keys[place.index];
            text += "k" + std::to_string(key.start_field + 1) +
                    (key.order == LineKeyOrder::kNumeric ? "n" : "") + (key.reverse ? "r" : "");
        }
    }
    return text;
}

struct SequenceCase {
    std::vector<std::string> arguments;
    const char* keys;
};

// The type may be left out, which gives text, and r may then follow the length directly. In the
// last row the key covers bytes 97 to 100 and just fits the 100-byte record; one byte further on
// it is refused, as kRefusalCases has it.
const SequenceCase kSequenceCases[] = {
    {{"--key-at=1,4,i32"}, "@1+4i32"},
    {{"--key-at=3,2"}, "@3+2text"},
    {{"--key-at=3,2,r"}, "@3+2textr"},
    {{"--key-at=5,8,f64,r"}, "@5+8f64r"},
    {{"--key-at", "1,3,P"}, "@1+3packed"},  // ORDAXOS2's letters name the types too
    {{"-k2,2n", "--key-at=1,1,logical", "-k3r"}, "k2n @1+1logical k3r"},
    {{"--key-at=9,1,bytes", "-k1,1"}, "@9+1bytes k1"},
    {{"--key-at=1,2,i16", "-n"}, "@1+2i16 k1n"},  // the global letters' whole-line key, last
    {{"-r", "--key-at=1,2,decimal"}, "@1+2decimal"},  // -r reverses only the last resort
    {{"--record-size=100", "--key-at=97,4,i32"}, "@97+4i32"},
};

TEST(RecordOptions, KeysKeepTheOrderGiven) {
    for (const SequenceCase& c : kSequenceCases) {
        ParsedOptions parsed = parse(c.arguments);
        ASSERT_EQ(parsed.status, 0) << c.arguments[0] << ": " << parsed.message;
        EXPECT_EQ(describe_sequence(parsed.options), c.keys) << c.arguments[0];
    }
}

// The message is the whole text, line end included and without the program's name, because the
// test compares for equality.
struct RefusalCase {
    std::vector<std::string> arguments;
    const char* message;
};

// Limits are tried right past their edge: 4097 against 4096 bytes, and 98,4 in a 100-byte record,
// where the key would end at byte 101. With --csv the word price is taken for a column and asks
// for --header, while with --record-size=8 it is refused as a bad field number. Letters after a
// name are checked while parsing, before a header is known.
const RefusalCase kRefusalCases[] = {
    {{"--key-at=0,4"}, "invalid --key-at argument '0,4': the start is a byte position counted "
                       "from 1\n"},
    {{"--key-at=1,0"}, "invalid --key-at argument '1,0': the length is a count of bytes from 1\n"},
    {{"--key-at=1"}, "invalid --key-at argument '1': START,LENGTH[,TYPE][,r]\n"},
    {{"--key-at=1,2,i32"}, "invalid --key-at argument '1,2,i32': an i32 key is 4 bytes long\n"},
    {{"--key-at=1,4,f32,x"}, "invalid --key-at argument '1,4,f32,x': only r may follow the "
                             "type\n"},
    {{"--key-at=1,17,packed"}, "invalid --key-at argument '1,17,packed': a packed key is at "
                               "most 16 bytes long\n"},
    {{"--key-at=1,4,int"}, "invalid --key-at argument '1,4,int': unknown type 'int' (text, "
                           "fold, bytes, i16, i32, f32, f64, decimal, packed, logical)\n"},
    {{"--key-at=1,2,logical"}, "invalid --key-at argument '1,2,logical': a logical key is 1 "
                               "byte long\n"},
    {{"--record-size=0"}, "invalid --record-size argument '0': records are 1 to 4096 bytes "
                          "long\n"},
    {{"--record-size=4097"}, "invalid --record-size argument '4097': records are 1 to 4096 "
                             "bytes long\n"},
    {{"--record-size=100", "--key-at=98,4,i32"},
     "--key-at '98,4,i32' ends past the end of the 100-byte records\n"},
    {{"--record-size=10", "--csv"}, "options '--record-size --csv' are incompatible\n"},
    {{"--record-size=10", "-z"}, "options '--record-size -z' are incompatible\n"},
    {{"--crlf", "-z"}, "options '--crlf -z' are incompatible\n"},
    {{"--quotes='"}, "option '--quotes' needs '--csv'\n"},
    {{"--csv=;", "-t,"}, "incompatible tabs\n"},
    {{"--csv=ab"}, "invalid --csv argument 'ab': the separator is one byte\n"},
    {{"--csv", "--quotes=,"}, "invalid --quotes argument: a quote cannot be the separator or a "
                              "line end\n"},
    {{"--csv", "-k", "price"}, "-k 'price' names a column: give --header with --csv\n"},
    {{"--record-size=8", "-k", "price"},
     "invalid number at field start: invalid count at start of 'price'\n"},
    {{"--debug", "--csv"}, "options '--debug --csv' are incompatible\n"},
    {{"--debug", "--key-at=1,1"}, "options '--debug --key-at' are incompatible\n"},
    {{"-c", "--resume-dir=d"}, "options '-c --resume-dir' are incompatible\n"},
    {{"-m", "--resume-dir=d"}, "options '-m --resume-dir' are incompatible\n"},
    {{"--resume-dir="}, "invalid --resume-dir argument: an empty name\n"},
    // A -k that begins as a position is refused at once, as sort(1) refuses it.
    {{"-k", "0"}, "field number is zero: invalid field specification '0'\n"},
    {{"-k", "2x"}, "stray character in field spec: invalid field specification '2x'\n"},
    {{"-k", "price,nM"}, "options '-Mn' are incompatible\n"},
};

TEST(RecordOptions, RefusalsNameTheirFault) {
    for (const RefusalCase& c : kRefusalCases) {
        ParsedOptions parsed = parse(c.arguments);
        // Several rows share their first argument, which is what a failure prints here; the
        // message compared next tells them apart.
        EXPECT_EQ(parsed.status, 2) << c.arguments[0];
        EXPECT_EQ(parsed.message, c.message) << c.arguments[0];
    }
}

TEST(RecordOptions, FormsAndCsvFormats) {
    ParsedOptions parsed = parse({"--csv=;", "--quotes='", "--header", "--crlf", "--stats"});
    ASSERT_EQ(parsed.status, 0) << parsed.message;
    const RecordRequest& request = parsed.options.records;
    EXPECT_TRUE(request.csv && request.header && request.crlf && request.stats);
    CsvFormat format = csv_format_of(parsed.options);
    EXPECT_EQ(format.separator, ';');
    // --quotes adds to the double quote and does not replace it, so both characters open a quoted
    // field here.
    EXPECT_EQ(format.quotes, "\"'");
    parsed = parse({"--csv", "-t", "\t"});  // -t gives CSV its separator
    ASSERT_EQ(parsed.status, 0) << parsed.message;
    EXPECT_EQ(csv_format_of(parsed.options).separator, '\t');
    parsed = parse({"--csv=\\t", "--record-size"});
    EXPECT_EQ(parsed.status, 2);  // --record-size needs its argument
    parsed = parse({"--record-size=512", "--resume-dir", "work"});
    ASSERT_EQ(parsed.status, 0) << parsed.message;
    EXPECT_EQ(parsed.options.records.record_size, 512);
    EXPECT_EQ(*parsed.options.records.resume_dir, "work");
}

TEST(RecordOptions, SortAbbreviationsStaySorts) {
    // sort(1)'s abbreviations name its options, beside ordax's of the same beginning.
    struct Row {
        const char* word;
        bool reverse;
        bool stable;
    };
    // --re could begin --reverse, --record-size or --resume-dir, and --st could begin --stable or
    // --stats; sort's option must win. Both flags are compared in each row, so a word that sets
    // the wrong one fails too.
    for (const Row& row : {Row{"--re", true, false}, Row{"--st", false, true}}) {
        ParsedOptions parsed = parse({row.word});
        ASSERT_EQ(parsed.status, 0) << row.word << ": " << parsed.message;
        EXPECT_EQ(parsed.options.reverse, row.reverse) << row.word;
        EXPECT_EQ(parsed.options.stable, row.stable) << row.word;
    }
    // Only ordax's: taken as any long option is.
    ParsedOptions parsed = parse({"--rec=12", "--hea"});
    ASSERT_EQ(parsed.status, 0) << parsed.message;
    EXPECT_EQ(parsed.options.records.record_size, 12);
    EXPECT_TRUE(parsed.options.records.header);
    parsed = parse({"--res=x", "--cr"});
    ASSERT_EQ(parsed.status, 0) << parsed.message;
    EXPECT_TRUE(parsed.options.records.crlf);
    EXPECT_EQ(*parsed.options.records.resume_dir, "x");
}

TEST(RecordOptions, NamedKeysTakeTheirPlaceFromTheHeader) {
    // The comma parts a name from its letters. price has letters of its own, while name has none
    // and so takes the global -f. Neither has a field number after parsing: they wait in
    // named_keys for a layout.
    ParsedOptions parsed = parse({"--csv", "--header", "-k", "price,nr", "-k", "name", "-f"});
    ASSERT_EQ(parsed.status, 0) << parsed.message;
    // resolve_record_keys puts the keys it has placed into the options it is given, so it works on
    // a copy and parsed stays unresolved for the layouts further down.
    OrdaxOptions options = parsed.options;
    ASSERT_EQ(options.records.named_keys.size(), 2u);
    RecordLayout layout;
    layout.columns = {"name", "id", "price"};
    // An empty string means that each name found its place; otherwise the returned text is the
    // message of the refusal.
    ASSERT_EQ(resolve_record_keys(options, layout, false), "");
    ASSERT_EQ(options.records.keys.size(), 2u);
    const LineKey& price = options.records.keys[0].field;
    // price is the third column, so field 2 counted from 0. The end field is set too, because a
    // sort key without an end runs on to the end of the line.
    EXPECT_EQ(price.start_field, 2);
    EXPECT_EQ(price.end_field, 2);
    EXPECT_EQ(price.order, LineKeyOrder::kNumeric);
    EXPECT_TRUE(price.reverse);
    const LineKey& name = options.records.keys[1].field;
    EXPECT_EQ(name.start_field, 0);
    EXPECT_TRUE(name.fold_case);  // a key without letters takes the global ones

    layout.columns = {"name", "price", "price"};
    // A new copy drops the keys placed by the first layout. The references price and name point
    // into the old ones and must not be read after this.
    options = parsed.options;
    EXPECT_EQ(resolve_record_keys(options, layout, false),
              "-k 'price,nr': the header has two columns of that name\n");
    layout.columns = {"Name", "Price"};  // CSV names are exact
    options = parsed.options;
    EXPECT_EQ(resolve_record_keys(options, layout, false),
              "-k 'price,nr': the header has no such column\n");
}

TEST(RecordOptions, NamedKeysTakeTheirPlaceFromATable) {
    // Names are matched with the table's without regard to case, unlike CSV columns: pop_est finds
    // POP_EST and Name finds NAME.
    ParsedOptions parsed =
        parse({"-k", "pop_est,r", "-k", "Name,f", "-k", "founded", "-k", "capital", "-k", "id"});
    ASSERT_EQ(parsed.status, 0) << parsed.message;
    OrdaxOptions options = parsed.options;
    DbaseTable table;
    // A field is its name, type letter, start and length, and each start is the one before plus
    // its length: 1 + 20 = 21, then 21 + 10 = 31. Byte 0 is left to the deletion flag that begins
    // a dBASE record.
    table.fields = {{"NAME", 'C', 1, 20}, {"POP_EST", 'N', 21, 10}, {"FOUNDED", 'D', 31, 8},
                    {"CAPITAL", 'L', 39, 1}, {"ID", 'F', 40, 6}, {"NOTES", 'M', 46, 10}};
    RecordLayout layout;
    layout.table = table;
    ASSERT_EQ(resolve_record_keys(options, layout, false), "");
    const std::vector<RecordKey>& keys = options.records.keys;
    ASSERT_EQ(keys.size(), 5u);
    for (const RecordKey& key : keys) EXPECT_TRUE(key.typed);
    EXPECT_EQ(keys[0].at.type, TypedKeyType::kDbaseNumber);
    EXPECT_EQ(keys[0].at.start, 21);
    EXPECT_EQ(keys[0].at.length, 10);
    // r alone turns the order round and leaves the key a dBASE number; the order letter n, tried
    // at the end of this test, makes it sort's text instead.
    EXPECT_TRUE(keys[0].at.reverse);
    EXPECT_EQ(keys[1].at.type, TypedKeyType::kSortText);  // character data: sort(1)'s text
    EXPECT_TRUE(keys[1].at.text.fold_case);
    EXPECT_EQ(keys[2].at.type, TypedKeyType::kBytes);  // YYYYMMDD, blanks first
    EXPECT_EQ(keys[3].at.type, TypedKeyType::kLogical);
    EXPECT_EQ(keys[4].at.type, TypedKeyType::kDbaseNumber);

    // A memo field holds a reference to text stored elsewhere, not the text, so its own bytes give
    // no useful order.
    parsed = parse({"-k", "notes"});
    options = parsed.options;
    EXPECT_EQ(resolve_record_keys(options, layout, false),
              "-k 'notes': a memo field cannot be a key\n");
    parsed = parse({"-k", "pop,n"});  // an order letter: sort(1)'s order on the field's bytes
    options = parsed.options;
    // pop begins POP_EST but does not stand for it: a field's name must be given whole.
    EXPECT_EQ(resolve_record_keys(options, layout, false), "-k 'pop,n': the table has no such field\n");
    parsed = parse({"-k", "pop_est,n"});
    options = parsed.options;
    ASSERT_EQ(resolve_record_keys(options, layout, false), "");
    EXPECT_EQ(options.records.keys[0].at.type, TypedKeyType::kSortText);
    EXPECT_EQ(options.records.keys[0].at.text.order, LineKeyOrder::kNumeric);
}

// The parser lets abc through because it may be a name. With neither columns nor a table in the
// layout nothing can give it a place, and the refusal is then worded as for a bad field number.
TEST(RecordOptions, ANameNothingNamesGetsSortsRefusal) {
    ParsedOptions parsed = parse({"-k", "abc"});
    ASSERT_EQ(parsed.status, 0) << parsed.message;
    OrdaxOptions options = parsed.options;
    EXPECT_EQ(resolve_record_keys(options, RecordLayout{}, false),
              "invalid number at field start: invalid count at start of 'abc'\n");
}

TEST(RecordOptions, TheOrderOfTypedKeysComparesRecords) {
    // The integer takes bytes 3 to 6 of each record. By their text a would come ahead of b, so the
    // order found here must come from the typed key, which was given first.
    ParsedOptions parsed = parse({"--record-size=6", "--key-at=3,4,i32,r", "-k1,1"});
    ASSERT_EQ(parsed.status, 0) << parsed.message;
    std::unique_ptr<RecordOrder> order = record_order_of(parsed.options);
    // The length is passed because the integer holds zero bytes, at which a plain C string would
    // end. The low byte comes first, so the keys are 5 and 7.
    const std::string a = std::string("a ") + std::string("\x05\0\0\0", 4);
    const std::string b = std::string("b ") + std::string("\x07\0\0\0", 4);
    EXPECT_EQ(order->compare(a.data(), 6, b.data(), 6), -1);  // 7 ahead of 5
    EXPECT_TRUE(order->has_prefix());
    // The smaller prefix belongs to the record that goes first, so r has to be worked into the
    // prefix as well.
    EXPECT_LT(order->prefix(b.data(), 6), order->prefix(a.data(), 6));
}

}  // namespace
