// The partition mode: records of one input range, each written to the piece of its part.
#include "programs/ordax/ordax_partition.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/record_order.h"
#include "platform/exit.h"
#include "programs/ordax/ordax_order.h"
#include "programs/ordax/ordax_record_input.h"
#include "programs/ordax/ordax_record_options.h"
#include "records/csv_fields.h"

namespace {

// Cuts one input, or one byte range of it, into piece files by comparing its records with a sorted
// list of splitters. The command line passes through take_partition_option and
// check_partition_options first, and run_partition relies on what they refuse: it uses the
// splitters, the prefix and the single input without testing for them again. It then loads the
// splitters, opens one Piece per part, reads the input through one large buffer and sends each
// record to the Piece that part_of picks. The pieces buffer their output, so they hold everything
// only after finish. Failures end the program through fatal.
[[noreturn]] void fail(const char* what, const std::string& name, int error) {
    fatal(2, "ordax: %s: %s: %s\n", what, quote_file_name(name).c_str(), std::strerror(error));
}

// Leaves p at the first byte that is no digit, so the caller checks what follows. The test before
// the multiplication refuses a value that would wrap: after 1844674407370955161 a digit 5 still
// fits and gives 18446744073709551615, while for a digit 6 the bound drops to 1844674407370955160
// and the number is refused.
bool read_count(const char*& p, uint64_t& value) {
    if (*p < '0' || *p > '9') return false;
    value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        uint64_t digit = static_cast<uint64_t>(*p - '0');
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

// Reads up to size bytes at offset (or from the current place when offset is negative).
size_t read_some(int fd, char* buffer, size_t size, int64_t offset, const std::string& name) {
    // An interrupted call is tried again, so a return of 0 means the end of the input or a size of
    // 0, not an error.
    while (true) {
        ssize_t got = offset < 0 ? read(fd, buffer, size) : pread(fd, buffer, size, offset);
        if (got >= 0) return static_cast<size_t>(got);
        if (errno != EINTR) fail("read failed", name, errno);
    }
}

void write_all(int fd, const char* bytes, size_t size, const std::string& name) {
    // write may take only part of the bytes, so the rest is offered again until nothing is left.
    while (size > 0) {
        ssize_t wrote = write(fd, bytes, size);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) fail("write failed", name, errno);
        bytes += wrote;
        size -= static_cast<size_t>(wrote);
    }
}

struct Record {
    std::string text;
    uint64_t prefix = kNoPrefix;
};

int64_t signed_length(size_t length) { return static_cast<int64_t>(length); }

// The splitters, checked to be in the job's order: lines ended by end (a CR before it no part
// of the record with crlf), or fixed records of record_size bytes.
std::vector<Record> read_splitters(const std::string& name, const RecordOrder& order, char end,
                                   int64_t record_size, bool crlf) {
    int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("open failed", name, errno);
    std::string bytes;
    char buffer[1 << 16];
    while (size_t got = read_some(fd, buffer, sizeof buffer, -1, name)) bytes.append(buffer, got);
    close(fd);
    std::vector<Record> splitters;
    if (record_size > 0) {
        const size_t size = static_cast<size_t>(record_size);
        if (bytes.size() % size != 0)
            fatal(2, "ordax: %s: holds %zu bytes, no whole number of records of %zu\n",
                  quote_file_name(name).c_str(), bytes.size(), size);
        for (size_t at = 0; at < bytes.size(); at += size)
            splitters.push_back({bytes.substr(at, size), kNoPrefix});
    }
    // A last line without its end byte still counts, and an empty line is an empty splitter:
    // "a\n\nb" gives "a", "" and "b". Each text is a std::string of its own, whose data() ends in
    // the NUL that the order reads after a line.
    for (size_t at = 0; record_size == 0 && at < bytes.size();) {
        size_t stop = bytes.find(end, at);
        if (stop == std::string::npos) stop = bytes.size();
        size_t length = stop - at;
        if (crlf && length > 0 && bytes[stop - 1] == '\r') --length;
        splitters.push_back({bytes.substr(at, length), kNoPrefix});
        at = stop + 1;
    }
    for (size_t i = 1; i < splitters.size(); ++i) {
        const std::string& a = splitters[i - 1].text;
        const std::string& b = splitters[i].text;
        // A negative sign means that b goes ahead of a. Equal neighbours pass: the part between
        // them simply stays empty. The binary search in part_of depends on this order, and the
        // message counts splitters from 1.
        if (order.compare(a.data(), signed_length(a.size()), b.data(), signed_length(b.size())) < 0)
            fatal(2, "ordax: %s:%zu: the splitters are not in the job's order\n",
                  quote_file_name(name).c_str(), i + 1);
    }
    if (order.has_prefix())
        for (Record& splitter : splitters)
            splitter.prefix =
                order.prefix(splitter.text.data(), signed_length(splitter.text.size()));
    return splitters;
}

// One piece file, written through a buffer of its own.
class Piece {
  public:
    explicit Piece(std::string name) : name_(std::move(name)) {
        fd_ = open(name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) fail("open failed", name_, errno);
    }
    Piece(const Piece&) = delete;
    // The moved-from Piece gives up its descriptor; otherwise its destructor would close the file
    // that the new one still writes.
    Piece(Piece&& other) noexcept
        : name_(std::move(other.name_)), fd_(other.fd_), buffer_(std::move(other.buffer_)) {
        other.fd_ = -1;
    }
    ~Piece() {
        if (fd_ >= 0) close(fd_);
    }

    // A record and its line end (ends: 0 or 1 byte at end; fixed records have none).
    void put(const char* text, size_t length, const char* end, size_t ends) {
        // Flushing comes first so that a long record written directly lands after the ones
        // buffered earlier. With 65000 bytes held, a record of 600 bytes and its end byte would
        // make 65601, more than 65536, so the buffer is emptied and then takes the record; a
        // record of 70000 bytes skips the buffer altogether.
        if (buffer_.size() + length + ends > kFlushAt) flush();
        if (length + ends > kFlushAt) {
            write_all(fd_, text, length, name_);
            write_all(fd_, end, ends, name_);
            return;
        }
        buffer_.append(text, length);
        buffer_.append(end, ends);
    }

    // Has to run once for a piece to be complete, since the destructor closes the file without
    // writing what is still buffered. The result of close is checked because some file systems
    // report a failed write only there.
    void finish() {
        flush();
        if (close(fd_) != 0) fail("write failed", name_, errno);
        fd_ = -1;
    }

  private:
    static constexpr size_t kFlushAt = 1 << 16;

    void flush() {
        write_all(fd_, buffer_.data(), buffer_.size(), name_);
        buffer_.clear();
    }

    std::string name_;
    int fd_ = -1;
    std::string buffer_;
};

// The part of a record: how many splitters go strictly ahead of it.
size_t part_of(const RecordOrder& order, bool prefixes, const std::vector<Record>& splitters,
               const char* text, size_t length) {
    // Computed once per record, as the search compares it with several splitters; the full
    // comparison runs only where the prefixes tie.
    const uint64_t prefix = prefixes ? order.prefix(text, signed_length(length)) : kNoPrefix;
    size_t low = 0;
    size_t high = splitters.size();
    // Splitters below low go strictly ahead of the record, and those from high on do not. With
    // splitters d, m, t in plain byte order and the record m, middle 1 ties and sets high to 1,
    // then d goes ahead and sets low to 1: part 1. A tie moves high, so equal records meet in the
    // lowest part open to them.
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        const Record& splitter = splitters[middle];
        int sign = prefix_order(splitter.prefix, prefix);
        if (sign == 0)
            sign = order.compare(splitter.text.data(), signed_length(splitter.text.size()), text,
                                 signed_length(length));
        if (sign > 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

}  // namespace

std::string take_partition_option(PartitionOption which, const std::string& argument,
                                  PartitionRequest& request) {
    switch (which) {
        case PartitionOption::kSplitters: request.splitters = argument; return "";
        case PartitionOption::kPieces:
            if (argument.empty()) return "empty --pieces prefix\n";
            request.pieces = argument;
            return "";
        case PartitionOption::kInputRange: {
            const char* p = argument.c_str();
            uint64_t start = 0;
            uint64_t length = 0;
            // The tests run left to right, each starting where the one before left p: "10,20"
            // passes, "10,20k" fails on the last byte. Refusing a sum that would wrap lets
            // run_partition add start and length without checking again, and request is changed
            // only after everything has passed.
            if (!read_count(p, start) || *p++ != ',' || !read_count(p, length) || *p != 0 ||
                start > std::numeric_limits<uint64_t>::max() - length)
                return "invalid --input-range argument '" + argument +
                       "': START,LENGTH in bytes\n";
            request.has_range = true;
            request.start = start;
            request.length = length;
            return "";
        }
    }
    return "";
}

std::string check_partition_options(const OrdaxOptions& options) {
    const PartitionRequest& request = options.partition;
    // Without --partition the other two options have nothing to act on, so either one alone is
    // refused; with none of the three the result is empty and the job is no partition.
    if (!request.splitters) {
        if (request.pieces || request.has_range)
            return std::string(request.pieces ? "--pieces" : "--input-range") +
                   " needs --partition\n";
        return "";
    }
    if (!request.pieces) return "--partition needs --pieces\n";
    if (options.inputs.size() != 1 || options.files0_from)
        return "--partition takes one input file\n";
    if (options.output) return "--partition writes pieces, not an output: no -o\n";
    if (options.merge || options.check != CheckMode::kNone || options.debug)
        return "--partition cannot be combined with -m, -c, -C or --debug\n";
    const RecordRequest& records = options.records;
    if (records.header || records.resume_dir || records.stats)
        return "--partition cannot be combined with --header, --resume-dir or --stats\n";
    // A range is read with pread at explicit offsets, which a pipe cannot do.
    if (request.has_range && options.inputs[0] == "-")
        return "--input-range needs a file, not standard input\n";
    return "";
}

int run_partition(const OrdaxOptions& options) {
    const PartitionRequest& request = options.partition;
    const std::unique_ptr<RecordOrder> order = record_order_of(options);
    const char end = options.zero_terminated ? '\0' : '\n';
    const RecordRequest& records = options.records;
    const int64_t record_size = records.record_size;
    const std::vector<Record> splitters =
        read_splitters(*request.splitters, *order, end, record_size, records.crlf);
    const bool prefixes = order->has_prefix();
    std::optional<CsvFormat> csv;
    if (records.csv) csv = csv_format_of(options);

    const std::string& name = options.inputs[0];
    // A table's header and records cannot be cut into ranges of lines.
    DbaseTable table;
    // Checked before the pieces are opened, because opening them truncates files left under the
    // same names.
    if (record_size == 0 && !records.crlf &&
        probe_dbase_file(name, table) != DbaseHeaderKind::kNotTable)
        fatal(2, "ordax: %s: is a dBase table: --partition cuts lines or fixed records\n",
              quote_file_name(name).c_str());
    int fd = name == "-" ? 0 : open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("open failed", name, errno);
    if (request.has_range) {
        struct stat status{};
        if (fstat(fd, &status) != 0) fail("read failed", name, errno);
        // The range must lie wholly inside a regular file, so that running into the end of the
        // file is refused here and not taken for a short range.
        if (!S_ISREG(status.st_mode) ||
            request.start + request.length > static_cast<uint64_t>(status.st_size))
            fatal(2, "ordax: %s: the range %" PRIu64 ",%" PRIu64 " is not within the file\n",
                  quote_file_name(name).c_str(), request.start, request.length);
    }

    std::vector<Piece> pieces;
    pieces.reserve(splitters.size() + 1);
    // P-1 splitters make P parts, hence the <= in the loop. Part 7 is PREFIX00007 and part 123456
    // simply gets six digits. A part that receives no record still leaves an empty file, so the
    // names run without gaps.
    for (size_t p = 0; p <= splitters.size(); ++p) {
        char number[24];
        std::snprintf(number, sizeof number, "%05zu", p);
        pieces.emplace_back(*request.pieces + number);
    }

    // Records are cut from a buffer that keeps the unfinished one at its front. The order reads
    // a line followed by a NUL, so each one's end byte (the CR of a CR LF end with --crlf)
    // becomes a NUL while it is placed, and the buffer keeps a byte past what it reads for the
    // last record. Fixed records are compared where they lie.
    std::vector<char> buffer((1 << 22) + 1);
    // A fixed record has to fit whole in the buffer, next to the spare byte, before it can be
    // placed.
    if (record_size > 0 && buffer.size() - 1 < static_cast<size_t>(record_size))
        buffer.resize(static_cast<size_t>(record_size) + 1);
    size_t held = 0;
    uint64_t offset = request.start;
    uint64_t left = request.length;
    // The offset in the input of the buffer's first byte.
    uint64_t buffer_start = request.has_range ? request.start : 0;
    auto take = [&](char* text, size_t length) {
        if (record_size > 0) {
            pieces[part_of(*order, prefixes, splitters, text, length)].put(text, length, "", 0);
            return;
        }
        // The text handed over stops before the end byte, so a quote still open there means that
        // the field runs on past the line.
        if (csv && find_csv_record_end(*csv, text, length, end).inside_quotes)
            fatal(2, "ordax: %s: a quoted CSV field holds a line end (the record at byte offset "
                     "%" PRIu64 "): --partition cuts CSV at line ends\n",
                  quote_file_name(name).c_str(),
                  buffer_start + static_cast<uint64_t>(text - buffer.data()));
        size_t key_length = length;
        if (records.crlf && length > 0 && text[length - 1] == '\r') --key_length;
        // The byte has to come back before put, which writes the full length. For "ab\r" with
        // --crlf, key_length is 2, the NUL covers the CR during the comparison, and the piece
        // still receives "ab\r" and the end byte. For a plain line the covered byte is the end
        // byte or, after an unended last line, the spare one.
        const char kept = text[key_length];
        text[key_length] = '\0';
        const size_t part = part_of(*order, prefixes, splitters, text, key_length);
        text[key_length] = kept;
        pieces[part].put(text, length, &end, 1);
    };
    while (true) {
        // One unfinished record fills the buffer. Without growing, want would be 0 and the zero
        // read would pass for the end of the input. 4194305 bytes become 8388609, again a power of
        // two and the spare byte.
        if (held == buffer.size() - 1) buffer.resize(2 * buffer.size() - 1);
        size_t want = buffer.size() - 1 - held;
        // Once left reaches 0, want is 0 and the loop ends as at the end of a file. The range is
        // cut exactly as given, with no move to a line boundary, so its ends must already lie
        // between records.
        if (request.has_range && want > left) want = static_cast<size_t>(left);
        size_t got = want == 0 ? 0
                               : read_some(fd, buffer.data() + held, want,
                                           request.has_range ? static_cast<int64_t>(offset) : -1,
                                           name);
        offset += got;
        if (request.has_range) left -= got;
        size_t from = 0;
        const size_t filled = held + got;
        if (record_size > 0) {
            const size_t size = static_cast<size_t>(record_size);
            for (; filled - from >= size; from += size) take(buffer.data() + from, size);
        } else {
            // The bytes before held were searched in the last round and have no end byte, so a
            // long line is not scanned again from its start.
            for (size_t at = held; at < filled;) {
                const void* found = std::memchr(buffer.data() + at, end, filled - at);
                if (found == nullptr) break;
                size_t stop = static_cast<size_t>(static_cast<const char*>(found) - buffer.data());
                take(buffer.data() + from, stop - from);
                from = stop + 1;
                at = from;
            }
        }
        if (got == 0) {
            if (filled > from && record_size > 0)
                fatal(2, "ordax: %s: the last record, at byte offset %" PRIu64
                         ", holds %zu bytes of %" PRId64 "\n",
                      quote_file_name(name).c_str(), buffer_start + from, filled - from,
                      record_size);
            // The last line may lack its end byte; take adds one in the piece, so joined pieces do
            // not run two records together.
            if (filled > from) take(buffer.data() + from, filled - from);  // no end byte
            break;
        }
        // The regions may overlap, hence memmove. buffer_start moves along with the bytes so that
        // messages go on naming offsets in the input.
        std::memmove(buffer.data(), buffer.data() + from, filled - from);
        held = filled - from;
        buffer_start += from;
    }
    if (fd != 0) close(fd);
    for (Piece& piece : pieces) piece.finish();
    return 0;
}
