// The start-up banner: title lines, the notice of terms, and the wait for Return.
#include <cstdio>

#include "job/ask.h"
#include "job/settings.h"

namespace {

// Writes the program's opening text to standard output. show_banner clears space with blank lines,
// then prints the title, which appears even in quiet mode; only a run that is not quiet goes on to
// the terms and, perhaps, the prompt.
const char* const kTitleLines =
    "ORDAXOS2  Sort/Merge Utility for Linux  Version 1.0\n"
    "Sorts and merges fixed, variable, delimited and dBase files.\n";

const char* const kTerms =
    "\n"
    "This program is offered as it is, without warranty of any kind.  You use it\n"
    "at your own risk: keep a copy of every file you sort until you have checked\n"
    "the result.  You may run it and copy it freely, provided that this notice\n"
    "and the program are kept together and unchanged.\n"
    "\n"
    "Replies may be typed ahead on one line, passed as arguments after the flags\n"
    "(-F -U -H -M -Q -R), or read from reply files named as @file.  A stopped\n"
    "merge is resumed with -R.  The help file ORDAXOS2.HLP (? at the menu)\n"
    "describes every question.\n";

}  // namespace

void show_banner(int argument_count) {
    std::puts("\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n");
    std::fputs(kTitleLines, stdout);
    // Both 1 (a reply file) and 2 (-Q) end the banner here, ahead of the prompt that would hold up
    // an unattended run.
    if (quiet_mode != 0) return;
    std::fputs(kTerms, stdout);
    std::fputs("\n", stdout);
    if (argument_count < 2) ask("\n\nPlease press Return\n");
}
