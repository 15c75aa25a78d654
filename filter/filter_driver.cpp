// The sort filter's program flow: banner, arguments, size, memory, read, sort, write.
#include "filter/filter_driver.h"

#include <cinttypes>
#include <cstdio>

#include "filter/filter_arguments.h"
#include "filter/filter_input.h"
#include "filter/filter_sort.h"
#include "filter/filter_state.h"
#include "platform/exit.h"
#include "platform/file_io.h"
#include "platform/terminal_query.h"

int run_filter(uint8_t* buffer) {
    record_count = 0;
    input_buffer = buffer;
    if (read_lines() == ReadResult::table_full) return -1;
    if (output_deferred) open_output_file();
    std::fprintf(stderr, "%" PRId64 " records", record_count);
    write_sorted(record_count);
    commit_output_file();
    std::fputs(" sorted\n", stderr);
    return 0;
}

int filter_main(int argument_count, char** arguments) {
    print_banner();
    for (FilterKey& slot : filter_keys) slot = FilterKey{0, 0, 0};
    parse_filter_arguments(argument_count, arguments);

    input_size = query_input_size();
    if (input_size == 0) {
        std::fputs("Input not redirected or file is empty.\n", stderr);
        // The sorted lines of an empty input: an empty -o file. A terminal gave no input at
        // all (a forgotten "< file"): the -o file, perhaps the very file meant to be sorted,
        // stays as it was.
        if (!platform_is_terminal(input_handle)) commit_output_file();
        end_program(0);
    }
    std::fprintf(stderr, "Sorting %" PRId64 " bytes.\n", input_size);
    check_memory(input_size);
    allocate_buffers(input_size);

    // A run that stops here without its sorted lines leaves an -o file uncommitted: the end of
    // the program removes it, and the old file stays.
    int result = run_filter(input_buffer);
    if (input_handle != 0) platform_close(input_handle);
    release_buffers();
    return result == 0 ? 0 : 4;
}
