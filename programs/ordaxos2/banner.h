// The start-up banner of ORDAXOS2 and its answers to --help and --version.
#pragma once

// The start-up banner.
void show_banner(int argument_count);

// Answers --help or --version among the leading flags (and ends the program), before anything
// else is done; any other flag is left to the flag scan.
void answer_standard_options(int argument_count, char** arguments);
