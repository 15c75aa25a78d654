// The line reader on every thread against the reader on one: large buffers are scanned in
// pieces on the pool, and each load must come out as one thread reads it, entry for entry and
// byte for byte (the NULs written over the line ends included), with the same longest line,
// first line end, bytes read and result, and a line too long for a buffer must end the run
// with the same message.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/console_reporter.h"
#include "engine/line_end.h"
#include "platform/file_io.h"
#include "records/key_compare.h"
#include "records/record_reader.h"
#include "tests/support/test_support.h"

namespace {

using test_support::TempDir;

// What one load left: its result and count, each entry as (buffer, offset, length), and the
// bytes of every buffer up to its last record.
struct LoadImage {
    int result = 0;
    std::vector<int64_t> entries;
    std::vector<std::string> buffers;
    int64_t longest = 0;
    int64_t bytes_read = 0;
    LineEnd line_end = LineEnd::kCrLf;

    bool operator==(const LoadImage&) const = default;
};

struct ReaderCase {
    const char* name;
    std::string content;
    int64_t room;      // bytes of each buffer
    int buffers;       // buffers given
    int64_t capacity;  // entries of the table
    LineRule rule;
    int16_t record_length = 0;  // fixed records of this length; 0 for lines
    bool dbase = false;         // a record that begins with 0x1A ends the table
};

// Every load of c's input read with threads threads.
std::vector<LoadImage> read_loads(const ReaderCase& c, const char* threads) {
    setenv("ORDAX_THREADS", threads, 1);
    TempDir dir;
    const std::string path = dir.file("input.dat");
    test_support::write_file(path, c.content);
    const int fd = platform_open_read(path.c_str());
    EXPECT_GE(fd, 0);
    std::vector<char*> buffers(kMaxTextBuffers, nullptr);
    for (int i = 0; i < c.buffers; ++i) {
        buffers[i] = static_cast<char*>(std::malloc(static_cast<size_t>(c.room + kRecordSlack)));
        std::memset(buffers[i], 0, static_cast<size_t>(c.room + kRecordSlack));
    }
    std::vector<RecordEntry> table(static_cast<size_t>(c.capacity));
    int64_t capacity = c.capacity;
    int64_t longest = 0;
    int64_t bytes_read = 0;
    RecordReader reader(path.c_str(), console_reporter(), c.rule);
    std::vector<LoadImage> loads;
    for (int guard = 0; guard < 10000; ++guard) {
        LoadImage load;
        int64_t count = 0;
        load.result = reader.read(table.data(), &count, buffers.data(), c.room, fd,
                                  c.record_length, c.dbase, &capacity, &longest, &bytes_read);
        for (int64_t e = 1; e <= count; ++e) {
            const RecordEntry& entry = table[static_cast<size_t>(e)];
            int b = 0;
            while (buffers[b] == nullptr || entry.text < buffers[b] ||
                   entry.text > buffers[b] + c.room)
                ++b;
            load.entries.insert(load.entries.end(), {b, entry.text - buffers[b], entry.length});
        }
        // Each buffer up to the NUL after its last record: a buffer the reader added holds
        // bytes of its own past those.
        std::vector<int64_t> extent(kMaxTextBuffers, 0);
        for (size_t e = 0; e < load.entries.size(); e += 3)
            extent[static_cast<size_t>(load.entries[e])] =
                std::max(extent[static_cast<size_t>(load.entries[e])],
                         load.entries[e + 1] + load.entries[e + 2] + 1);
        for (int b = 0; b < kMaxTextBuffers && buffers[b] != nullptr; ++b)
            load.buffers.emplace_back(buffers[b], static_cast<size_t>(extent[b]));
        load.longest = longest;
        load.bytes_read = bytes_read;
        load.line_end = reader.line_end();
        loads.push_back(std::move(load));
        if (loads.back().result == -1) break;
    }
    for (char* buffer : buffers) std::free(buffer);
    platform_close(fd);
    unsetenv("ORDAX_THREADS");
    return loads;
}

// Every load of c read on four threads is the load read on one: result, entries and bytes read,
// and for lines also the buffers' bytes, the longest line and the line end found.
void expect_loads_as_on_one_thread(const ReaderCase& c, bool lines) {
    SCOPED_TRACE(c.name);
    const std::vector<LoadImage> one = read_loads(c, "1");
    const std::vector<LoadImage> many = read_loads(c, "4");
    ASSERT_EQ(one.size(), many.size());
    for (size_t l = 0; l < one.size(); ++l) {
        SCOPED_TRACE("load " + std::to_string(l + 1));
        EXPECT_EQ(one[l].result, many[l].result);
        EXPECT_EQ(one[l].entries.size(), many[l].entries.size());
        EXPECT_TRUE(one[l].entries == many[l].entries) << "the entries differ";
        EXPECT_EQ(one[l].bytes_read, many[l].bytes_read);
        if (!lines) continue;
        EXPECT_TRUE(one[l].buffers == many[l].buffers) << "the buffers' bytes differ";
        EXPECT_EQ(one[l].longest, many[l].longest);
        EXPECT_EQ(one[l].line_end, many[l].line_end);
    }
}

// Lines of random length up to longest (and now and then one of several pieces' length), with
// CR LF or LF ends, empty lines, CRs inside, and ^Z bytes inside lines and, where mark_at is
// set, one right after a line end at about that share of the input.
std::string random_lines(int64_t bytes, int longest, unsigned seed, double mark_at = -1) {
    std::mt19937 random(seed);
    std::string content;
    content.reserve(static_cast<size_t>(bytes + longest));
    while (static_cast<int64_t>(content.size()) < bytes) {
        if (mark_at >= 0 && content.size() >= static_cast<size_t>(bytes * mark_at)) {
            content += '\x1A';
            mark_at = -1;
        }
        int length = static_cast<int>(random() % (longest + 1));
        if (random() % 5000 == 0) length = 600 << 10;
        for (int k = 0; k < length; ++k) {
            const unsigned r = random() % 64;
            // A ^Z that begins a line would end the data there.
            const bool mark = r == 1 && k > 0;
            content += r == 0 ? '\r' : mark ? '\x1A' : static_cast<char>('a' + r % 26);
        }
        content += random() % 4 == 0 ? "\n" : "\r\n";
    }
    return content;
}

TEST(ParallelReader, EveryLoadIsTheOneThreadLoad) {
    const LineRule original;
    const LineRule zero_ended = plain_lines('\0');
    std::string nul_lines = random_lines(6 << 20, 120, 7);
    for (char& byte : nul_lines)
        if (byte == '\n') byte = '\0';
    const std::vector<ReaderCase> cases = {
        {"short lines in large buffers", random_lines(12 << 20, 120, 1), 3 << 20, 3, 1 << 20,
         original},
        {"long lines, some longer than a piece", random_lines(12 << 20, 3000, 2), 4 << 20, 2,
         1 << 20, original},
        {"a table that fills up in the middle of a buffer", random_lines(8 << 20, 100, 3),
         4 << 20, 2, 54321, original},
        {"a ^Z after a line end ends the data", random_lines(10 << 20, 100, 4, 0.37), 4 << 20,
         2, 1 << 20, original},
        {"a ^Z right at the start of the data", "\x1A" + random_lines(3 << 20, 100, 5), 4 << 20,
         1, 1 << 20, original},
        {"CR, ^Z and LF are data where a NUL ends lines", nul_lines, 2 << 20, 3, 1 << 20,
         zero_ended},
        {"sort(1)'s LF lines", random_lines(6 << 20, 200, 8, 0.5), 2 << 20, 3, 1 << 20,
         plain_lines('\n')},
        {"a last line without its line end", random_lines(5 << 20, 80, 9) + "last line", 2 << 20,
         2, 1 << 20, original},
    };
    for (const ReaderCase& c : cases) expect_loads_as_on_one_thread(c, true);
}

// Fixed records of length, random letters with 0x1A bytes inside them; where mark_at is set,
// the record at about that share of the input begins with 0x1A.
std::string random_records(int64_t records, int length, unsigned seed, double mark_at = -1) {
    std::mt19937 random(seed);
    const size_t size = static_cast<size_t>(records * length);
    std::string content(size, ' ');
    for (char& byte : content)
        byte = random() % 50 == 0 ? '\x1A' : static_cast<char>('a' + random() % 26);
    for (size_t at = 0; at < size; at += static_cast<size_t>(length))
        if (content[at] == '\x1A') content[at] = 'z';
    if (mark_at >= 0)
        content[static_cast<size_t>(static_cast<int64_t>(records * mark_at) * length)] = '\x1A';
    return content;
}

// Fixed records: the entries, the bytes read and the result of every load as on one thread,
// where the table cuts a buffer, where a dBase table's end-of-file byte ends it (anywhere in
// a large buffer, or first), and where the input ends inside a record.
TEST(ParallelReader, EveryFixedLoadIsTheOneThreadLoad) {
    const LineRule rule;
    const std::vector<ReaderCase> cases = {
        {"records in large buffers", random_records(600000, 24, 21), 4 << 20, 3, 1 << 20, rule,
         24},
        {"a table that fills up in the middle of a buffer", random_records(600000, 24, 22),
         4 << 20, 2, 200001, rule, 24},
        {"0x1A at the start of records of a plain file is data",
         random_records(500000, 24, 23, 0.6), 4 << 20, 2, 1 << 20, rule, 24},
        {"a dBase table's end-of-file byte late in a buffer", random_records(500000, 24, 24, 0.6),
         4 << 20, 2, 1 << 20, rule, 24, true},
        {"a dBase table's end-of-file byte early in a buffer",
         random_records(500000, 24, 25, 0.0004), 8 << 20, 1, 1 << 20, rule, 24, true},
        {"a dBase table's end-of-file byte first", random_records(300000, 24, 26, 0), 4 << 20, 2,
         1 << 20, rule, 24, true},
        {"an input that ends inside a record", random_records(400000, 24, 27) + "short", 4 << 20,
         2, 1 << 20, rule, 24},
    };
    for (const ReaderCase& c : cases) expect_loads_as_on_one_thread(c, false);
}

// A line longer than a buffer ends the run as it does on one thread, after lines the pieces
// took before it.
TEST(ParallelReaderDeathTest, ALineLongerThanABufferEndsTheRunAsOnOneThread) {
    const std::string content = random_lines(3 << 20, 100, 11) + std::string(5 << 20, 'x') + "\n";
    const ReaderCase c{"too long", content, 2 << 20, 3, 1 << 20, LineRule{}};
    for (const char* threads : {"1", "4"})
        EXPECT_EXIT(read_loads(c, threads), testing::ExitedWithCode(4),
                    "longer than the 2097152 bytes a text buffer holds")
            << "threads " << threads;
}

}  // namespace
