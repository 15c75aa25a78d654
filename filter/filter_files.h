// The filter's input and output files: the -i file or standard input, the -o file or
// standard output.
#pragma once

#include <cstdint>

#include "filter/filter_arguments.h"

class OutputWriter;

class FilterFiles {
public:
    // Standard input and standard output, until open() says otherwise.
    FilterFiles() = default;
    // Closes the -i file, if still open. The output is left to the end of the program (see
    // commit_output).
    ~FilterFiles();
    FilterFiles(const FilterFiles&) = delete;
    FilterFiles& operator=(const FilterFiles&) = delete;

    // Opens the -i file and the -o file the command names; the -o file is opened later (by
    // open_output) when it is the input itself, once the input's lines are in memory. A file
    // that cannot be opened ends the run with "Unable to open: " or "Unable to create: ".
    void open(const FilterCommand& command);

    // Opens the -o file, to be written whole (a regular file under a temporary name, the old
    // one in place until commit_output), or ends the run with "Unable to create: ".
    void open_output();

    // Puts the -o file, once opened and written, in place: flushed and renamed over its name
    // (or, written in place, closed). A failure ends the run with the output error and the
    // system's text (status 4), the old file still under the name. Nothing for standard
    // output.
    void commit_output();

    // Closes the -i file.
    void close_input();

    // Writes length bytes to the output, or ends the run with the output error.
    void write(const void* bytes, int64_t length) const;

    // Starts the flush behind the writes of an -o file that replaces its target.
    void start_writeback() const;

    int input() const { return input_; }
    // The -o file names the input: open_output comes once the input is read.
    bool output_deferred() const { return output_deferred_; }

private:
    const char* output_name_ = nullptr;   // name given with -o, or nullptr
    int input_ = 0;                       // 0, or the file named by -i
    int output_ = 1;                      // 1, or the file named by -o
    OutputWriter* writer_ = nullptr;      // the writer of the -o file, once opened
    bool output_deferred_ = false;        // -o names the input: opened after reading
};
