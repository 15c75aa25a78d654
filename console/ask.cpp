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

#include "console/console_line.h"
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

const char* append_replies(const char* text) {
    if (text[0] != '\0') pending_typed_at_terminal = false;
    compact();
    size_t length = std::strlen(replies);
    if (length + 1 < kReplyBufferSize) {
        replies[length++] = ' ';
        size_t room = kReplyBufferSize - 1 - length;
        size_t add = std::strlen(text);
        if (add > room) add = room;
        std::memcpy(replies + length, text, add);
        replies[length + add] = '\0';
    }
    return replies + cursor;
}

const char* replace_replies(const char* text) {
    while (*text == ' ') ++text;
    pending_typed_at_terminal = false;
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
    }
    last_reply_typed = pending_typed_at_terminal;
    skip_blanks();
    char* reply = replies + cursor;
    while (replies[cursor] != '\0' && replies[cursor] != ' ') ++cursor;
    if (replies[cursor] == ' ') {
        replies[cursor++] = '\0';
        skip_blanks();
    }
    return reply;
}

// Appends one argument or reply-file line, cut to the length such a line may have.
void append_limited(const char* text) {
    char line[kArgumentLimit + 1];
    std::snprintf(line, sizeof line, "%s", text);
    append_replies(line);
}

void append_reply_file(const char* name) {
    int fd = platform_open_read(name);
    if (fd < 0) return;
    std::string line;
    bool cut = false;
    char chunk[4096];
    int64_t got;
    while ((got = platform_read(fd, chunk, sizeof chunk)) > 0) {
        for (int64_t i = 0; i < got; ++i) {
            if (chunk[i] == '\n') {
                append_replies(line.c_str());
                line.clear();
                cut = false;
            } else if (line.size() < kArgumentLimit) {
                line += chunk[i];
            } else {
                cut = true;  // a longer line is cut at the limit; the rest of it is skipped
            }
        }
    }
    if (!line.empty() || cut) append_replies(line.c_str());
    platform_close(fd);
}

}  // namespace

const char* ask(const char* text) {
    start_once();
    if (text[0] == kAppendReplies) return append_replies(text + 1);
    if (text[0] == kReplaceReplies) return replace_replies(text + 1);
    return take_reply(text);
}

bool last_reply_typed_at_terminal() { return last_reply_typed; }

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
