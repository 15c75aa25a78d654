// Reading a dBase table's layout from its header.
#include "records/dbase_table.h"

#include <cctype>

namespace {

// Turns the leading bytes of a file into a DbaseTable and a verdict on them. A caller passes a
// probe to dbase_header_bytes, reads as many bytes as it answers, and hands them to
// read_dbase_table, which picks one of two readers by the first byte. A reader fills the table as
// it goes and gives up at the first disagreement inside the header; the file size is judged last,
// so a sound header with a wrong size still comes back filled. The other functions work on a
// filled table or a path, and nothing here keeps state between calls.
constexpr int64_t kDbase2Header = 521;
constexpr int kDbase2Fields = 32;
constexpr int kDbase3Fields = 128;
constexpr int64_t kLongestDbase3Header = 9400;  // what the sort's header buffer holds

// Low byte first, without a bounds check: the caller must have made sure that at + 1 lies inside
// the bytes.
int64_t word_at(const uint8_t* bytes, size_t at) {
    return bytes[at] | static_cast<int64_t>(bytes[at + 1]) << 8;
}

// A descriptor's name: up to its first NUL within 11 bytes; false when it holds no name.
bool read_name(const uint8_t* descriptor, std::string& name) {
    name.clear();
    for (int i = 0; i < 11 && descriptor[i] != 0; ++i) name.push_back(static_cast<char>(descriptor[i]));
    return !name.empty();
}

bool records_agree(const DbaseTable& table, int64_t file_size) {
    // A header of 65 bytes counting 3 records of 10 bytes fits a file of 95 or 96 bytes. A
    // truncated file gives a negative rest and fails as well. The 64-bit product cannot overflow,
    // with a 32-bit count and a 16-bit length.
    const int64_t data = file_size - table.header_length - table.record_count * table.record_length;
    return data == 0 || data == 1;
}

DbaseHeaderKind read_dbase2(const uint8_t* bytes, size_t size, int64_t file_size,
                            DbaseTable& table) {
    // The whole header is required here because the loop below checks no bounds: its last
    // descriptor ends at 8 + 16 * 32 = 520.
    if (size < static_cast<size_t>(kDbase2Header)) return DbaseHeaderKind::kNotTable;
    table.version = 2;
    table.record_count = word_at(bytes, 1);
    table.record_length = word_at(bytes, 6);
    table.header_length = kDbase2Header;
    int64_t start = 1;
    for (int i = 0; i < kDbase2Fields; ++i) {
        const uint8_t* descriptor = bytes + 8 + 16 * i;
        if (descriptor[0] == 0x0D) break;
        DbaseField field;
        if (!read_name(descriptor, field.name)) return DbaseHeaderKind::kNotTable;
        field.type = static_cast<char>(descriptor[11]);
        field.length = descriptor[12];
        if (field.length == 0 || (field.type != 'C' && field.type != 'N' && field.type != 'L'))
            return DbaseHeaderKind::kNotTable;
        field.start = start;
        start += field.length;
        table.fields.push_back(field);
    }
    // Start is now 1 plus the sum of the field lengths: fields of 10 and 5 bytes start at 1 and 11
    // and need a record length of 16. A full set of 32 descriptors passes without a 0x0D.
    if (table.fields.empty() || start != table.record_length) return DbaseHeaderKind::kNotTable;
    return records_agree(table, file_size) ? DbaseHeaderKind::kTable : DbaseHeaderKind::kOtherTable;
}

DbaseHeaderKind read_dbase3(const uint8_t* bytes, size_t size, int64_t file_size,
                            DbaseTable& table) {
    if (size < kDbaseHeaderProbe) return DbaseHeaderKind::kNotTable;
    table.version = bytes[0];
    table.record_count = bytes[4] | static_cast<int64_t>(bytes[5]) << 8 |
                         static_cast<int64_t>(bytes[6]) << 16 | static_cast<int64_t>(bytes[7]) << 24;
    table.header_length = word_at(bytes, 8);
    table.record_length = word_at(bytes, 10);
    // 65 is the least a header can hold: 32 fixed bytes, one descriptor of 32 and the 0x0D. A
    // header longer than the bytes at hand is refused, as the loop reads up to header_length.
    if (table.header_length < 65 || static_cast<size_t>(table.header_length) > size)
        return DbaseHeaderKind::kNotTable;
    int64_t start = 1;
    bool ended = false;
    for (int i = 0; i < kDbase3Fields; ++i) {
        const int64_t at = 32 + 32 * static_cast<int64_t>(i);
        if (at >= table.header_length) break;
        const uint8_t* descriptor = bytes + at;
        if (descriptor[0] == 0x0D) {
            ended = true;
            break;
        }
        // Tested only after the 0x0D check, because the end mark needs a single byte: in a header
        // of 65 bytes it sits at 64, where no descriptor would fit.
        if (at + 32 > table.header_length) break;
        DbaseField field;
        if (!read_name(descriptor, field.name)) return DbaseHeaderKind::kNotTable;
        field.type = static_cast<char>(descriptor[11]);
        field.length = descriptor[16];
        if (field.length == 0 || !std::isupper(static_cast<unsigned char>(field.type)))
            return DbaseHeaderKind::kNotTable;
        field.start = start;
        start += field.length;
        table.fields.push_back(field);
    }
    if (!ended || table.fields.empty() || start != table.record_length)
        return DbaseHeaderKind::kNotTable;
    const bool known = table.version == 0x03 || table.version == 0x83 || table.version == 0xF5;
    // The header has proved sound by now, so a failure from here on means another kind of table,
    // not a file that is none.
    if (!known || table.header_length > kLongestDbase3Header || !records_agree(table, file_size))
        return DbaseHeaderKind::kOtherTable;
    return DbaseHeaderKind::kTable;
}

}  // namespace

// The answer is only a size to read, taken before anything is checked: a file that is no table
// gives whatever its bytes 8 and 9 hold, at most 65535.
int64_t dbase_header_bytes(const uint8_t* probe, size_t size) {
    if (size < kDbaseHeaderProbe) return 0;
    if (probe[0] == 2) return kDbase2Header;
    return word_at(probe, 8);
}

DbaseHeaderKind read_dbase_table(const uint8_t* bytes, size_t size, int64_t file_size,
                                 DbaseTable& table) {
    // The readers append to fields, so a reused table must be emptied first.
    table = DbaseTable{};
    if (size == 0) return DbaseHeaderKind::kNotTable;
    DbaseHeaderKind kind = bytes[0] == 2 ? read_dbase2(bytes, size, file_size, table)
                                         : read_dbase3(bytes, size, file_size, table);
    // Drops the fields a reader had gathered before it gave up; kOtherTable keeps its layout.
    if (kind == DbaseHeaderKind::kNotTable) table = DbaseTable{};
    return kind;
}

// The result points into table.fields, so it lasts only while that vector is unchanged. Of two
// fields with the same name the first is found.
const DbaseField* find_dbase_field(const DbaseTable& table, const std::string& name) {
    for (const DbaseField& field : table.fields) {
        if (field.name.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(field.name[i])) ==
                   std::tolower(static_cast<unsigned char>(name[i]));
        if (same) return &field;
    }
    return nullptr;
}

// The version must match too, and names are compared exactly, unlike in find_dbase_field. Header
// length and record count may differ.
bool same_dbase_layout(const DbaseTable& a, const DbaseTable& b) {
    if (a.version != b.version || a.record_length != b.record_length ||
        a.fields.size() != b.fields.size())
        return false;
    for (size_t i = 0; i < a.fields.size(); ++i) {
        const DbaseField& x = a.fields[i];
        const DbaseField& y = b.fields[i];
        if (x.name != y.name || x.type != y.type || x.start != y.start || x.length != y.length)
            return false;
    }
    return true;
}

std::string dbase_memo_name(const std::string& path, uint8_t version) {
    const char* extension = version == 0x83 ? "DBT" : version == 0xF5 ? "FPT" : nullptr;
    if (extension == nullptr) return {};
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a directory: a.b/table has no extension and becomes
    // a.b/table.DBT for 0x83.
    const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    std::string stem = has_extension ? path.substr(0, dot) : path;
    // The first letter of the old extension decides for all three: x.dbf gives x.dbt, x.Dbf gives
    // x.DBT.
    bool lower = has_extension && dot + 1 < path.size() &&
                 std::islower(static_cast<unsigned char>(path[dot + 1]));
    std::string memo = stem + ".";
    for (const char* c = extension; *c; ++c)
        memo.push_back(lower ? static_cast<char>(std::tolower(static_cast<unsigned char>(*c))) : *c);
    return memo;
}
