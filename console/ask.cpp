// The reply reader: every dialog question goes through ask.
//
// Replies wait in one buffer of kReplyBufferSize bytes. A typed line may hold several replies
// separated by blanks; the first answers the question asked, the others stay pending and
// answer the following questions, which are then not shown. Arguments, reply files and the
// replies saved in SORTPARM.DAT fill the same buffer (Append and Replace markers). Consumed
// replies lie before the cursor; when an Append needs room, the pending text is first moved to
// the buffer start, so the buffer is never overrun and nothing pending is lost before the
// buffer is truly full (then the appended text is cut).
//
// The reader also remembers whether the replies pending came from a line typed at the
// keyboard of a terminal, so that a question can treat a person's slip (a mistyped file name)
// differently from a scripted reply, which nobody is there to correct.
#include "console/ask.h"

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/console_line.h"
#include "job/settings.h"
#include "platform/exit.h"
#include "platform/file_io.h"
#include "platform/terminal_query.h"

namespace {

constexpr int kReplyBufferSize = 1024;
constexpr int kArgumentLimit = 126;  // characters of one argument or reply-file line

char replies[kReplyBufferSize];
int cursor = 0;
bool first_use = true;
bool pending_typed_at_terminal = false;  // the pending text is a line typed at a terminal
bool last_reply_typed = false;           // so was the reply returned last
bool pending_given_ahead = false;        // the pending text came from arguments, a reply file
                                         // or the saved job
bool last_reply_ahead = false;           // so did the reply returned last

// The buffer starts empty at the first use of the reader, whichever call that is.
void start_once() {
    if (!first_use) return;
    first_use = false;
    cursor = 0;
    replies[0] = '\0';
}

void skip_blanks() {
    while (replies[cursor] == ' ') ++cursor;
}

// Moves the pending text to the buffer start so an Append finds the most room.
void compact() {
    if (cursor == 0) return;
    std::memmove(replies, replies + cursor, std::strlen(replies + cursor) + 1);
    cursor = 0;
}

// Appends text to the pending replies; false when the buffer could not take all of it (what
// fits is kept).
bool append_whole(const char* text) {
    if (text[0] != '\0') {
        pending_typed_at_terminal = false;
        pending_given_ahead = true;
    }
    compact();
    size_t length = std::strlen(replies);
    size_t add = std::strlen(text);
    if (length + 1 >= kReplyBufferSize) return add == 0;
    replies[length++] = ' ';
    size_t room = kReplyBufferSize - 1 - length;
    const bool whole = add <= room;
    if (!whole) add = room;
    std::memcpy(replies + length, text, add);
    replies[length + add] = '\0';
    return whole;
}

const char* append_replies(const char* text) {
    append_whole(text);
    return replies + cursor;
}

const char* replace_replies(const char* text) {
    while (*text == ' ') ++text;
    pending_typed_at_terminal = false;
    pending_given_ahead = text[0] != '\0';
    std::snprintf(replies, sizeof replies, "%s", text);
    cursor = 0;
    return replies;
}

const char* take_reply(const char* prompt) {
    skip_blanks();
    if (replies[cursor] == '\0') {
        cursor = 0;
        std::fputs(prompt, stdout);
        std::fflush(stdout);
        if (!read_console_line(replies, kReplyBufferSize)) fail_replies_ended();
        pending_typed_at_terminal = platform_is_terminal(0);
        pending_given_ahead = false;
    }
    last_reply_typed = pending_typed_at_terminal;
    last_reply_ahead = pending_given_ahead;
    skip_blanks();
    char* reply = replies + cursor;
    while (replies[cursor] != '\0' && replies[cursor] != ' ') ++cursor;
    if (replies[cursor] == ' ') {
        replies[cursor++] = '\0';
        skip_blanks();
    }
    return reply;
}

// Replies given before the run cannot be corrected by anyone: one that would be cut (a line
// longer than an argument may be, more than the pending replies hold) ends the run, as
// replies that run out do, instead of shifting or losing the replies after it.
[[noreturn]] void refuse_scripted_text(const char* what, const char* text) {
    fatal(8, "\n%s: \"%.40s%s\".  Processing Terminated.\n", what, text,
          std::strlen(text) > 40 ? "..." : "");
}

// Appends one argument or reply-file line, which must fit the length such a line may have.
void append_limited(const char* text) {
    if (std::strlen(text) > static_cast<size_t>(kArgumentLimit))
        refuse_scripted_text("A reply longer than 126 characters cannot be taken", text);
    if (!append_whole(text)) refuse_scripted_text("The replies do not fit in 1024 bytes", text);
}

// Reads the reply file name, at most the bytes the pending replies can hold (a longer file, a
// device that never ends, could not be taken whole). A line may end in CR LF, as the reply
// files of the old system do: the CR belongs to the line end.
void append_reply_file(const char* name) {
    int fd = platform_open_read(name);
    if (fd < 0) return;
    std::string text;
    char chunk[4096];
    int64_t got;
    while ((got = platform_read(fd, chunk, sizeof chunk)) > 0) {
        text.append(chunk, static_cast<size_t>(got));
        if (text.size() > static_cast<size_t>(kReplyBufferSize)) {
            platform_close(fd);
            refuse_scripted_text("The reply file is longer than the 1024 bytes replies may hold",
                                 name);
        }
    }
    platform_close(fd);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const bool ended = end != std::string::npos;
        if (!ended) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        append_limited(line.c_str());
        start = ended ? end + 1 : end;
    }
}

}  // namespace

const char* ask(const char* text) {
    start_once();
    if (text[0] == kAppendReplies) return append_replies(text + 1);
    if (text[0] == kReplaceReplies) return replace_replies(text + 1);
    return take_reply(text);
}

bool last_reply_typed_at_terminal() { return last_reply_typed; }

bool last_reply_given_ahead() { return last_reply_ahead; }

void parse_arguments(int argument_count, char** arguments, int first_index) {
    start_once();
    for (int i = first_index; i < argument_count; ++i) {
        if (arguments[i][0] == '@') {
            quiet_mode = 1;
            append_reply_file(arguments[i] + 1);
        }
        append_limited(arguments[i]);
    }
}

void save_pending_replies(char* saved_replies) {
    const char* pending = ask("\xFE");
    size_t length = std::strlen(pending);
    if (length >= kSavedRepliesSize) {
        // Cut after the last blank that still fits, so no reply is saved half.
        length = kSavedRepliesSize - 1;
        while (length > 0 && pending[length - 1] != ' ') --length;
    }
    std::memcpy(saved_replies, pending, length);
    std::memset(saved_replies + length, 0, kSavedRepliesSize - length);
}
