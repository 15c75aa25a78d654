// The sort filter's program flow: banner, arguments, size, memory, read, sort, write.
#include "filter/filter_driver.h"

#include <cinttypes>
#include <cstdio>

#include "filter/filter_arguments.h"
#include "filter/filter_files.h"
#include "filter/filter_input.h"
#include "filter/filter_keys.h"
#include "filter/filter_sort.h"
#include "platform/exit.h"
#include "platform/terminal_query.h"

namespace {

// Reads the input into records, then sorts and writes them; 0 on success, -1 when the record
// table could not hold the input.
int run_filter(LineTable& lines, const LineKeys& keys, FilterFiles& files) {
    lines.record_count = 0;
    if (lines.read_lines(files.input(), keys) == ReadResult::table_full) return -1;
    if (files.output_deferred()) files.open_output();
    std::fprintf(stderr, "%" PRId64 " records", lines.record_count);
    LineSort(lines, keys).write_sorted(lines.record_count, files);
    files.commit_output();
    std::fputs(" sorted\n", stderr);
    return 0;
}

}  // namespace

int filter_main(int argument_count, char** arguments) {
    print_banner();
    const FilterCommand command = read_filter_command(argument_count, arguments);
    FilterFiles files;
    files.open(command);
    const LineKeys keys(command.keys, command.key_count);

    LineTable lines;
    const int64_t input_size = lines.query_input_size(files.input());
    if (input_size == 0) {
        std::fputs("Input not redirected or file is empty.\n", stderr);
        // The sorted lines of an empty input: an empty -o file. A terminal gave no input at
        // all (a forgotten "< file"): the -o file, perhaps the very file meant to be sorted,
        // stays as it was.
        if (!platform_is_terminal(files.input())) files.commit_output();
        end_program(0);
    }
    std::fprintf(stderr, "Sorting %" PRId64 " bytes.\n", input_size);
    check_memory(input_size);
    lines.allocate();

    // A run that stops here without its sorted lines leaves an -o file uncommitted: the end of
    // the program removes it, and the old file stays.
    int result = run_filter(lines, keys, files);
    files.close_input();
    lines.release();
    return result == 0 ? 0 : 4;
}
