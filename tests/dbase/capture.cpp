// In-process helpers of the dBase and picker tests.
#include "tests/dbase/capture.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/console.h"
#include "tests/support/test_support.h"

namespace capture {

// Swaps the process's own standard streams so that tests can run dialog code in process. Output is
// caught by pointing descriptor 1 at a temporary file while the body runs, input by reopening
// stdin on a freshly numbered file of keys, and screen rows are read back from the console model.
std::string standard_output(const std::function<void()>& body) {
    std::fflush(stdout);
    std::FILE* sink = std::tmpfile();
    if (sink == nullptr) throw std::runtime_error("tmpfile failed");
    int saved = dup(1);
    dup2(fileno(sink), 1);
    body();
    // Flushed while descriptor 1 still leads to the sink; later, buffered text would reach the
    // real output.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string text;
    std::rewind(sink);
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, sink)) > 0) text.append(chunk, got);
    std::fclose(sink);
    return text;
}

void set_standard_input(const std::string& keys) {
    static test_support::TempDir directory;
    static int serial = 0;
    std::string path = directory.file("keys" + std::to_string(++serial));
    test_support::write_file(path, keys);
    if (std::freopen(path.c_str(), "rb", stdin) == nullptr)
        throw std::runtime_error("freopen failed");
}

std::string screen_text(int row, int from, int to) {
    std::string text;
    for (int column = from; column <= to; ++column)
        text += static_cast<char>(screen_char(row, column));
    return text;
}

}  // namespace capture
