// ordf32: sorts the lines of a text file in memory on up to 16 character keys.
#include <new>

#include "filter/filter_driver.h"
#include "platform/exit.h"
#include "platform/standard_options.h"

namespace {

const char kUsage[] =
    "Usage: ordf32 s1 l1 o1 [... s16 l16 o16] [-iINFILE] [-oOUTFILE]\n"
    "Sorts the lines of a text file in memory on up to 16 character keys, the first one first.\n"
    "  s          key start column, from 1\n"
    "  l          key length, 1 to 127\n"
    "  o          D descending, A (or any other letter) ascending; give it for every key\n"
    "  -iINFILE   read INFILE instead of standard input\n"
    "  -oOUTFILE  write OUTFILE instead of standard output\n"
    "  --help     show this text and end\n"
    "  --version  show the version and end\n"
    "\n"
    "Environment: ORDAX_THREADS=n reads, sorts and writes on n threads (default: every CPU\n"
    "this process may use); 1 sorts on one thread.  The output is the same for every n.\n"
    "\n"
    "Example: ordf32 5 10 D 1 4 A < in.txt > out.txt\n"
    "Messages go to standard error; exit status 0 sorted, 4 an error.  See ordf32(1).\n";

}  // namespace

int main(int argument_count, char** arguments) {
    answer_help_or_version(arguments, 1, argument_count, "ordf32", kUsage);
    // An interrupt, like a fatal error, removes an -o file that is not complete.
    install_interrupt_handlers();
    // Memory that cannot be had ends the run as the memory checks of the input do.
    try {
        end_program(filter_main(argument_count, arguments));
    } catch (const std::bad_alloc&) {
        fatal(4, "%s", "Insufficent Memory!");
    }
}
