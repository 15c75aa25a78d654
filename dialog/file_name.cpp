// The file-name step of the dialog: the external file selector for '?', upper case, the drive.
//
// The selector is our own filepick program, started from an argument vector (never through a
// shell, which would expand "*.*" and "$$"); it inherits TITLE, set by the dialog before each
// question, and FILEPICK, set here. It writes the chosen name and CR LF into filepick.$$$ in
// the working directory, which is read (96 bytes at most, so names of up to 94 characters),
// removed, and stripped of its CR LF. Any work file left over from an earlier run is removed
// before the selector starts, so that a selector that fails to start cannot hand back a stale
// answer.
#include "dialog/file_name.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dialog/reply_input.h"
#include "job/sort_params.h"
#include "platform/exit.h"
#include "platform/file_io.h"
#include "platform/file_names.h"
#include "platform/local_files.h"
#include "platform/spawn.h"

namespace {

// The selector's answer: the name, CR LF; only this much of the work file is read.
constexpr int kSelectorAnswerBytes = 96;

void run_file_selector(char* name) {
    setenv("FILEPICK", "\r\n", 1);
    remove_local_file(kSelectorWorkFile);
    run_program({"filepick", "*.*", ",", ",", ",", ",", ",", ",", ",", kSelectorWorkFile});

    // The answer is read only from a file the selector made for this user.
    const char* refusal = nullptr;
    int work_file = open_own_local_file(kSelectorWorkFile, &refusal);
    if (refusal != nullptr)
        fatal(4, "Unable to open File Selector Work File.  ORDAX cancelled!\n%s: %s.\n",
              kSelectorWorkFile, refusal);
    if (work_file < 0)
        fatal_with_system_error(4, "Unable to open File Selector Work File.  ORDAX cancelled!\n");
    char answer[kSelectorAnswerBytes];
    int64_t got = platform_read(work_file, answer, kSelectorAnswerBytes);
    platform_close(work_file);
    remove_local_file(kSelectorWorkFile);
    if (got < 3) fatal(1, "Bad File Selector Work File.  ORDAX cancelled!\r\n");

    std::memcpy(name, answer, static_cast<size_t>(got - 2));
    name[got - 2] = '\0';
}

}  // namespace

void resolve_file_name(char* name) {
    if (name[0] == '?') run_file_selector(name);
    upper_case_name(name);
    if (name[0] != '\0' && name[1] == ':') return;
    // The dialog refuses names that would not fit with the drive; other callers get a cut.
    size_t length = strnlen(name, kNameSize - 1);
    if (length > kNameSize - 3) length = kNameSize - 3;
    std::memmove(name + 2, name, length);
    name[length + 2] = '\0';
    name[0] = kCurrentDrive;
    name[1] = ':';
}
