// Copying the memo file of a sorted dBase table beside the sorted table.
#include "programs/ordaxos2/memo_copy.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "files/drive_space.h"
#include "files/file_access.h"
#include "files/output_file.h"
#include "job/settings.h"
#include "platform/file_io.h"

// Moves the memo in buffer_size blocks from a file or the user input exit to a file or the user
// output exit, each side chosen by comparing its channel with kUserExitChannel. Both channels are
// opened before the first read, and the output is finished only after the loop ends.
void copy_memo_file(const char* input_memo, char* output_memo, int64_t output_bytes,
                    Reporter& reporter) {
    std::vector<char> buffer(static_cast<size_t>(buffer_size));
    int32_t input = open_input_file(input_memo, kReadBinaryFlags, reporter);
    if (output_memo[0] != ':') {
        char drive = output_memo[0];
        prompt_output_disk(drive, output_bytes, output_memo, kNameSize, sort_params.hard_disk);
        // Whatever letter drive holds after the prompt goes back into the name before open_output
        // uses it.
        output_memo[0] = drive;
    }
    int32_t output = open_output(output_memo, reporter);
    for (;;) {
        int64_t got = input == kUserExitChannel
                          ? user_input_exit(buffer.data(), static_cast<int>(buffer.size()))
                          : read_or_fail(input, buffer.data(), buffer_size, input_memo, reporter);
        if (got < 0) got = 0;  // the end of the exit's data
        if (output == kUserExitChannel) {
            if (got > 0) user_output_exit(buffer.data(), static_cast<int>(got));
        } else {
            write_or_fail(output, buffer.data(), got, output_memo, reporter);
        }
        // A short block ends the copy, so input of exactly two full blocks takes a third round
        // with got 0.
        if (got < buffer_size) break;
    }
    if (input != kUserExitChannel) platform_close(input);
    if (output == kUserExitChannel) {
        // Length -1 marks the end for the exit, whose data calls above carry positive lengths.
        user_output_exit(nullptr, -1);
    } else {
        write_or_fail(output, "\x1A", 1, output_memo, reporter);
        commit_output(output, reporter);
    }
}
