// In-process fixture of the dialog tests.
#include "tests/dialog/dialog_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "console/ask.h"
#include "dbase/dbase_header.h"
#include "dialog/job_dialog.h"
#include "dialog/key_dialog.h"
#include "job/settings.h"
#include "programs/ordaxos2/parameter_file.h"

// Runs the dialogs inside the test process by steering their input and catching their output.
// SetUp moves into a temporary directory and resets the job block and the listing state, so a test
// starts with empty standard input and no pending replies. A test then calls queue or type and
// runs the code through capture, which points descriptors 1 and 2 at files and returns their text.
// Death tests use child_stdout.txt instead, as their child exits before capture could return. The
// table builders give dBase files as byte strings.
void DialogTest::SetUp() {
    previous_directory = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.path());
    initialise_sort_params(true);
    quiet_mode = 2;
    list_top = 0;
    last_field_index = 0;
    dbase3_record_length = 0;  // each test's table is listed afresh
    type("");
    queue("");
}

void DialogTest::TearDown() { std::filesystem::current_path(previous_directory); }

void DialogTest::queue(const std::string& replies) { ask(("\xFF" + replies).c_str()); }

void DialogTest::type(const std::string& text) {
    std::string path = dir.file("console.txt");
    test_support::write_file(path, text);
    ASSERT_NE(std::freopen(path.c_str(), "r", stdin), nullptr);
}

namespace {

int redirect(int fd, const std::string& path) {
    // The duplicate keeps the old target open, since dup2 closes what fd referred to.
    int saved = dup(fd);
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, fd);
    close(file);
    return saved;
}

void put_back(int fd, int saved) {
    dup2(saved, fd);
    close(saved);
}

}  // namespace

Captured DialogTest::capture(const std::function<void()>& body) {
    std::fflush(stdout);
    std::fflush(stderr);
    int saved_out = redirect(1, dir.file("stdout.txt"));
    int saved_err = redirect(2, dir.file("stderr.txt"));
    body();
    // Flushed while descriptors 1 and 2 still point at the files; after put_back the buffered text
    // would land in the test's own output.
    std::fflush(stdout);
    std::fflush(stderr);
    put_back(1, saved_out);
    put_back(2, saved_err);
    return {test_support::read_file(dir.file("stdout.txt")),
            test_support::read_file(dir.file("stderr.txt"))};
}

Captured DialogTest::run_dialog() {
    return capture([&] { run_job_dialog(header.data()); });
}

void DialogTest::make_file(const std::string& name, int64_t size) {
    test_support::write_file(dir.file(name), "");
    std::filesystem::resize_file(dir.file(name), static_cast<uintmax_t>(size));
}

void DialogTest::send_output_to_child_file() const {
    std::freopen(dir.file("child_stdout.txt").c_str(), "w", stdout);
}

std::string DialogTest::child_output() const {
    return test_support::read_file(dir.file("child_stdout.txt"));
}

// Counts matches that do not overlap: "aa" occurs twice in "aaaa". needle must not be empty, or
// the search would never advance.
int occurrences(const std::string& haystack, const std::string& needle) {
    int count = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + needle.size()))
        ++count;
    return count;
}

namespace {

void put_u16(std::string& bytes, size_t at, int value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

}  // namespace

std::string dbase3_table(uint8_t version, const std::vector<TableField>& fields) {
    int header_length = 32 + 32 * static_cast<int>(fields.size()) + 1;
    // Starts at 1 for the deletion flag ahead of the fields: lengths 10, 8 and 10 give 29.
    int record_length = 1;
    for (const TableField& field : fields) record_length += field.length;
    std::string bytes(static_cast<size_t>(header_length), '\0');
    bytes[0] = static_cast<char>(version);
    put_u16(bytes, 8, header_length);
    put_u16(bytes, 10, record_length);
    for (size_t i = 0; i < fields.size(); ++i) {
        size_t at = 32 + 32 * i;
        // The NUL after the name comes from the zero fill; an eleventh character would leave none
        // before the type at offset 11.
        std::memcpy(&bytes[at], fields[i].name, std::strlen(fields[i].name));
        bytes[at + 11] = fields[i].type;
        bytes[at + 16] = static_cast<char>(fields[i].length);
    }
    bytes[static_cast<size_t>(header_length) - 1] = '\x0D';
    return bytes + '\x1A';
}

std::string dbase2_table(const std::vector<TableField>& fields) {
    // 8 bytes, 32 descriptors of 16 and a final byte make 521 whatever the field count, so at most
    // 32 fields fit.
    std::string bytes(521, '\0');
    int record_length = 1;
    for (const TableField& field : fields) record_length += field.length;
    bytes[0] = 2;
    put_u16(bytes, 6, record_length);
    for (size_t i = 0; i < fields.size(); ++i) {
        size_t at = 8 + 16 * i;
        std::memcpy(&bytes[at], fields[i].name, std::strlen(fields[i].name));
        bytes[at + 11] = fields[i].type;
        bytes[at + 12] = static_cast<char>(fields[i].length);
    }
    if (fields.size() < 32) bytes[8 + 16 * fields.size()] = '\x0D';
    return bytes + '\x1A';
}
