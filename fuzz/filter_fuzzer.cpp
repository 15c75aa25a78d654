// ordf32 as a whole on any command line and any input: the argument parser, the line reader
// and the key comparison, checked against a plain model of each written from the filter's
// documented rules.
//
// Input: one byte of choices (bit 0: standard input is a pipe rather than a file), then the
// command line up to the first LF, its arguments separated by blanks (or NULs), then the
// text to sort. A -i or -o argument with a name is pointed at one of the target's two
// scratch files, IN.TXT (which holds the text) or OUT.TXT (removed before every run), chosen
// by the low bit of the name's first character; standard output goes to a third file.
//
// Checks: the key slots and their count are those of the grammar; the run ends as the model
// says (usage, a refused start or length, an input that cannot be opened, an empty input, or
// a sort); after a sort the output holds exactly the input's lines, each with the line end
// of the input's first line, in an order where no line's key goes after the next one's; and
// every descriptor the run opened is closed again.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "filter/filter_arguments.h"
#include "filter/filter_driver.h"
#include "fuzz/fuzz_support.h"

using fuzz_support::exit_code_of;

namespace {

constexpr size_t kMaxArguments = 48;

fuzz_support::ScratchFile* input_file = nullptr;
fuzz_support::ScratchFile* output_file = nullptr;
fuzz_support::ScratchFile* standard_output = nullptr;

// What the grammar makes of a command line.
struct ModelRun {
    bool usage = false;    // fewer than two arguments
    bool refused = false;  // a start or length the grammar refuses
    FilterKey slots[kFilterKeySlots] = {};
    int count = 0;
    std::optional<std::string> input_name;   // the last -i within the groups read
    std::optional<std::string> output_name;  // the last -o within the groups read
};

// A number as the command line reads it: white space, a sign, digits; held at 32-bit bounds.
int64_t command_line_number(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{1} << 32);
    value = negative ? -value : value;
    return std::clamp<int64_t>(value, INT32_MIN, INT32_MAX);
}

ModelRun model_arguments(const std::vector<std::string>& arguments) {
    ModelRun run;
    if (arguments.size() < 3) {
        run.usage = true;
        return run;
    }
    run.slots[0] = FilterKey{0, 1, 255};
    size_t i = 1;
    while (run.count < kFilterKeySlots && i < arguments.size()) {
        FilterKey& slot = run.slots[run.count++];
        const std::string& argument = arguments[i++];
        if (!argument.empty() && argument[0] == '-') {
            char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(
                argument.size() > 1 ? argument[1] : '\0')));
            if (letter == 'I') run.input_name = argument.substr(2);
            if (letter == 'O') run.output_name = argument.substr(2);
            continue;
        }
        int64_t start = command_line_number(argument) - 1;
        if (start < 0) {
            run.refused = true;
            return run;
        }
        slot.start = static_cast<int32_t>(start);
        if (i == arguments.size()) continue;
        int64_t length = command_line_number(arguments[i++]);
        if (length < 1 || length > 127) {
            run.refused = true;
            return run;
        }
        slot.length = static_cast<uint8_t>(length);
        if (i == arguments.size()) continue;
        const std::string& order = arguments[i];
        char first = order.empty() ? '\0' : order[0];
        slot.order = first == 'D' || first == 'd' ? 1 : -1;
        if (first != '-') ++i;
    }
    return run;
}

// The lines of a text as the filter reads them, and the line end of its output.
struct ModelText {
    std::vector<std::string> lines;
    std::string line_end;
};

ModelText model_lines(std::string text) {
    ModelText model;
    const size_t first_lf = text.find('\n', 1);
    const bool bare_lf = first_lf != std::string::npos ? text[first_lf - 1] != '\r' : text[0] == '\n';
    const bool first_byte_ends = bare_lf && text[0] == '\n';
    model.line_end = bare_lf ? "\n" : "\r\n";
    if (text.back() != '\n') text += "\r\n";
    size_t start = 0;
    size_t scan = first_byte_ends ? 0 : 1;
    while (scan < text.size()) {
        size_t lf = text.find('\n', scan);
        std::string line = text.substr(start, lf - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        model.lines.push_back(line);
        start = scan = lf + 1;
        if (start < text.size() && text[start] == '\x1A') break;
    }
    return model;
}

// A line's sort key: the fields of the slots that take part, each ended by its first NUL and
// filled with NULs past the line, descending ones inverted; smaller keys go ahead.
std::string model_key(const std::string& line, const ModelRun& run) {
    std::string key;
    for (int i = 0; i < run.count; ++i) {
        const FilterKey& slot = run.slots[i];
        if (slot.order == 0) continue;
        const char invert = slot.order > 0 ? '\xFF' : '\0';
        bool ended = false;
        for (int64_t p = slot.start; p < int64_t{slot.start} + slot.length; ++p) {
            char byte = !ended && p < static_cast<int64_t>(line.size()) ? line[p] : '\0';
            ended = ended || byte == '\0';
            key += static_cast<char>(byte ^ invert);
        }
    }
    return key;
}

// Splits an output at its line ends (no line the filter writes holds its line end).
std::vector<std::string> output_lines(const std::string& output, const std::string& line_end) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find(line_end, start);
        FUZZ_CHECK(end != std::string::npos);
        lines.push_back(output.substr(start, end - start));
        start = end + line_end.size();
    }
    return lines;
}

void check_sorted_output(const std::string& text, const ModelRun& run, const std::string& output) {
    ModelText model = model_lines(text);
    std::vector<std::string> lines = output_lines(output, model.line_end);
    std::vector<std::string> sorted_lines = lines;
    std::sort(sorted_lines.begin(), sorted_lines.end());
    std::sort(model.lines.begin(), model.lines.end());
    FUZZ_CHECK(sorted_lines == model.lines);
    for (size_t i = 1; i < lines.size(); ++i)
        FUZZ_CHECK(model_key(lines[i - 1], run) <= model_key(lines[i], run));
}

// A -i or -o name pointed at a scratch file.
std::string scratch_name(const std::string& name) {
    if (name.empty()) return name;
    return (name[0] & 1 ? output_file : input_file)->os2_name();
}

// Standard input for one run: the text through a pipe or from IN.TXT.
int text_as_standard_input(bool pipe_it, const std::string& text) {
    int read_end;
    if (pipe_it && text.size() <= 65536) {
        int ends[2];
        FUZZ_CHECK(::pipe2(ends, O_CLOEXEC) == 0);
        FUZZ_CHECK(::write(ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()));
        ::close(ends[1]);
        read_end = ends[0];
    } else {
        read_end = ::open(input_file->path().c_str(), O_RDONLY | O_CLOEXEC);
        FUZZ_CHECK(read_end >= 0);
    }
    int saved = ::dup(0);
    ::dup2(read_end, 0);
    ::close(read_end);
    return saved;
}

int file_as_standard_output() {
    standard_output->write(nullptr, 0);
    int fd = ::open(standard_output->path().c_str(), O_WRONLY | O_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    int saved = ::dup(1);
    ::dup2(fd, 1);
    ::close(fd);
    return saved;
}

void restore(int saved, int fd) {
    ::dup2(saved, fd);
    ::close(saved);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::quiet_standard_input();
    static fuzz_support::ScratchFile in("IN.TXT");
    static fuzz_support::ScratchFile out("OUT.TXT");
    static fuzz_support::ScratchFile captured("STDOUT.TXT");
    input_file = &in;
    output_file = &out;
    standard_output = &captured;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool pipe_it = data[0] & 1;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t line_end = rest.find('\n');
    const std::string command_line = rest.substr(0, line_end);
    const std::string text = line_end == std::string::npos ? "" : rest.substr(line_end + 1);

    std::vector<std::string> arguments{"ordf32"};
    for (size_t from = 0; arguments.size() < kMaxArguments;) {
        size_t to = command_line.find_first_of(std::string(" \0", 2), from);
        arguments.push_back(command_line.substr(from, to - from));
        if (to == std::string::npos) break;
        from = to + 1;
    }
    for (std::string& argument : arguments)
        if (argument.size() > 2 && argument[0] == '-' &&
            (std::toupper(static_cast<unsigned char>(argument[1])) == 'I' ||
             std::toupper(static_cast<unsigned char>(argument[1])) == 'O'))
            argument = argument.substr(0, 2) + scratch_name(argument.substr(2));
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    input_file->write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    output_file->remove();
    const ModelRun model = model_arguments(arguments);

    const int descriptors = fuzz_support::lowest_free_descriptor();
    const int saved_input = text_as_standard_input(pipe_it, text);
    const int saved_output = file_as_standard_output();
    int status = -1;
    const int argc = static_cast<int>(argv.size()) - 1;
    // An ending unwinds the run: its files and buffers are given back on the way (an -o file
    // by the ending itself).
    const int ended = exit_code_of([&] { status = filter_main(argc, argv.data()); });
    restore(saved_output, 1);
    restore(saved_input, 0);
    FUZZ_CHECK(fuzz_support::lowest_free_descriptor() == descriptors);

    if (model.usage) {
        FUZZ_CHECK(ended == 0);
        return 0;
    }
    if (model.refused) {
        FUZZ_CHECK(ended == 4);
        return 0;
    }
    // The command line as the run read it (read again: it ended with the run).
    const FilterCommand command = read_filter_command(argc, argv.data());
    FUZZ_CHECK(command.key_count == model.count);
    for (int i = 0; i < kFilterKeySlots; ++i) {
        FUZZ_CHECK(command.keys[i].start == model.slots[i].start);
        FUZZ_CHECK(command.keys[i].order == model.slots[i].order);
        FUZZ_CHECK(command.keys[i].length == model.slots[i].length);
    }
    // The model reads the names as given, that is, already pointed at the scratch files.
    const std::string in_name = model.input_name.value_or("");
    const std::string out_name = model.output_name.value_or("");
    if (in_name == output_file->os2_name()) {
        FUZZ_CHECK(ended == 4);  // OUT.TXT never exists when the run starts
        return 0;
    }
    if (text.empty()) {
        FUZZ_CHECK(ended == 0);
        return 0;
    }
    FUZZ_CHECK(ended < 0 && status == 0);
    const fuzz_support::ScratchFile* written = out_name == input_file->os2_name()    ? input_file
                                               : out_name == output_file->os2_name() ? output_file
                                                                                     : standard_output;
    check_sorted_output(text, model, written->contents());
    return 0;
}
