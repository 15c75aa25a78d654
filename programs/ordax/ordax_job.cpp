// The job of one ordax run: its inputs read, its lines sorted, merged or checked, its output
// written and put in place whole.
#include "programs/ordax/ordax_job.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "platform/exit.h"
#include "programs/ordax/ordax_debug.h"
#include "programs/ordax/ordax_engine_job.h"
#include "programs/ordax/ordax_order.h"

namespace {

struct Line {
    const char* text;
    size_t length;
    uint64_t prefix = kNoLinePrefix;
};

[[noreturn]] void fail(const std::string& what, const std::string& name, int error) {
    fatal(2, "ordax: %s: %s: %s\n", what.c_str(), quote_file_name(name).c_str(),
          std::strerror(error));
}

// Every byte of one input ("-": standard input).
std::string read_input(const std::string& name) {
    int fd = name == "-" ? 0 : open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("cannot read", name, errno);
    std::string bytes;
    struct stat status{};
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
        bytes.reserve(static_cast<size_t>(status.st_size));
    char buffer[1 << 16];
    while (true) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail("read failed", name, errno);
        if (got == 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    if (fd != 0) close(fd);
    return bytes;
}

void split_lines(const std::string& bytes, char end, std::vector<Line>& lines) {
    size_t at = 0;
    while (at < bytes.size()) {
        const void* found = std::memchr(bytes.data() + at, end, bytes.size() - at);
        size_t stop = found ? static_cast<size_t>(static_cast<const char*>(found) - bytes.data())
                            : bytes.size();
        lines.push_back({bytes.data() + at, stop - at, kNoLinePrefix});
        at = stop + 1;
    }
}

// The inputs the options name: the operands, or the names in --files0-from.
std::vector<std::string> input_names(const OrdaxOptions& options) {
    if (!options.files0_from) {
        if (options.inputs.empty()) return {"-"};
        return options.inputs;
    }
    const std::string& list_name = *options.files0_from;
    int fd = list_name == "-" ? 0 : open(list_name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("open failed", list_name, errno);
    if (fd != 0) close(fd);
    std::string list = read_input(list_name);
    std::vector<std::string> names;
    size_t at = 0;
    int64_t number = 0;
    while (at < list.size()) {
        size_t stop = list.find('\0', at);
        if (stop == std::string::npos) stop = list.size();
        ++number;
        std::string name = list.substr(at, stop - at);
        if (name.empty())
            fatal(2, "ordax: %s:%lld: invalid zero-length file name\n",
                  quote_file_name(list_name).c_str(), static_cast<long long>(number));
        if (name == "-" && list_name == "-")
            fatal(2, "ordax: when reading file names from stdin, no file name of %s allowed\n",
                  quote_text("-", false).c_str());
        names.push_back(name);
        at = stop + 1;
    }
    if (names.empty())
        fatal(2, "ordax: no input from %s\n", quote_text(list_name, false).c_str());
    return names;
}

// Where the lines go: standard output, or -o's file written beside it and renamed when whole.
class Output {
  public:
    explicit Output(const OrdaxOptions& options) {
        if (!options.output) return;
        name_ = *options.output;
        struct stat status{};
        bool regular = stat(name_.c_str(), &status) != 0 || S_ISREG(status.st_mode);
        if (regular) {
            temporary_ = name_ + ".ordax-tmp";
            unlink(temporary_.c_str());
            fd_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0 && stat(name_.c_str(), &status) == 0) fchmod(fd_, status.st_mode & 07777);
        } else {
            fd_ = open(name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        }
        if (fd_ < 0) fail("open failed", name_, errno);
    }

    void put_bytes(const std::string& bytes) {
        if (buffer_.size() + bytes.size() > kFlushAt) flush();
        buffer_ += bytes;
    }

    void put(const char* text, size_t length, char end) {
        if (buffer_.size() + length + 1 > kFlushAt) flush();
        buffer_.append(text, length);
        buffer_.push_back(end);
    }

    void finish() {
        flush();
        if (!temporary_.empty()) {
            if (rename(temporary_.c_str(), name_.c_str()) != 0) fail("write failed", name_, errno);
            temporary_.clear();
        }
        if (fd_ != 1) close(fd_);
    }

    ~Output() {
        if (!temporary_.empty()) unlink(temporary_.c_str());
    }

  private:
    static constexpr size_t kFlushAt = 1 << 20;

    void flush() {
        size_t at = 0;
        while (at < buffer_.size()) {
            ssize_t wrote = write(fd_, buffer_.data() + at, buffer_.size() - at);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote < 0) {
                int error = errno;
                if (!temporary_.empty()) unlink(temporary_.c_str());
                temporary_.clear();
                fatal(2, "ordax: write failed: %s: %s\n",
                      name_.empty() ? "'standard output'" : quote_file_name(name_).c_str(),
                      std::strerror(error));
            }
            at += static_cast<size_t>(wrote);
        }
        buffer_.clear();
    }

    std::string name_;
    std::string temporary_;
    int fd_ = 1;
    std::string buffer_;
};

int check(const OrdaxOptions& options, const LineOrder& order, const std::string& name) {
    if (name != "-" && access(name.c_str(), F_OK) != 0) fail("open failed", name, errno);
    std::string bytes = read_input(name);
    std::vector<Line> lines;
    const char end = options.zero_terminated ? '\0' : '\n';
    split_lines(bytes, end, lines);
    for (size_t i = 1; i < lines.size(); ++i) {
        int diff = compare_lines(order, lines[i - 1].text, lines[i - 1].length, lines[i].text,
                                 lines[i].length);
        if (diff > 0 || (options.unique && diff == 0)) {
            if (options.check == CheckMode::kDiagnose) {
                std::string message = "ordax: " + quote_file_name(name) + ":" +
                                      std::to_string(i + 1) + ": disorder: ";
                message.append(lines[i].text, lines[i].length);
                message.push_back(end);
                std::fwrite(message.data(), 1, message.size(), stderr);
            }
            return 1;
        }
    }
    return 0;
}

}  // namespace

int run_ordax_job(const OrdaxOptions& options) {
    const LineOrder order = line_order_of(options);
    if (options.debug)
        for (const std::string& warning :
             debug_warnings(options, order, current_option_environment().utf8_quotes))
            std::fprintf(stderr, "ordax: %s\n", warning.c_str());
    std::vector<std::string> names = input_names(options);
    if (options.check != CheckMode::kNone) return check(options, order, names[0]);
    if (std::getenv("ORDAX_STAND_IN") == nullptr && engine_runs_job(options, names))
        return run_engine_job(options, names[0]);

    const char end = options.zero_terminated ? '\0' : '\n';
    std::vector<std::string> contents;
    contents.reserve(names.size());
    std::vector<std::vector<Line>> per_input(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        contents.push_back(read_input(names[i]));
        split_lines(contents.back(), end, per_input[i]);
    }
    std::vector<Line> lines;
    for (auto& input : per_input) {
        if (has_line_prefix(order))
            for (Line& line : input) line.prefix = line_prefix(order, line.text, line.length);
        lines.insert(lines.end(), input.begin(), input.end());
    }
    auto before = [&](const Line& a, const Line& b) {
        if (a.prefix != b.prefix && ((a.prefix | b.prefix) & kNoLinePrefix) == 0)
            return a.prefix < b.prefix;
        return compare_lines(order, a.text, a.length, b.text, b.length) < 0;
    };
    if (options.merge) {
        std::vector<Line> merged;
        for (const auto& input : per_input) {
            std::vector<Line> next;
            std::merge(merged.begin(), merged.end(), input.begin(), input.end(),
                       std::back_inserter(next), before);
            merged.swap(next);
        }
        lines.swap(merged);
    } else {
        std::stable_sort(lines.begin(), lines.end(), before);
    }
    Output output(options);
    const Line* last = nullptr;
    for (const Line& line : lines) {
        if (options.unique && last != nullptr &&
            compare_lines(order, last->text, last->length, line.text, line.length) == 0)
            continue;
        if (options.debug) {
            std::string annotated;
            annotate_line(options, order, line.text, line.length, annotated);
            output.put_bytes(annotated);
        } else {
            output.put(line.text, line.length, end);
        }
        last = &line;
    }
    output.finish();
    return 0;
}
