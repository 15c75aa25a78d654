// Tests of single keys read from redirected input: escape sequences become extended keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/console.h"

namespace {

// Makes standard input read the given bytes from a pipe for one test.
class PipedInput {
public:
    // Writes all the bytes before anything reads, so the input must fit in the pipe's buffer.
    // Closing the write end then lets the reader see the end of input after the last byte.
    explicit PipedInput(const std::string& bytes) {
        saved_ = dup(STDIN_FILENO);
        int ends[2];
        if (pipe(ends) != 0) std::abort();
        if (write(ends[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
        close(ends[1]);
        dup2(ends[0], STDIN_FILENO);
        close(ends[0]);
        // An earlier case leaves the end-of-file flag set on stdin, and reads could go on
        // reporting the end despite the new pipe.
        std::clearerr(stdin);
    }
    ~PipedInput() {
        dup2(saved_, STDIN_FILENO);
        close(saved_);
        std::clearerr(stdin);
    }

private:
    int saved_;
};

// Every key until the end of input.
std::vector<int> keys_of(const std::string& bytes) {
    PipedInput input(bytes);
    std::vector<int> keys;
    // An extended key arrives as two results, the marker and then its scan code, so it fills two
    // places in the list. Zero is an ordinary key; only -1 ends the loop.
    for (int key = read_key(); key != -1; key = read_key()) keys.push_back(key);
    return keys;
}

TEST(ReadKey, EscapeSequencesBecomeExtendedKeys) {
    const int E = kExtendedKey;
    struct Case {
        std::string bytes;
        std::vector<int> keys;
    };
    // A modifier, as in 1;5A, is dropped and leaves plain Up. Complete but unknown sequences
    // vanish whole, so only the q after them remains. An escape followed by a byte that opens no
    // sequence gives both keys, and an unfinished one gives the escape alone. The last input needs
    // its explicit length because it starts with a null byte.
    const Case cases[] = {
        {"\x1b[A", {E, kScanUp}},
        {"\x1b[B", {E, kScanDown}},
        {"\x1bOA", {E, kScanUp}},
        {"\x1b[5~", {E, kScanPageUp}},
        {"\x1b[6~", {E, kScanPageDown}},
        {"\x1b[H", {E, kScanHome}},
        {"\x1bOH", {E, kScanHome}},
        {"\x1b[1~", {E, kScanHome}},
        {"\x1b[7~", {E, kScanHome}},
        {"\x1b[F", {E, kScanEnd}},
        {"\x1bOF", {E, kScanEnd}},
        {"\x1b[4~", {E, kScanEnd}},
        {"\x1b[8~", {E, kScanEnd}},
        {"\x1b[1;5A", {E, kScanUp}},
        {"\x1b[A\x1b[B\r", {E, kScanUp, E, kScanDown, '\r'}},
        {"a\r", {'a', '\r'}},
        {"\x1b", {kEscapeKey}},
        {"\x1b\x1b", {kEscapeKey, kEscapeKey}},
        {"\x1bx", {kEscapeKey, 'x'}},
        {"\x1b[", {kEscapeKey}},
        {"\x1b[Zq", {'q'}},
        {"\x1b[15~q", {'q'}},
        {std::string("\0\xe0", 2), {0, 0xE0}},
    };
    for (const Case& c : cases) EXPECT_EQ(keys_of(c.bytes), c.keys) << testing::PrintToString(c.bytes);
}

TEST(ReadKey, SharesTheStreamWithLineReads) {
    PipedInput input("yes\n\x1b[Bno\n");
    char line[16];
    // stdio may buffer bytes beyond the first line here, so read_key has to take its bytes from
    // the same stream; reading the descriptor directly would miss them.
    ASSERT_NE(std::fgets(line, sizeof line, stdin), nullptr);
    EXPECT_STREQ(line, "yes\n");
    EXPECT_EQ(read_key(), kExtendedKey);
    EXPECT_EQ(read_key(), kScanDown);
    ASSERT_NE(std::fgets(line, sizeof line, stdin), nullptr);
    EXPECT_STREQ(line, "no\n");
    EXPECT_EQ(read_key(), -1);
}

}  // namespace
