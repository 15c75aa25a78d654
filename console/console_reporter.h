// ORDAXOS2's reporter: the engine's reports as the messages of the original program, on the
// streams it used (dialog-like progress on standard output, sizing and file errors on standard
// error), every failure through the one fatal path with its status.
#pragma once

#include "engine/reporter.h"

// Printed ahead of progress lines so that each wipes the previous one: 73 blanks and CR.
extern const char blank_line[];

class ConsoleReporter final : public Reporter {
public:
    void note(const Report& report) override;
    void warn(const Report& report) override;

protected:
    [[noreturn]] void failed(const Report& report) override;
};

// The reporter of ORDAXOS2's run, for the code of the program that reports outside a job.
Reporter& console_reporter();
