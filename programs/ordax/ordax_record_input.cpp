// Reading the inputs of an ordax record job into records.
#include "programs/ordax/ordax_record_input.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/exit.h"
#include "platform/thread_pool.h"
#include "programs/ordax/ordax_record_options.h"

namespace {

// Decides how a job's inputs divide into records, then loads them and cuts them up in place.
// inspect_inputs settles one RecordLayoutOfJob for all the names, probing for dBase tables where
// plain lines are expected; read_record_input then reads an input whole and records spans that
// point into its bytes. parse_ordax_command_line uses the same probe to decide whether keys given
// by name can stand. header_record_bytes and csv_records_are_lines answer questions about a file
// through a read-only mapping, without loading it. Errors in the data end the program, while the
// probes and the mapping report failure by their result.
std::string named(const std::string& name) {
    return name == "-" ? std::string("-") : quote_file_name(name);
}

// Up to count bytes from the start of the file (fewer at its end); false when it cannot be
// opened or read (the reading proper reports that).
bool read_head(int fd, size_t count, std::string& out) {
    // pread leaves the descriptor's own position alone, so a second call with a larger count
    // starts again at the first byte.
    out.resize(count);
    size_t got = 0;
    while (got < count) {
        ssize_t more = pread(fd, out.data() + got, count - got, static_cast<off_t>(got));
        if (more < 0 && errno == EINTR) continue;
        if (more < 0) return false;
        if (more == 0) break;
        got += static_cast<size_t>(more);
    }
    out.resize(got);
    return true;
}

// The table a regular file holds, or none; a sound header the sort cannot take ends the run.
std::optional<DbaseTable> table_in(const std::string& name) {
    DbaseTable table;
    switch (probe_dbase_file(name, table)) {
        case DbaseHeaderKind::kNotTable: return std::nullopt;
        case DbaseHeaderKind::kTable: return table;
        case DbaseHeaderKind::kOtherTable: break;
    }
    // For these versions the message blames the disagreement between size and header; for the rest
    // it names the version itself.
    if (table.version == 0x02 || table.version == 0x03 || table.version == 0x83 ||
        table.version == 0xF5)
        fatal(2, "ordax: %s: a dBase table whose size does not agree with its header (%lld "
                 "records of %lld bytes)\n",
              named(name).c_str(), static_cast<long long>(table.record_count),
              static_cast<long long>(table.record_length));
    fatal(2, "ordax: %s: a dBase table of version 0x%02X, which ordax does not sort (it sorts "
             "dBase II, dBase III and FoxPro tables)\n",
          named(name).c_str(), table.version);
}

[[noreturn]] void short_record(const std::string& name, int64_t offset, int64_t bytes,
                               int64_t size) {
    fatal(2, "ordax: %s: the last record, at byte offset %lld, holds %lld bytes of %lld\n",
          named(name).c_str(), static_cast<long long>(offset), static_cast<long long>(bytes),
          static_cast<long long>(size));
}

std::vector<char> read_all(const std::string& name) {
    int fd = name == "-" ? 0 : open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail_on_file("cannot read", name, errno);
    std::vector<char> bytes;
    struct stat status{};
    size_t size = 0;
    // The size is only a first guess that saves regrowing: the loop below still reads to the real
    // end, so a file that grows meanwhile, or a pipe, is taken whole.
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
        bytes.resize(static_cast<size_t>(status.st_size) + 1);
    while (true) {
        // Keeps room for at least 65536 more bytes and the final NUL, so read is not asked for 0
        // bytes and a result of 0 does mean the end. After a file of 1000000 bytes is read into
        // 1000001, the vector doubles to 2000002 before the read that finds the end.
        if (bytes.size() < size + (1 << 16) + 1) bytes.resize(std::max(bytes.size() * 2, size + (1 << 16) + 1));
        ssize_t got = read(fd, bytes.data() + size, bytes.size() - size - 1);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail_on_file("read failed", name, errno);
        if (got == 0) break;
        size += static_cast<size_t>(got);
    }
    if (fd != 0) close(fd);
    // cut_records counts on exactly one byte past the data and takes the size less one as the
    // input's length.
    bytes.resize(size + 1);
    bytes[size] = '\0';
    return bytes;
}

// Cuts bytes into records of layout; the first one is the header when the layout keeps one.
void cut_records(RecordInput& input, const RecordLayoutOfJob& layout) {
    // The spans are pointers into input.bytes, so that vector must not be resized or reallocated
    // once the records are cut.
    char* data = input.bytes.data();
    const int64_t size = static_cast<int64_t>(input.bytes.size()) - 1;
    std::vector<RecordSpan>& records = input.records;
    if (layout.table) {
        // The table's own header: each input's counts its records.
        DbaseTable table;
        // The layout came from an earlier opening of the file. Reading the header again from the
        // loaded bytes keeps the count and offsets used below in step with what is in memory.
        if (read_dbase_table(reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(size),
                             size, table) !=
                DbaseHeaderKind::kTable ||
            !same_dbase_layout(table, *layout.table))
            fatal(2, "ordax: %s: the dBase table changed while it was read\n",
                  named(input.name).c_str());
        // With a header of 97 bytes and records of 25, record 2 starts at 97 + 2 * 25 = 147. Bytes
        // after the last counted record are left out.
        for (int64_t i = 0; i < table.record_count; ++i)
            records.push_back({data + table.header_length + i * table.record_length,
                               table.record_length});
        return;
    }
    if (layout.record_size > 0) {
        // The division drops the remainder: 1050 bytes in records of 100 give whole = 1000, and
        // the message reports 50 bytes of 100 at offset 1000.
        const int64_t whole = size / layout.record_size * layout.record_size;
        if (whole != size) short_record(input.name, whole, size - whole, layout.record_size);
        for (int64_t at = 0; at < size; at += layout.record_size)
            records.push_back({data + at, layout.record_size});
    } else {
        int64_t at = 0;
        while (at < size) {
            int64_t end;
            if (layout.csv) {
                CsvRecordEnd found = find_csv_record_end(layout.csv_format, data + at,
                                                         static_cast<size_t>(size - at),
                                                         layout.end_byte);
                if (found.inside_quotes)
                    fatal(2, "ordax: %s: a quoted field of the record at byte offset %lld is "
                             "not closed before the end of the input\n",
                          named(input.name).c_str(), static_cast<long long>(at));
                end = at + static_cast<int64_t>(found.end);
            } else {
                const void* found = std::memchr(data + at, layout.end_byte,
                                                static_cast<size_t>(size - at));
                // An end equal to size means that no end byte follows, which the steps below use
                // to tell an unended last record.
                end = found != nullptr ? static_cast<const char*>(found) - data : size;
            }
            int64_t length = end - at;
            // In "ab\r\n" end is 3 and length drops to 2, so both the CR and the LF become NULs. A
            // last record that ends in a CR with no line end after it keeps the CR as data, since
            // end equals size there.
            if (layout.crlf && end < size && length > 0 && data[end - 1] == '\r') --length;
            if (end < size) data[end] = '\0';
            data[at + length] = '\0';  // the CR of a CR LF end, the end byte, or the NUL after all
            records.push_back({data + at, length});
            // An input that ends with its end byte leaves at equal to size, so no empty record is
            // added after the last one; an empty line in the middle does become a record of length
            // 0.
            at = end + 1;
        }
    }
    // Applies to every input cut with this layout, so each file is expected to bring its own
    // header line, and an empty one is left without. Tables have returned before this point.
    if (layout.header && !records.empty()) {
        input.header = records.front();
        records.erase(records.begin());
    }
}

}  // namespace

DbaseHeaderKind probe_dbase_file(const std::string& name, DbaseTable& table) {
    table = DbaseTable{};
    // Only a regular file is opened: opening a FIFO would let its writer go on, and closing
    // it before the reading proper would end that writer with SIGPIPE.
    struct stat named_status{};
    if (name == "-" || stat(name.c_str(), &named_status) != 0 || !S_ISREG(named_status.st_mode))
        return DbaseHeaderKind::kNotTable;
    // The name may have come to stand for something else since stat. O_NONBLOCK keeps the open
    // from waiting for the writer of a FIFO, and the fstat below checks the file that was really
    // opened.
    int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return DbaseHeaderKind::kNotTable;
    struct stat status{};
    DbaseHeaderKind kind = DbaseHeaderKind::kNotTable;
    std::string head;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        read_head(fd, kDbaseHeaderProbe, head)) {
        // The first bytes tell how long the whole header is, and the second read then fetches that
        // many. A shorter file gives a shorter head, whose real length is passed on.
        const int64_t wanted = dbase_header_bytes(reinterpret_cast<const uint8_t*>(head.data()),
                                                  head.size());
        if (wanted > 0 && read_head(fd, static_cast<size_t>(wanted), head))
            kind = read_dbase_table(reinterpret_cast<const uint8_t*>(head.data()), head.size(),
                                    status.st_size, table);
    }
    close(fd);
    return kind;
}

// Parses with names allowed, then looks for something that could define them: CSV with a header,
// or at least one input that is a dBase table. If neither is there, the same words are parsed
// again with key_names off, so that a -k which is no position is treated as sort(1) would treat
// it. A mix of tables and other files passes here and is refused later by inspect_inputs.
ParsedOptions parse_ordax_command_line(const std::vector<std::string>& words,
                                       OptionEnvironment environment) {
    ParsedOptions parsed = parse_ordax_arguments(words, environment);
    const OrdaxOptions& options = parsed.options;
    if (options.records.named_keys.empty() || (options.records.csv && options.records.header))
        return parsed;
    // A line refused for a later fault is read again too: the name comes first.
    if (parsed.status == 0 && !options.files0_from) {
        DbaseTable table;
        for (const std::string& name : options.inputs)
            if (probe_dbase_file(name, table) != DbaseHeaderKind::kNotTable) return parsed;
    }
    environment.key_names = false;
    return parse_ordax_arguments(words, environment);
}

std::string absolute_path(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    // With a null buffer getcwd allocates the result itself, which is why it is freed below. If
    // the folder cannot be told, the path is made relative to ".". Links and ".." are not
    // resolved.
    char* folder = getcwd(nullptr, 0);
    std::string full = std::string(folder != nullptr ? folder : ".") + "/" + path;
    std::free(folder);
    return full;
}

[[noreturn]] void fail_on_file(const char* what, const std::string& name, int error) {
    fatal(2, "ordax: %s: %s: %s\n", what, named(name).c_str(), std::strerror(error));
}

RecordLayoutOfJob inspect_inputs(const OrdaxOptions& options,
                                 const std::vector<std::string>& names) {
    const RecordRequest& request = options.records;
    RecordLayoutOfJob layout;
    layout.record_size = request.record_size;
    layout.csv = request.csv;
    layout.csv_format = csv_format_of(options);
    layout.end_byte = options.zero_terminated ? '\0' : '\n';
    layout.crlf = request.crlf;
    layout.header = request.header;
    if (request.record_size > 0) {
        // Finds a broken length before any input is loaded. Standard input, pipes and names that
        // cannot be examined are passed over, as cut_records makes the same check on the bytes
        // once they are read.
        for (const std::string& name : names) {
            struct stat status{};
            if (name == "-" || stat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
                continue;
            const int64_t whole = status.st_size / request.record_size * request.record_size;
            if (whole != status.st_size)
                short_record(name, whole, status.st_size - whole, request.record_size);
        }
        return layout;
    }
    // Past this point the job is one of plain newline-ended lines, the only kind whose inputs are
    // probed for tables.
    if (request.beyond_lines() || options.zero_terminated) return layout;
    std::optional<std::string> plain_input;
    for (const std::string& name : names) {
        std::optional<DbaseTable> table = table_in(name);
        if (!table) {
            // Remembered rather than refused, because a table may still follow: a text file ahead
            // of a table is as much a mix as one after it, and text files alone are fine.
            if (!plain_input) plain_input = name;
            continue;
        }
        if (!layout.table) {
            layout.table = table;
            int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
            std::string head;
            if (fd < 0 || !read_head(fd, static_cast<size_t>(table->header_length), head))
                fail_on_file("cannot read", name, errno);
            close(fd);
            layout.table_header.assign(head.begin(), head.end());
        } else if (!same_dbase_layout(*layout.table, *table)) {
            fatal(2, "ordax: %s: a dBase table whose fields are not those of %s\n",
                  named(name).c_str(), named(names.front()).c_str());
        }
    }
    if (layout.table) {
        // Sets a table's record length as the fixed size, so record_end_of gives no line end for
        // it. For the same reason cut_records has to test table before record_size, or it would
        // cut the header up as records.
        layout.record_size = layout.table->record_length;
        if (plain_input)
            fatal(2, "ordax: %s: not a dBase table like the other inputs\n",
                  named(*plain_input).c_str());
    }
    return layout;
}

RecordInput read_record_input(const std::string& name, const RecordLayoutOfJob& layout) {
    RecordInput input;
    input.name = name;
    input.bytes = read_all(name);
    cut_records(input, layout);
    return input;
}

namespace {

// A regular file mapped for reading, unmapped at the end.
struct MappedFile {
    // A null bytes is the one sign of failure, for a file that cannot be opened, is not regular or
    // cannot be mapped. An empty file looks the same, because mmap refuses a length of 0.
    explicit MappedFile(const std::string& name) {
        int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat status{};
        if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            if (fd >= 0) close(fd);
            return;
        }
        size = status.st_size;
        if (size > 0) {
            void* mapped = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (mapped != MAP_FAILED) bytes = static_cast<const char*>(mapped);
        }
        // The mapping stays valid after its descriptor is closed.
        close(fd);
    }
    ~MappedFile() {
        if (bytes != nullptr) munmap(const_cast<char*>(bytes), static_cast<size_t>(size));
    }
    // A copy would unmap the same pages a second time.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    const char* bytes = nullptr;
    int64_t size = 0;
};

}  // namespace

// Gives the header text without its end byte and returns the length with it: "id,name\n1,a\n"
// yields "id,name" and 8, the offset of the first data record. The result is -1 when the file has
// no mapping or its first record has no end. With CR LF ends the CR stays in header.
int64_t header_record_bytes(const std::string& name, const RecordLayoutOfJob& layout,
                            std::string& header) {
    MappedFile file(name);
    if (file.bytes == nullptr) return -1;
    const size_t size = static_cast<size_t>(file.size);
    size_t end;
    if (layout.csv) {
        CsvRecordEnd found = find_csv_record_end(layout.csv_format, file.bytes, size, layout.end_byte);
        if (found.inside_quotes || found.end >= size) return -1;
        end = found.end;
    } else {
        const void* found = std::memchr(file.bytes, layout.end_byte, size);
        if (found == nullptr) return -1;
        end = static_cast<size_t>(static_cast<const char*>(found) - file.bytes);
    }
    header.assign(file.bytes, end);
    return static_cast<int64_t>(end) + 1;
}

bool csv_records_are_lines(const std::string& name, const RecordLayoutOfJob& layout) {
    MappedFile file(name);
    if (file.bytes == nullptr) return false;
    // Each piece checks the records that begin at the line starts within it: one that does not
    // end at its own line end shows that some record spans lines (a piece whose first line
    // start lies inside a quoted field follows a piece whose last record does not end).
    constexpr int64_t kPiece = 8 << 20;
    // Rounds up, so a file of 20 MiB makes three pieces, the last of 4 MiB.
    const int64_t pieces = (file.size + kPiece - 1) / kPiece;
    std::atomic<bool> lines{true};
    parallel_for(pieces, [&](int64_t piece) {
        const char* data = file.bytes;
        const int64_t size = file.size;
        int64_t at = piece * kPiece;
        if (at > 0) {
            // The search starts one byte early so that a line beginning exactly at the boundary
            // belongs to this piece. With an end byte at 8388607, piece 1 begins at 8388608;
            // starting at the boundary itself would skip that line, which piece 0 does not check
            // either.
            const void* previous_end = std::memchr(data + at - 1, layout.end_byte,
                                                   static_cast<size_t>(size - at + 1));
            if (previous_end == nullptr) return;
            at = static_cast<const char*>(previous_end) - data + 1;
        }
        const int64_t stop = std::min(size, (piece + 1) * kPiece);
        // A line that starts before stop is checked to its end, even beyond the piece, so each
        // line start falls to one piece. Reading lines here lets the other pieces stop early once
        // one has found a record that spans lines.
        while (at < stop && lines) {
            const void* line_end = std::memchr(data + at, layout.end_byte,
                                               static_cast<size_t>(size - at));
            const int64_t end = line_end ? static_cast<const char*>(line_end) - data : size;
            CsvRecordEnd found = find_csv_record_end(layout.csv_format, data + at,
                                                     static_cast<size_t>(end - at), layout.end_byte);
            if (found.inside_quotes) lines = false;
            at = end + 1;
        }
    });
    return lines;
}

std::string record_end_of(const RecordLayoutOfJob& layout) {
    if (layout.record_size > 0) return {};
    if (layout.crlf) return "\r\n";
    // Built from a count and a byte because the end byte may be NUL under -z, and a C string would
    // then come out empty.
    return std::string(1, layout.end_byte);
}
