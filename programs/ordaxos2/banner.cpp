// The start-up banner: title lines, the notice of terms, and the wait for Return; and the
// usage summary of --help.
#include <cstdio>

#include "console/ask.h"
#include "job/settings.h"
#include "platform/standard_options.h"
#include "programs/ordaxos2/banner.h"

namespace {

// Prints the opening text of a run and answers --help and --version from the strings below. The
// two functions run at different moments: answer_standard_options comes first, before the run
// locks its directory or parses a flag, while show_banner follows the flag parsing because it
// reads the quiet_mode that -Q sets. Both are given the argument count with the program name
// included.
const char* const kTitleLine = "ORDAXOS2  Sort/Merge Utility for Linux  Version %s\n";
const char* const kSubtitleLine = "Sorts and merges fixed, variable, delimited and dBase files.\n";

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

const char kUsage[] =
    "Usage: ORDAXOS2 [FLAG]... [REPLY | @FILE]...\n"
    "Sorts one file, or merges one to five sorted files, of fixed-length records, text lines,\n"
    "comma-delimited lines or dBase tables, on up to 31 keys.  The job is described by answering\n"
    "questions on the console; replies may be given ahead as arguments or in reply files (@FILE).\n"
    "\n"
    "Flags (before the first reply, in either case):\n"
    "  -Fn        memory to leave free: n up to 100 is a percentage, more is kilobytes\n"
    "  -Un        memory the sort may use, read the same way (-U wins over -F)\n"
    "  -H         merge work drives are hard disks (the default)\n"
    "  -M         merge work drives take removable disks\n"
    "  -Q         quiet start: short banner, no hints\n"
    "  -R         restart the job saved in SORTPARM.DAT in the working directory\n"
    "  --help     show this text and end\n"
    "  --version  show the version and end\n"
    "\n"
    "Example: ORDAXOS2 -Q S C C in.txt out.txt V 1 10 C A 0\n"
    "  sorts the lines of in.txt on columns 1-10 (text, ascending) into out.txt.\n"
    "Answer ? at the first question for the help screens; the manual page is ORDAXOS2(1).\n";

}  // namespace

void answer_standard_options(int argument_count, char** arguments) {
    // Ends one past the last leading flag. For "ORDAXOS2 -Q S --help" it stops at 2, on the reply
    // S, so the later --help is not looked at; with no arguments it stays 1.
    int flags_end = 1;
    while (flags_end < argument_count && arguments[flags_end][0] == '-') ++flags_end;
    answer_help_or_version(arguments, 1, flags_end, "ORDAXOS2", kUsage);
}

void show_banner(int argument_count) {
    std::puts("\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n");
    std::printf(kTitleLine, toolset_version());
    std::fputs(kSubtitleLine, stdout);
    // With -Q the title and subtitle above are still printed; the terms and the wait for Return
    // are skipped.
    if (quiet_mode != 0) return;
    std::fputs(kTerms, stdout);
    std::fputs("\n", stdout);
    // Below 2 means the program name stands alone. A single flag such as -H makes the count 2, so
    // the start does not wait.
    if (argument_count < 2) ask("\n\nPlease press Return\n");
}
