// The filter's banner, usage text and command line.
//
// Arguments are read in groups, one group per key slot: a flag (-i, -o, -f, or an unknown one)
// is a group of one argument; a key group is a start, then a length and an order when they are
// there. Every group takes a slot, so a flag leaves its slot as it was: slot 0 keeps its preset
// (the whole line head, descending) and later flag slots keep order 0, which never decides.
// Groups beyond the sixteenth are ignored. The last -i or -o given wins.
#include "filter/filter_arguments.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "filter/filter_error.h"
#include "platform/exit.h"

namespace {

const char kNotice[] =
    "Free to copy and use; provided as is, without any warranty.\n";

// Reads a decimal number as the command line means it: leading white space, an optional sign,
// digits; no digits read as 0. Values beyond 32 bits are held at the nearest 32-bit bound.
int64_t read_number(const char* text) {
    long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return value;
}

// Handles one flag argument (it begins with '-').
void read_flag(const char* argument, FilterCommand& command) {
    switch (std::toupper(static_cast<unsigned char>(argument[1]))) {
    case 'F':
        break;
    case 'I':
        command.input_name = argument + 2;
        break;
    case 'O':
        command.output_name = argument + 2;
        break;
    default:
        std::fprintf(stderr, "Unknown flag: %s, has been ignored!\n", argument);
        break;
    }
}

// Reads the key group that begins at arguments[index] into the slot; returns the index after it.
int read_key_group(int index, int argument_count, char** arguments, FilterKey& slot) {
    int64_t start = read_number(arguments[index++]) - 1;
    if (start < 0) fatal_error("Starting Position must be greater than 0 \n");
    slot.start = static_cast<int32_t>(start);
    if (index < argument_count) {
        int64_t length = read_number(arguments[index++]);
        if (length < 1 || length > 127)
            fatal_error("Field Length must be greater than 1 and less than 128 \n");
        slot.length = static_cast<uint8_t>(length);
        if (index < argument_count) {
            const char* order = arguments[index];
            slot.order = (order[0] == 'D' || order[0] == 'd') ? 1 : -1;
            if (order[0] != '-') ++index;
        }
    }
    return index;
}

}  // namespace

void print_banner() {
    std::fputs("ORDF 3.01 Sort Filter for IBM OS2 2.0+\n", stderr);
    std::fputs(kNotice, stderr);
}

void print_usage() {
    std::fputs(kNotice, stderr);
    std::fputs("\n\nUsage is: ORDF s1 l1 o1 [... s16 l16 o16] [-iinfile ] [-ooutfile]\n\r", stderr);
    std::fputs("s1 -- field start (from 1), l1 -- field length, o1 -- A(scending),D(escending)\n\r",
               stderr);
    std::fputs("If -i not specified, input from standard input, redirection supported.\r\n", stderr);
    std::fputs("If -o not specified, output to standard output, redirection supported.\r\n", stderr);
    std::fputs("\nORDF requires System Memory of 128KB or more!  Sorts any file that fits \n", stderr);
    std::fputs("in memory and contains charcter fields only.\n", stderr);
    std::fputs("Lines with equal keys are not kept in their input order.\n", stderr);
    std::fputs("Lines end with LF when the input's first line ends with a bare LF, else with\n", stderr);
    std::fputs("CR LF; no end-of-file byte (0x1A) is written.\n", stderr);
    end_program(0);
}

FilterCommand read_filter_command(int argument_count, char** arguments) {
    if (argument_count < 3) print_usage();
    FilterCommand command;
    command.keys[0] = FilterKey{0, 1, 255};
    int index = 1;
    while (command.key_count < kFilterKeySlots && index < argument_count) {
        FilterKey& slot = command.keys[command.key_count++];
        if (arguments[index][0] == '-') {
            read_flag(arguments[index++], command);
        } else {
            index = read_key_group(index, argument_count, arguments, slot);
        }
    }
    return command;
}
