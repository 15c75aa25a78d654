// dBase tables built byte by byte for the tests.
#include "tests/dbase/dbase_tables.h"

#include <cstring>
#include <sstream>
#include <stdexcept>

namespace dbase_tables {

namespace {

// Stores the low byte first, so 521 (0x0209) becomes 09 02. It overwrites bytes in place, so the
// string must already reach offset + 1, and bits above the low 16 are dropped.
void put_u16(std::string& bytes, size_t offset, int value) {
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void put_u32(std::string& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

// The count starts at 1 for the deletion mark that records() puts ahead of the fields. Widths 12,
// 8, 1, 8 and 6 thus give 36.
int record_length(const std::vector<Field>& fields) {
    int length = 1;
    for (const Field& field : fields) length += field.length;
    return length;
}

// The size is 32 bytes, 32 per field and one terminator, so five fields give 193, which is also
// the word stored at offset 8. A record_length_word of 0 means the length is computed from the
// fields; any other value is stored as given, even if it disagrees with them.
std::string dbase3_header(uint8_t version, const std::vector<Field>& fields, uint32_t records,
                          int record_length_word) {
    std::string header(32 + 32 * fields.size() + 1, '\0');
    header[0] = static_cast<char>(version);
    header[1] = 99;
    header[2] = 12;
    header[3] = 31;
    put_u32(header, 4, records);
    put_u16(header, 8, static_cast<int>(header.size()));
    put_u16(header, 10, record_length_word != 0 ? record_length_word : record_length(fields));
    for (size_t i = 0; i < fields.size(); ++i) {
        size_t at = 32 + 32 * i;
        // The type sits 11 bytes into the descriptor, so a limit of 10 keeps at least one zero
        // byte after the name.
        if (fields[i].name.size() > 10) throw std::invalid_argument("field name too long");
        std::memcpy(&header[at], fields[i].name.data(), fields[i].name.size());
        header[at + 11] = fields[i].type;
        header[at + 16] = static_cast<char>(fields[i].length);
    }
    header.back() = 0x0D;
    return header;
}

// The header is 521 bytes however many fields there are: 8 + 32 * 16 + 1.
std::string dbase2_header(const std::vector<Field>& fields, uint16_t records,
                          int record_length_word) {
    if (fields.size() > 32) throw std::invalid_argument("dBase II holds 32 fields");
    std::string header(521, '\0');
    header[0] = 0x02;
    put_u16(header, 1, records);
    header[3] = 12;
    header[4] = 31;
    header[5] = 99;
    put_u16(header, 6, record_length_word != 0 ? record_length_word : record_length(fields));
    for (size_t i = 0; i < fields.size(); ++i) {
        size_t at = 8 + 16 * i;
        std::memcpy(&header[at], fields[i].name.data(), fields[i].name.size());
        header[at + 11] = fields[i].type;
        header[at + 12] = static_cast<char>(fields[i].length);
    }
    // With fewer than 32 fields the terminator directly follows the last descriptor, at offset 56
    // for three fields. With 32 that position is 520, which the next line fills.
    if (fields.size() < 32) header[8 + 16 * fields.size()] = 0x0D;
    header[520] = 0x0D;
    return header;
}

// Cutting before padding keeps the pad size from going below zero. A value that is too long loses
// its tail; "7" in an N field of 10 becomes nine spaces and the 7.
std::string fit(const Field& field, const std::string& value) {
    std::string cut = value.substr(0, static_cast<size_t>(field.length));
    std::string pad(static_cast<size_t>(field.length) - cut.size(), ' ');
    bool numeric = field.type == 'N' || field.type == 'F' || field.type == 'M';
    return numeric ? pad + cut : cut + pad;
}

// The leading space marks a record as not deleted. A row with fewer values than fields makes at()
// throw, while surplus values are ignored.
std::string records(const std::vector<Field>& fields, const std::vector<Row>& rows) {
    std::string bytes;
    for (const Row& row : rows) {
        bytes += ' ';
        for (size_t i = 0; i < fields.size(); ++i) bytes += fit(fields[i], row.at(i));
    }
    return bytes;
}

std::string dbase3_table(uint8_t version, const std::vector<Field>& fields,
                         const std::vector<Row>& rows) {
    return dbase3_header(version, fields, static_cast<uint32_t>(rows.size())) +
           records(fields, rows) + '\x1A';
}

std::string dbase2_table(const std::vector<Field>& fields, const std::vector<Row>& rows) {
    return dbase2_header(fields, static_cast<uint16_t>(rows.size())) + records(fields, rows) +
           '\x1A';
}

// The first 512 bytes are the header, so the first text starts at block 1. Two 0x1A bytes end each
// text: 510 characters still fit one block, 511 take two.
std::string dbt_memo_file(const std::vector<std::string>& texts) {
    std::string bytes(512, '\0');
    for (const std::string& text : texts) {
        std::string block = text + "\x1A\x1A";
        block.resize((block.size() + 511) / 512 * 512, '\0');
        bytes += block;
    }
    // The next free block number is known only once all texts are appended, so it is written last.
    put_u32(bytes, 0, static_cast<uint32_t>(bytes.size() / 512));
    return bytes;
}

// Numbers here are stored high byte first, unlike in the table headers. Each text follows an
// 8-byte prefix holding the type 1 and its length, so up to 56 characters fit one 64-byte block,
// and the first text starts at block 512 / 64 = 8.
std::string fpt_memo_file(const std::vector<std::string>& texts) {
    const uint32_t block_size = 64;
    std::string bytes(512, '\0');
    auto put_be32 = [](std::string& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    };
    for (const std::string& text : texts) {
        std::string block(8, '\0');
        put_be32(block, 0, 1);
        put_be32(block, 4, static_cast<uint32_t>(text.size()));
        block += text;
        block.resize((block.size() + block_size - 1) / block_size * block_size, '\0');
        bytes += block;
    }
    put_be32(bytes, 0, static_cast<uint32_t>(bytes.size() / block_size));
    bytes[6] = 0;
    bytes[7] = static_cast<char>(block_size);
    return bytes;
}

// Stops at a 0x1A where a record's deletion mark would be, or when less than a whole record
// remains, so a cut-off last record is left out.
std::vector<std::string> split_records(const std::string& table, int header_length,
                                       int record_length) {
    std::vector<std::string> result;
    size_t at = static_cast<size_t>(header_length);
    while (at + static_cast<size_t>(record_length) <= table.size() && table[at] != '\x1A') {
        result.push_back(table.substr(at, static_cast<size_t>(record_length)));
        at += static_cast<size_t>(record_length);
    }
    return result;
}

// Position 0 is the deletion mark, so fields start at 1; after widths 20 and 8, field 2 begins at
// 29. The padding stays in the result, and index must name an existing field.
std::string field_value(const std::vector<Field>& fields, const std::string& record, int index) {
    size_t at = 1;
    for (int i = 0; i < index; ++i) at += static_cast<size_t>(fields[i].length);
    return record.substr(at, static_cast<size_t>(fields[index].length));
}

// Text ahead of the first "Record: " line is dropped, as are blank lines and the "Record: " lines
// themselves.
std::vector<std::string> dbfdump_records(const std::string& dump) {
    std::vector<std::string> records;
    std::istringstream lines(dump);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Record: ", 0) == 0)
            records.emplace_back();
        else if (!line.empty() && !records.empty())
            records.back() += line + "\n";
    }
    return records;
}

// The create mode also needs the table type as a third argument; any other mode prints one line
// per record. Memo texts grow by 90 characters a record, up to 810, so the later ones exceed 512
// bytes.
const char kPythonDbfScript[] = R"(
import datetime, sys, dbf
mode, name = sys.argv[1], sys.argv[2]
if mode == 'create':
    table = dbf.Table(name, 'name C(12); amt N(8,2); paid L; when D; note M',
                      dbf_type=sys.argv[3])
    table.open(dbf.READ_WRITE)
    names = ['smith', 'jones', 'brown', 'adams', 'zeta', 'lee', 'ng', 'ortiz', 'kim', 'diaz']
    for i, who in enumerate(names):
        table.append((who, (i * 37 % 11) - 4.5, i % 3 == 0,
                      datetime.date(1990 + (i * 7) % 20, 1 + i % 12, 1 + (i * 5) % 28),
                      'memo of %s: %s' % (who, 'x' * (i * 90))))
    table.close()
else:
    table = dbf.Table(name)
    table.open()
    for record in table:
        print('%s|%.2f|%s|%s|%s' % (record.name.strip(), record.amt, record.paid,
                                    record.when.strftime('%Y%m%d'), record.note))
    table.close()
)";


}  // namespace dbase_tables
