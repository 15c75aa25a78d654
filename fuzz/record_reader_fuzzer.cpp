// The record reader on any input, load by load, and compare_records on the records it hands
// over; for delimited records also the field locator and the numeric normaliser.
//
// Input: a header that sets up the job, then the file's bytes.
//   byte 0  format: 0 fixed records, 1 variable lines, 2 delimited lines (value mod 3);
//           bit 2 makes a fixed file a dBase table (its 0x1A record ends it)
//   byte 1  fixed record length - 1
//   byte 2  room of a text buffer: fixed, that many records + 1; lines, 8 + the value
//   byte 3  bits 0-1: text buffers - 1 (at most 3); bits 2-7: record table capacity - 3
//           (bit 7 instead gives a table of 4000 entries, so the reader grows its buffers)
//   byte 4  keys - 1 (mod 4), then five bytes a key: type and order (type "CUBHL9" index in
//           bits 0-6 mod 6, bit 7 descending), start (two bytes; delimited: field number mod
//           8), length - 1.
// Small buffers and tables make lines cross buffers and loads, and loads end on a full table.
//
// Checks: the records of every load are the file's, in order and with their lengths, as a plain
// model of the formats cuts it (a line too long for a buffer must end the run with exit code
// 4, and nothing else may end it), and the line-end form is the first line end's; within a
// load every record compares equal to itself and swapping two records turns the answer round,
// and the comparisons leave the buffers as they were; located fields lie inside their record,
// and normalised numbers are the documented 16 characters.
//
// One rule of the numeric text type (9) breaks the two properties, and stays: the difference
// of the two values decides, and a difference that is not a number gives +1 in both orders.
// A text such as 1e5000 reads as an infinity even in extended precision, so two such fields
// (or one field with itself) give +1 both ways. Pairs where a numeric key may read an
// infinity in both records are left out of the checks.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <memory>

#include "console/console_reporter.h"
#include "engine/job.h"
#include "engine/line_end.h"
#include "fuzz/fuzz_support.h"
#include "platform/file_io.h"
#include "records/delimited_fields.h"
#include "records/key_compare.h"
#include "records/record_reader.h"

using fuzz_support::exit_code_of;

namespace {

// The keys of the input being fuzzed, and the order bound from them.
KeyField keys_read[kKeyEntries];
int key_count = 0;
std::unique_ptr<KeyFieldOrder> order;
std::unique_ptr<FieldWarnings> warnings = std::make_unique<FieldWarnings>(console_reporter());

constexpr size_t kFixedHeader = 5;
constexpr size_t kKeyBytes = 5;
constexpr int kComparedRecords = 16;  // records of a load compared pairwise
constexpr int kLocatedFields = 6;     // field numbers located in every delimited record
const char kKeyTypes[] = "CUBHL9";

fuzz_support::ScratchFile* input = nullptr;

struct Job {
    int format;             // 0 fixed, 1 lines, 2 delimited
    bool dbase;
    int16_t record_length;  // as the job block holds it
    int64_t room;
    int buffers;
    int64_t capacity;
};

// The records a model of the formats cuts from the file, whether the reader must refuse a
// line as too long for its buffers, and the form of the first line end.
struct ModelRecords {
    std::vector<std::string> records;
    bool line_too_long = false;
    LineEnd form = LineEnd::kCrLf;
    int64_t longest = 0;  // the longest line with its line end (a last line without one: + 2)
};

ModelRecords model_fixed(const std::string& file, const Job& job) {
    ModelRecords model;
    for (size_t at = 0; at + job.record_length <= file.size(); at += job.record_length) {
        if (job.dbase && file[at] == '\x1A') break;
        model.records.push_back(file.substr(at, job.record_length));
    }
    return model;
}

// Lines end at LF, a CR right before it belonging to the line end; a 0x1A right after a line
// end ends the data; the bytes after the last line end are the last line, a 0x1A at their end
// dropped.
ModelRecords model_lines(const std::string& file, const Job& job) {
    ModelRecords model;
    size_t start = 0;
    bool form_seen = false;
    for (;;) {
        size_t end = file.find('\n', start);
        if (end == std::string::npos) break;
        if (static_cast<int64_t>(end - start) + 1 > job.room) {
            model.line_too_long = true;
            return model;
        }
        const bool crlf = end > start && file[end - 1] == '\r';
        if (!form_seen) model.form = crlf ? LineEnd::kCrLf : LineEnd::kLf;
        form_seen = true;
        model.records.push_back(file.substr(start, end - (crlf ? 1 : 0) - start));
        model.longest = std::max(model.longest, static_cast<int64_t>(end + 1 - start));
        start = end + 1;
        if (start < file.size() && file[start] == '\x1A') return model;
    }
    if (static_cast<int64_t>(file.size() - start) >= job.room) {
        model.line_too_long = true;
        return model;
    }
    std::string last = file.substr(start);
    if (!last.empty() && last.back() == '\x1A') last.pop_back();
    if (!last.empty()) {
        model.records.push_back(last);
        model.longest = std::max(model.longest, static_cast<int64_t>(last.size()) + 2);
    }
    return model;
}

// The record's bytes as the reader left them, by the length in its table entry; a line is
// followed by the NUL its line end became.
std::string record_text(const RecordEntry& record, const Job& job) {
    if (job.format != 0) FUZZ_CHECK(record.text[record.length] == '\0');
    return std::string(record.text, record.length);
}

// normalise_numeric_field by its documented rule: blanks, tabs and one plus sign in front are
// dropped; the rest is right-aligned over zeros, a leading minus sign moved to the first
// column; a text longer than 16 characters reads as 16 zeros (the sign kept).
std::string model_normalised(const char* field, int length) {
    std::string text(field, static_cast<size_t>(length));
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (at < text.size() && text[at] == '+') ++at;
    text = text.substr(at);
    const bool negative = !text.empty() && text[0] == '-';
    std::string normalised(kNumericFieldWidth, '0');
    if (text.size() <= static_cast<size_t>(kNumericFieldWidth)) {
        if (negative) text[0] = '0';
        normalised.replace(kNumericFieldWidth - text.size(), text.size(), text);
    }
    if (negative) normalised[0] = '-';
    return normalised;
}

void check_delimited_fields(const char* record) {
    const size_t record_length = std::strlen(record);
    for (int number = 0; number < kLocatedFields; ++number) {
        int length = -1;
        const char* field = find_delimited_field(record, number, &length);
        if (field == nullptr) {
            FUZZ_CHECK(length == 0);
            continue;
        }
        FUZZ_CHECK(field >= record && length >= 0);
        FUZZ_CHECK(field + length <= record + record_length);
        if (field > record && field[-1] != '"' && field[-1] != '\'') FUZZ_CHECK(field[-1] == ',');

        char buffer[kNumericBufferSize];
        int normalised_length = length;
        const char* normalised =
            normalise_numeric_field(record, buffer, field, &normalised_length, number, *warnings);
        FUZZ_CHECK(normalised == buffer && normalised_length == kNumericFieldWidth);
        FUZZ_CHECK(buffer[kNumericFieldWidth] == '\0');
        FUZZ_CHECK(model_normalised(field, length) == std::string(buffer, kNumericFieldWidth));
    }
}

// True when a numeric text reads as an infinity: white space, a sign, then a digit (or a point
// and a digit), not a hexadecimal number, and too large for extended precision.
bool reads_as_infinity(const std::string& text) {
    size_t p = text.find_first_not_of(" \t\n\v\f\r");
    if (p == std::string::npos) return false;
    const size_t number = p;
    if (text[p] == '-' || text[p] == '+') ++p;
    auto digit = [&](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    if (!digit(p) && !(p < text.size() && text[p] == '.' && digit(p + 1))) return false;
    if (text[p] == '0' && p + 1 < text.size() && (text[p + 1] == 'x' || text[p + 1] == 'X'))
        return false;
    return std::isinf(std::strtold(text.c_str() + number, nullptr));
}

// Per record, a bit for every numeric key whose field may read as an infinity, as it stands
// in the record or as the normaliser pads it.
uint32_t infinite_numeric_keys(const RecordEntry& record, const Job& job) {
    uint32_t keys = 0;
    for (int i = 0; i < key_count; ++i) {
        const KeyField& key = keys_read[i];
        if (key.type != '9') continue;
        bool infinite;
        if (job.format == 2) {
            int length = 0;
            const char* field = find_delimited_field(record.text, key.start, &length);
            if (field == nullptr) continue;
            infinite = reads_as_infinity(field) ||
                       reads_as_infinity(model_normalised(field, length));
        } else {
            // The key's bytes inside the record; those past its end read as NULs.
            const std::string whole(record.text, record.length);
            const std::string text = key.start < static_cast<int>(whole.size())
                                         ? whole.substr(static_cast<size_t>(key.start), key.length)
                                         : std::string();
            infinite = reads_as_infinity(text.substr(0, text.find('\0')));
        }
        if (infinite) keys |= 1u << i;
    }
    return keys;
}

// Self-comparison gives 0 and swapping a pair flips the answer, for the first records of the
// load; the comparisons write nothing.
void check_comparisons(const RecordEntry* table, int64_t count, char** buffers, const Job& job) {
    const size_t buffer_bytes = static_cast<size_t>(job.room + kRecordSlack);
    std::vector<std::string> before;
    for (int i = 0; i < kMaxTextBuffers && buffers[i] != nullptr; ++i)
        before.emplace_back(buffers[i], buffer_bytes);

    const int64_t compared = count < kComparedRecords ? count : kComparedRecords;
    uint32_t infinite[kComparedRecords + 1];
    for (int64_t i = 1; i <= compared; ++i) infinite[i] = infinite_numeric_keys(table[i], job);
    for (int64_t i = 1; i <= compared; ++i) {
        const RecordEntry& a = table[i];
        if (infinite[i] == 0) FUZZ_CHECK(order->compare(a.text, a.length, a.text, a.length) == 0);
        for (int64_t j = i + 1; j <= compared; ++j) {
            const RecordEntry& b = table[j];
            int forward = order->compare(a.text, a.length, b.text, b.length);
            int backward = order->compare(b.text, b.length, a.text, a.length);
            FUZZ_CHECK(forward >= -1 && forward <= 1);
            if ((infinite[i] & infinite[j]) == 0) FUZZ_CHECK(backward == -forward);
        }
    }
    for (size_t i = 0; i < before.size(); ++i)
        FUZZ_CHECK(std::memcmp(before[i].data(), buffers[i], buffer_bytes) == 0);
}

Job read_job(const uint8_t* data) {
    Job job;
    job.format = data[0] % 3;
    job.dbase = job.format == 0 && (data[0] & 4) != 0;
    job.record_length = static_cast<int16_t>(job.format == 0 ? data[1] + 1 : job.format == 1 ? 0 : -1);
    job.room = job.format == 0 ? int64_t{job.record_length} * (data[2] % 8 + 1) : 8 + data[2];
    job.buffers = (data[3] & 3) % 3 + 1;
    job.capacity = data[3] & 0x80 ? 4000 : 3 + (data[3] >> 2);
    return job;
}

void set_keys(const uint8_t* key_bytes, int keys, const Job& job) {
    key_count = keys;
    for (int i = 0; i < keys; ++i) {
        const uint8_t* b = key_bytes + kKeyBytes * i;
        KeyField& key = keys_read[i];
        key.type = kKeyTypes[(b[0] & 0x7F) % 6];
        key.order = static_cast<int16_t>(b[0] & 0x80 ? 1 : -1);
        const int start = b[1] | b[2] << 8;
        key.start = static_cast<int16_t>(job.format == 2 ? start % 8 : start % 4096);
        key.length = static_cast<uint8_t>(job.format == 2 ? 255 : b[3] + 1);
    }
    order = std::make_unique<KeyFieldOrder>(keys_read, keys + 1, job.record_length,
                                            console_reporter());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static fuzz_support::ScratchFile file("RECORDS.DAT");
    input = &file;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kFixedHeader) return 0;
    const Job job = read_job(data);
    const int keys = data[4] % 4 + 1;
    const size_t header = kFixedHeader + kKeyBytes * keys;
    if (size < header) return 0;
    set_keys(data + kFixedHeader, keys, job);
    const std::string file(reinterpret_cast<const char*>(data + header), size - header);
    input->write(data + header, size - header);
    const ModelRecords model = job.format == 0 ? model_fixed(file, job) : model_lines(file, job);

    char* buffers[kMaxTextBuffers] = {};
    for (int i = 0; i < job.buffers; ++i)
        buffers[i] = static_cast<char*>(std::malloc(static_cast<size_t>(job.room + kRecordSlack)));
    std::vector<RecordEntry> table(static_cast<size_t>(job.capacity) + 1);
    int64_t capacity = job.capacity;
    const int fd = platform_open_read(input->os2_name().c_str());
    FUZZ_CHECK(fd >= 0);

    RecordReader reader(input->os2_name().c_str(), console_reporter());
    size_t next = 0;  // the model's record the next one read must be
    int64_t longest = 0;
    int64_t bytes_read = 0;
    int loads = 0;
    const int ended = exit_code_of([&] {
        for (;;) {
            int64_t count = -1;
            const int result = reader.read(table.data(), &count, buffers, job.room, fd,
                                           job.record_length, job.dbase, &capacity, &longest,
                                           &bytes_read);
            FUZZ_CHECK(count >= 0 && count <= capacity - 2);
            FUZZ_CHECK(++loads <= static_cast<int>(file.size()) + 2);
            for (int64_t i = 1; i <= count; ++i) {
                FUZZ_CHECK(next < model.records.size());
                FUZZ_CHECK(record_text(table[i], job) == model.records[next]);
                ++next;
                if (job.format == 2) check_delimited_fields(table[i].text);
            }
            check_comparisons(table.data(), count, buffers, job);
            if (result == -1) return;
            FUZZ_CHECK(result > 0);
        }
    });
    platform_close(fd);
    for (char* buffer : buffers) std::free(buffer);

    if (model.line_too_long) {
        FUZZ_CHECK(ended == 4);
        return 0;
    }
    FUZZ_CHECK(ended < 0);
    FUZZ_CHECK(next == model.records.size());
    if (job.format != 0) FUZZ_CHECK(reader.line_end() == model.form && longest == model.longest);
    if (job.format == 0) FUZZ_CHECK(bytes_read == static_cast<int64_t>(next) * job.record_length);
    FUZZ_CHECK(bytes_read <= static_cast<int64_t>(file.size()));
    return 0;
}
