// The filter's banner, usage text and command line: key groups s l o and the flags -i, -o, -f.
#pragma once

// Prints the title line and the notice of terms on standard error.
void print_banner();

// Prints the notice and the usage lines on standard error and ends with status 0.
[[noreturn]] void print_usage();

// Fills filter_keys and key_count from the arguments and opens the -i and -o files; prints the
// usage text when fewer than two arguments follow the program name.
void parse_filter_arguments(int argument_count, char** arguments);

// True when -o names a file (not the flag letter alone, which keeps standard output).
bool output_named();

// Opens the file named by -o as output_handle, to be written whole (a regular file under a
// temporary name, the old one in place until commit_output_file), or ends the run with
// "Unable to create: ".
void open_output_file();

// Puts the -o file, once opened and written, in place: flushed and renamed over its name (or,
// written in place, closed). A failure ends the run with the output error and the system's
// text (status 4), the old file still under the name.
void commit_output_file();
