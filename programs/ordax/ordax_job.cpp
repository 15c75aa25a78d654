// The job of one ordax run: its inputs named, then sorted, merged or checked by the engine.
#include "programs/ordax/ordax_job.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/exit.h"
#include "programs/ordax/ordax_debug.h"
#include "programs/ordax/ordax_engine.h"
#include "programs/ordax/ordax_order.h"
#include "programs/ordax/ordax_record_job.h"

namespace {

// The error number comes in as an argument, because quoting the name and building the message
// could change errno before strerror reads it.
[[noreturn]] void fail(const std::string& what, const std::string& name, int error) {
    fatal(2, "ordax: %s: %s: %s\n", what.c_str(), quote_file_name(name).c_str(),
          std::strerror(error));
}

// Every byte of the --files0-from list ("-": standard input).
std::string read_list(const std::string& name) {
    const int fd = name == "-" ? 0 : open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("open failed", name, errno);
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        // A signal that arrives before any byte is read is no failure: the read is made again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail("read failed", name, errno);
        if (got == 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    if (fd != 0) close(fd);
    return bytes;
}

// The inputs the options name: the operands, or the names in --files0-from.
std::vector<std::string> input_names(const OrdaxOptions& options) {
    if (!options.files0_from) {
        if (options.inputs.empty()) return {"-"};
        return options.inputs;
    }
    const std::string& list_name = *options.files0_from;
    const std::string list = read_list(list_name);
    std::vector<std::string> names;
    size_t at = 0;
    int64_t number = 0;
    while (at < list.size()) {
        size_t stop = list.find('\0', at);
        // The last name may lack its NUL: stop becomes the list's size, and at = stop + 1 then
        // ends the loop.
        if (stop == std::string::npos) stop = list.size();
        // Counts from 1 and takes in the empty name too, so "a\0\0b" is refused at number 2.
        ++number;
        std::string name = list.substr(at, stop - at);
        if (name.empty())
            fatal(2, "ordax: %s:%lld: invalid zero-length file name\n",
                  quote_file_name(list_name).c_str(), static_cast<long long>(number));
        // A list read from standard input has used that input up, so "-" can't also name data to
        // sort.
        if (name == "-" && list_name == "-")
            fatal(2, "ordax: when reading file names from stdin, no file name of %s allowed\n",
                  quote_text("-", false).c_str());
        names.push_back(name);
        at = stop + 1;
    }
    // An empty list is an error; it doesn't fall back to standard input as an empty operand list
    // does.
    if (names.empty())
        fatal(2, "ordax: no input from %s\n", quote_text(list_name, false).c_str());
    return names;
}

}  // namespace

int run_ordax_job(const OrdaxOptions& options) {
    const LineOrder order = line_order_of(options);
    if (options.debug)
        for (const std::string& warning :
             debug_warnings(options, order, current_option_environment().utf8_quotes))
            std::fprintf(stderr, "ordax: %s\n", warning.c_str());
    const std::vector<std::string> names = input_names(options);
    // The optional is tested, not the status in it: a record job that returns 0 has done the whole
    // run, and only an empty result goes on to the line sort.
    if (std::optional<int> status = run_record_job(options, names)) return *status;
    OrdaxEngine engine(options, names, order);
    if (options.check != CheckMode::kNone) {
        int64_t number = 0;
        std::string text;
        if (engine.check(&number, &text)) return 0;
        if (options.check == CheckMode::kDiagnose) {
            // Built as one string and written by length, since the line may hold NUL bytes at
            // which a %s would stop. With -z the message ends in NUL, like the lines themselves.
            // CheckMode::kQuiet skips all this and just returns 1.
            std::string message = "ordax: " + quote_file_name(names[0]) + ":" +
                                  std::to_string(number) + ": disorder: " + text;
            message.push_back(options.zero_terminated ? '\0' : '\n');
            std::fwrite(message.data(), 1, message.size(), stderr);
        }
        return 1;
    }
    if (options.debug) {
        engine.sort_annotated([&](const char* line, int64_t length, std::string& out) {
            annotate_line(options, order, line, static_cast<size_t>(length), out);
        });
    } else {
        engine.sort();
    }
    return 0;
}
