// Small helpers of the dialog for reading replies and for its "press RETURN, then stop" ends.
#pragma once

// Reads a reply as a decimal number the way atoi does (leading blanks and a sign allowed,
// anything else reads as 0), clamped to the int range so that long digit strings stay defined.
int reply_number(const char* reply);

// A reply a question refused. One read at the question (typed, or a line of redirected
// standard input) returns, and the question is asked again; one given ahead (an argument, a
// reply file, the saved job) ends the run with status 8, as replies that run out do, since
// the replies after it would answer the wrong questions.
void refuse_reply(const char* reply);

// Waits for one character of standard input and ends the run with status 8 (the dialog's way
// out after a message that asks the user to press RETURN).
[[noreturn]] void end_after_return();

// Letters a-z to upper case, in place; other bytes are left alone.
void upper_case_name(char* text);
