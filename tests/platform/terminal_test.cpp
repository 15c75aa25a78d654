// Tests of the console on a real terminal device: a child process runs on a pseudo-terminal
// whose other side the test reads and types into.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>

#include "platform/console.h"
#include "platform/exit.h"
#include "tests/support/test_support.h"

namespace {

// A child process whose standard streams are a new pseudo-terminal, its controlling terminal.
// The child reports results through a pipe. Every wait reads what the child draws meanwhile (so
// it never blocks on a full terminal) and gives up only after the suite's patience.
class TerminalChild {
public:
    // The child runs body on the slave side and ends with status 0 unless body ends it earlier.
    // The parent keeps the master, the pipe's read end and a slave descriptor of its own.
    explicit TerminalChild(const std::function<void(int report_fd)>& body) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        // Leaves pid_ at -1, which started() reports as false; the destructor closes what was
        // opened.
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        std::string slave_name = ptsname(master_);
        int report[2];
        if (pipe(report) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            close(master_);
            close(report[0]);
            // The order matters: a new session has no controlling terminal, and the first terminal
            // it opens without O_NOCTTY becomes that. Opened before setsid, the slave would not be
            // the child's controlling terminal.
            setsid();
            int slave = open(slave_name.c_str(), O_RDWR);
            if (slave < 0) _exit(120);
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            // The open may have returned one of the standard descriptors, which must stay open.
            if (slave > 2) close(slave);
            // A new program starts with a blank screen, whatever earlier tests left.
            const uint8_t blank[2] = {' ', 0x07};
            vio_scroll_up(0, 0, kScreenRows - 1, kScreenColumns - 1, -1, blank);
            vio_set_cur_pos(0, 0);
            body(report[1]);
            // Skips exit handlers and stdio buffers that fork copied from the test program, so
            // they are not run or written a second time.
            _exit(0);
        }
        // With the parent's write end closed, report() sees the end of the pipe when the child
        // ends without reporting.
        close(report[1]);
        report_ = report[0];
        // Keeps the terminal alive after the child's end, so that its mode and remaining output
        // can still be read.
        slave_ = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    }

    // False when the machine offers no pseudo-terminal.
    bool started() const { return pid_ > 0; }

    // Also ends a child that a failed assertion left running. finish() sets pid_ to -1 after
    // collecting the child, so its number, perhaps in use again, is not signalled.
    ~TerminalChild() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {master_, slave_, report_})
            if (fd >= 0) close(fd);
    }

    // Waits until the terminal's line editing is on (true) or off (false).
    bool wait_for_canonical(bool canonical) {
        return until([&] {
            struct termios mode;
            return tcgetattr(slave_, &mode) == 0 && ((mode.c_lflag & ICANON) != 0) == canonical;
        });
    }

    void type(const std::string& bytes) {
        if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    }

    // The next reported int, or -99 when the child reports nothing.
    int report() {
        int value = -99;
        size_t got = 0;
        bool closed = false;
        until([&] {
            struct pollfd ready = {report_, POLLIN, 0};
            if (poll(&ready, 1, 0) == 1) {
                ssize_t n = read(report_, reinterpret_cast<char*>(&value) + got, sizeof value - got);
                if (n <= 0)
                    closed = true;
                else
                    got += static_cast<size_t>(n);
            }
            return closed || got == sizeof value;
        });
        return got == sizeof value ? value : -99;
    }

    // Waits for the child to end; its wait status, -1 when it did not end. All the child wrote
    // to the terminal is in output() then.
    int finish() {
        int status = -1;
        if (!until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; })) return -1;
        pid_ = -1;
        // The terminal passes bytes on to this side in the background, so the last ones written
        // may not be readable yet when the child has ended. A mark written after them on the
        // child's side of the terminal comes out after them: everything is here once it is.
        const std::string mark = "<the end of the child's output>";
        if (write(slave_, mark.data(), mark.size()) != static_cast<ssize_t>(mark.size())) std::abort();
        size_t found = std::string::npos;
        until([&] { return (found = output_.find(mark)) != std::string::npos; });
        if (found != std::string::npos) output_.erase(found, mark.size());
        return status;
    }

    // Call this before finish(), which sets pid_ to -1; kill with -1 addresses every process the
    // caller may signal.
    void signal(int signal_number) {
        if (kill(pid_, signal_number) != 0) std::abort();
    }

    // Goes through the parent's slave descriptor, so it works after the child has ended too.
    struct termios mode() {
        struct termios now {};
        tcgetattr(slave_, &now);
        return now;
    }

    const std::string& output() const { return output_; }

private:
    // Reads what the child draws until done() holds or patience runs out; done() then.
    bool until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + test_support::kPatience;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return done();
            drain(1);
        }
        return true;
    }

    // Collects what the child drew, waiting up to wait_ms for the first bytes.
    void drain(int wait_ms) {
        while (true) {
            struct pollfd ready = {master_, POLLIN, 0};
            if (poll(&ready, 1, wait_ms) <= 0) return;
            char bytes[4096];
            ssize_t n = read(master_, bytes, sizeof bytes);
            if (n <= 0) return;
            output_.append(bytes, static_cast<size_t>(n));
            // Only the first poll waits; after that the loop takes what is already there and
            // returns.
            wait_ms = 0;
        }
    }

    int master_ = -1;
    int slave_ = -1;
    int report_ = -1;
    pid_t pid_ = -1;
    std::string output_;
};

// Runs in the child, where a gtest assertion would go unseen; the exit status carries the failure
// to the parent instead.
void send(int fd, int value) {
    if (write(fd, &value, sizeof value) != sizeof value) _exit(121);
}

std::string utf8(const char* text) { return text; }

// Terminal output as one readable line for a failure's message: control bytes as \xNN.
std::string printable(const std::string& bytes) {
    std::string shown;
    for (unsigned char byte : bytes) {
        if (byte >= 0x20 && byte < 0x7F) {
            shown += static_cast<char>(byte);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        }
    }
    return shown;
}

TEST(Terminal, DrawsCodePage437AsUnicodeInColour) {
    TerminalChild child([](int) {
        console_start();
        // A status of its own, so that the parent's message shows this failure.
        if (!console_is_terminal()) _exit(3);
        vio_wrt_char_str_att("\xC9\xCD\xBB", 3, 2, 10, 0x1E);
        vio_wrt_char_str_att("\xBA\xB0", 2, 3, 10, 0x70);
        std::printf("plain words\n");
        std::fprintf(stderr, "error words\n");
        console_restore();
    });
    if (!child.started()) GTEST_SKIP() << "no pseudo-terminal";
    int status = child.finish();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string& out = child.output();
    for (const char* glyph : {"\u2554", "\u2550", "\u2557", "\u2551", "\u2591"})
        EXPECT_NE(out.find(utf8(glyph)), std::string::npos) << glyph;
    EXPECT_EQ(out.find('\xC9'), std::string::npos) << "no raw code page byte reaches the terminal";
    // Attribute 0x1E has foreground 14, bright yellow (93), on background 1, blue. The terminal
    // numbers blue 4, hence 44. In the same way 0x70 gives 30 on 47.
    EXPECT_NE(out.find("\x1b[0;93;44m"), std::string::npos) << "yellow on blue";
    EXPECT_NE(out.find("\x1b[0;30;47m"), std::string::npos) << "black on grey";
    // The escape sequence counts from 1, so row 2, column 10 becomes 3;11.
    EXPECT_NE(out.find("\x1b[3;11H"), std::string::npos) << "the frame starts at row 2, column 10";
    EXPECT_NE(out.find("plain words"), std::string::npos);
    EXPECT_NE(out.find("error words"), std::string::npos);
    // This sequence makes the cursor visible again.
    EXPECT_NE(out.rfind("\x1b[?25h"), std::string::npos);
}

TEST(Terminal, OutputThatIsNoTerminalCarriesThePlainBytes) {
    int ends[2];
    // Made before the fork so that the child inherits both ends.
    ASSERT_EQ(pipe(ends), 0);
    TerminalChild child([&](int report_fd) {
        close(ends[0]);
        // Only standard output becomes the pipe; input and error output stay on the terminal.
        dup2(ends[1], STDOUT_FILENO);
        console_start();
        send(report_fd, console_is_terminal() ? 1 : 0);
        vio_wrt_char_str_att("\xC9\xCD", 2, 0, 0, 0x1E);
        std::printf("a\tb\xC9\n");
        // The child ends with _exit, which would drop anything still in the stdio buffer.
        std::fflush(stdout);
        send(report_fd, screen_char(0, 1));
        console_restore();
    });
    if (!child.started()) GTEST_SKIP() << "no pseudo-terminal";
    // The read loop below ends only when no write end is open any more, and this is the parent's
    // copy.
    close(ends[1]);
    EXPECT_EQ(child.report(), 0);
    EXPECT_EQ(child.report(), 0xCD) << "the VIO calls still work on the model";
    int status = child.finish();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string piped;
    char bytes[256];
    for (ssize_t n; (n = read(ends[0], bytes, sizeof bytes)) > 0;) piped.append(bytes, static_cast<size_t>(n));
    close(ends[0]);
    // The tab and the code page byte pass unchanged, and the text of the VIO call is absent.
    EXPECT_EQ(piped, "a\tb\xC9\n");
}

TEST(Terminal, KeysInRawModeAndTheModeIsPutBack) {
    TerminalChild child([](int report_fd) {
        console_start();
        // Four keys are typed but five values read, because the arrow key yields two:
        // kExtendedKey, then its scan code.
        for (int i = 0; i < 5; ++i) send(report_fd, read_key());
        console_restore();
    });
    if (!child.started()) GTEST_SKIP() << "no pseudo-terminal";
    // Typing waits for raw mode; earlier keys would meet the terminal's line editing and echo.
    ASSERT_TRUE(child.wait_for_canonical(false));
    EXPECT_EQ(child.mode().c_lflag & ECHO, 0u);
    EXPECT_NE(child.mode().c_lflag & ISIG, 0u) << "Ctrl+C still ends the program";
    child.type("\x1b[A");
    EXPECT_EQ(child.report(), kExtendedKey);
    EXPECT_EQ(child.report(), kScanUp);
    child.type("\x1b");  // nothing follows: the ESC key itself
    // Awaited before the next key is typed; otherwise the Enter byte could follow the ESC
    // directly.
    EXPECT_EQ(child.report(), kEscapeKey);
    child.type("\r");
    EXPECT_EQ(child.report(), '\r') << "Enter reads as 13";
    child.type("q");
    EXPECT_EQ(child.report(), 'q');
    int status = child.finish();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(child.mode().c_lflag & ICANON, 0u);
    EXPECT_NE(child.mode().c_lflag & ECHO, 0u);
}

TEST(Terminal, ModeIsPutBackOnEveryWayOut) {
    struct Case {
        const char* way;
        int signal_number;  // sent while the child waits for a key; 0: a key, then exit()
    };
    const Case cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}, {"exit", 0}};
    for (const Case& c : cases) {
        TerminalChild child([](int) {
            console_start();
            set_interrupt_note("\nstopped here\n");
            vio_wrt_char_str_att("X", 1, 0, 0, 0x4F);
            read_key();
            std::exit(5);
        });
        if (!child.started()) GTEST_SKIP() << "no pseudo-terminal";
        ASSERT_TRUE(child.wait_for_canonical(false)) << c.way << "\n" << printable(child.output());
        if (c.signal_number != 0)
            child.signal(c.signal_number);
        else
            child.type("k");
        int status = child.finish();
        if (c.signal_number != 0) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << c.way << " " << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5) << c.way << " " << status;
        }
        EXPECT_NE(child.mode().c_lflag & ICANON, 0u) << c.way;
        EXPECT_NE(child.mode().c_lflag & ECHO, 0u) << c.way;
        const size_t reset = child.output().rfind("\x1b[0m\x1b[r");
        EXPECT_NE(reset, std::string::npos)
            << c.way << ": colours reset\n" << printable(child.output());
        // The interrupt's note comes after the terminal is put back, so it stays readable.
        const size_t note = child.output().find("stopped here");
        if (c.signal_number != 0) {
            EXPECT_TRUE(note != std::string::npos && note > reset)
                << c.way << "\n" << printable(child.output());
        } else {
            EXPECT_EQ(note, std::string::npos) << c.way << "\n" << printable(child.output());
        }
    }
}

TEST(Terminal, LineReadAfterAKeyEditsAndEchoesIntoTheModel) {
    TerminalChild child([](int report_fd) {
        console_start();
        std::printf("Name? ");
        send(report_fd, read_key());
        char line[64] = {};
        if (std::fgets(line, sizeof line, stdin) == nullptr) _exit(4);
        send(report_fd, static_cast<int>(std::strlen(line)));
        send(report_fd, line[0]);
        int row = -1, column = -1;
        vio_get_cur_pos(row, column);
        send(report_fd, row);
        send(report_fd, column);
        send(report_fd, screen_char(0, 6));
        console_restore();
    });
    if (!child.started()) GTEST_SKIP() << "no pseudo-terminal";
    ASSERT_TRUE(child.wait_for_canonical(false));
    child.type("k");
    EXPECT_EQ(child.report(), 'k');
    ASSERT_TRUE(child.wait_for_canonical(true)) << "a line is read with the terminal's editing";
    // The literal is split because "\x7fc" would be read as one hexadecimal escape. The line
    // arrives as "abc\n", 4 characters.
    child.type("abx\x7f" "c\n");  // DEL erases the x
    EXPECT_EQ(child.report(), 4) << "abc and the line end";
    EXPECT_EQ(child.report(), 'a');
    EXPECT_EQ(child.report(), 1) << "the echoed line end moved the model's cursor";
    EXPECT_EQ(child.report(), 0);
    // The prompt "Name? " fills columns 0 to 5, so the echo starts at column 6; the key k left no
    // trace there.
    EXPECT_EQ(child.report(), 'a') << "the echoed text is in the model after the prompt";
    int status = child.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Terminal, KeyWithEchoComesFromTheControllingTerminal) {
    TerminalChild child([](int report_fd) {
        // Standard input carries data here; the key still comes from the terminal.
        int ends[2];
        if (pipe(ends) != 0) _exit(6);
        // Nothing is written to this pipe and its write end stays open, so a key read from
        // standard input would wait until the test gives up.
        dup2(ends[0], STDIN_FILENO);
        send(report_fd, read_terminal_key_with_echo());
    });
    if (!child.started()) GTEST_SKIP() << "no pseudo-terminal";
    ASSERT_TRUE(child.wait_for_canonical(false));
    child.type("y");
    EXPECT_EQ(child.report(), 'y');
    int status = child.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(child.output().find('y'), std::string::npos) << "the key is echoed";
    EXPECT_NE(child.mode().c_lflag & ICANON, 0u);
}

TEST(Terminal, KeyWithEchoWithoutATerminalIsARefusal) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();  // a new session has no controlling terminal
        send(report[1], read_terminal_key_with_echo());
        _exit(0);
    }
    // If the child ended without an answer, the read below would then return 0 instead of waiting
    // forever.
    close(report[1]);
    // Not the expected -1, so the refusal must really have come through the pipe.
    int key = 0;
    EXPECT_EQ(read(report[0], &key, sizeof key), static_cast<ssize_t>(sizeof key));
    EXPECT_EQ(key, -1);
    close(report[0]);
    waitpid(pid, nullptr, 0);
}

}  // namespace
