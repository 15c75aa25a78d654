// What every fuzz target shares: the program's endings turned into a value, quiet console
// input, and one scratch file for readers that take a file name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz_support {

// Thrown by the fuzz build's end_program, fatal and fatal_with_system_error (fuzz_support.cpp
// replaces the platform's exit.cpp at link time), so an input that makes the program end, as
// it must for a damaged file, ends only that input instead of the whole fuzzing process.
struct ProgramEnded {
    int exit_code;
};

// Runs step; returns -1 when it returns, else the exit code the program would have ended with.
template <typename Step>
int exit_code_of(Step&& step) {
    try {
        step();
    } catch (const ProgramEnded& ended) {
        return ended.exit_code;
    }
    return -1;
}

// Points standard input at /dev/null, so a "Please press RETURN" reads end of file at once
// instead of waiting on the terminal the fuzzer was started from.
void quiet_standard_input();

// Lowest free descriptor number; equal before and after a step that closes what it opens.
int lowest_free_descriptor();

// A file of the target's own, in a directory of its own under $TMPDIR (or beside another
// scratch file), rewritten for every input and removed with the directory when the process
// ends normally (fuzz/run also points $TMPDIR into a directory it removes at the end, so a
// crashed run leaves nothing either).
class ScratchFile {
public:
    explicit ScratchFile(const char* file_name, const ScratchFile* beside = nullptr);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    void write(const uint8_t* data, size_t size) const;
    // The file's bytes; empty when it does not exist.
    std::string contents() const;
    void remove() const;
    const std::string& path() const { return path_; }
    // The file's name as the programs take it: the current drive and the Linux path.
    const std::string& os2_name() const { return os2_name_; }

private:
    std::string directory_;  // empty when the directory belongs to another scratch file
    std::string path_;
    std::string os2_name_;
};

}  // namespace fuzz_support

// An invariant of the code under test. A failure is reported on the sanitizers' channel, which
// stays open when fuzz/run closes the programs' own output, and aborts, so the input is kept.
#define FUZZ_CHECK(condition)                                                          \
    do {                                                                               \
        if (!(condition)) fuzz_support::check_failed(__FILE__, __LINE__, #condition);  \
    } while (0)

namespace fuzz_support {
[[noreturn]] void check_failed(const char* file, int line, const char* condition);
}  // namespace fuzz_support
