// ordax's command line: sort(1)'s options, long and short, the obsolete +POS1 -POS2 keys,
// and the checks between them, read into one value. Nothing here reads a file or prints:
// a bad command line comes back as its message (the lines after "ordax: ") and exit status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "programs/ordax/ordax_partition_request.h"
#include "programs/ordax/ordax_record_request.h"
#include "records/line_keys.h"

enum class CheckMode : uint8_t {
    kNone,      // sort or merge
    kDiagnose,  // -c: report the first disorder
    kQuiet,     // -C: only the exit status tells
};

// The -S argument.
struct BufferSize {
    uint64_t bytes = 0;     // 0: not given
    bool percent = false;   // bytes holds a percentage of physical memory
};

struct OrdaxOptions {
    std::vector<LineKey> keys;  // the keys, global options inherited; a whole-line key when
                                // no -k was given but an ordering option other than -r was
    int separator = -1;         // -t, or -1
    bool reverse = false;       // the global -r, which also reverses the last resort
    bool stable = false;        // -s
    bool unique = false;        // -u
    bool merge = false;         // -m
    bool zero_terminated = false;  // -z
    bool debug = false;            // --debug
    bool random = false;           // some key orders by R
    CheckMode check = CheckMode::kNone;
    std::vector<std::string> inputs;        // the FILE operands, in order ("-": standard input)
    std::optional<std::string> files0_from;  // --files0-from
    std::optional<std::string> output;       // -o
    std::optional<std::string> random_source;
    std::vector<std::string> temporary_directories;  // -T, in order
    BufferSize buffer_size;                          // -S
    uint64_t parallel = 0;                           // --parallel; 0: not given
    uint64_t batch_size = 0;                         // --batch-size; 0: not given
    std::optional<std::string> compress_program;
    bool help = false;     // --help: print the usage and end
    bool version = false;  // --version

    // What --debug warns about the command line.
    bool whole_line_key = false;  // keys holds only the whole-line key of the global letters
    std::vector<std::string> obsolete_notes;  // per key: the warning of a +POS1 -POS2 key,
                                              // or empty
    std::string ignored_letters;  // global letters no key takes (every key has its own)
    bool reverse_only_last_resort = false;  // a global -r that only the last resort takes

    PartitionRequest partition;  // --partition, --pieces, --input-range (ordax-dask's steps)
    RecordRequest records;  // record forms, keys at positions and by name, resume, statistics
};

// What the command line depends on outside itself.
struct OptionEnvironment {
    bool posixly_correct = false;     // POSIXLY_CORRECT is set
    long posix2_version = 200809;     // _POSIX2_VERSION, or the default
    bool utf8_quotes = false;         // the locale's character set is UTF-8: quote with ‘ ’
    uint64_t open_file_limit = 1024;  // RLIMIT_NOFILE: bounds --batch-size
    bool key_names = true;            // a -k that is no position may name a column or field
};

// The environment of this process.
OptionEnvironment current_option_environment();

struct ParsedOptions {
    OrdaxOptions options;
    int status = 0;           // 0, or the exit status of a bad command line
    std::string message;      // its text: one or more lines, each ending with '\n'
    bool show_try_help = false;  // follow the message with "Try 'ordax --help' ..."
};

// arguments[0] is the program name.
ParsedOptions parse_ordax_arguments(const std::vector<std::string>& arguments,
                                    const OptionEnvironment& environment);

// A text as sort(1)'s messages quote it: in ‘ ’ or ' ', with backslash escapes for
// backslashes, quotes and control bytes.
std::string quote_text(const std::string& text, bool utf8_quotes);

// A file name as the messages name it: as it is when it holds only safe bytes (unless
// always), else quoted as a shell would need it.
std::string quote_file_name(const std::string& name, bool always = false);
