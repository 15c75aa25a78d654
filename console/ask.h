// The reply reader of the dialog, with its queue of replies typed ahead.
#pragma once

// First bytes of the text handed to ask that select its operation.
constexpr char kAppendReplies = '\xFE';
constexpr char kReplaceReplies = '\xFF';

// Asks a question (prints prompt when no reply is pending) and returns the next reply; or, with
// a marker in front, appends to / replaces the pending replies. Valid until the next call.
// When standard input ends at a question, the run stops with a message and status 8.
const char* ask(const char* text);

// True when the reply ask returned last came from a line typed at the keyboard of a terminal;
// false for replies from arguments, reply files, the saved job or redirected standard input.
bool last_reply_typed_at_terminal();

// True when the reply ask returned last was given before the question: from the arguments, a
// reply file or the saved job, rather than from a line read at a question (typed, or from
// redirected standard input).
bool last_reply_given_ahead();

// Turns the arguments from first_index on into pending replies; '@file' adds the file's lines.
void parse_arguments(int argument_count, char** arguments, int first_index);

// The pending replies from the cursor on, cut at a reply boundary to fit saved_replies.
void save_pending_replies(char* saved_replies);
