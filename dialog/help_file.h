// The help screens: a text file shown one page of 22 lines at a time.
#pragma once

// Name of the help file of ORDAXOS2.
constexpr const char* kHelpFileName = "ORDAXOS2.HLP";

// Shows the file found in the working directory, else beside the program, else in the installed
// share folder; a missing file gives a message on standard error. Waits for a line of standard
// input after every page.
void show_help_file(const char* name);
