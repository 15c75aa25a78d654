// The filter's input and output files.
//
// The -o file is written whole or not at all (platform/output_writer.h): a regular file goes
// under a temporary name and replaces the old one only once every line is on the disk, so a
// failed or killed run leaves the old file. An output that is the input file itself is still
// opened only after the input has been read: a name that leads to it through a descriptor
// (/dev/fd/0) is written in place.
#include "filter/filter_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "filter/filter_error.h"
#include "platform/exit.h"
#include "platform/file_identity.h"
#include "platform/file_io.h"
#include "platform/file_names.h"
#include "platform/output_writer.h"

FilterFiles::~FilterFiles() { close_input(); }

void FilterFiles::open(const FilterCommand& command) {
    if (command.input_name != nullptr && command.input_name[0] != '\0') {
        input_ = platform_open_read(command.input_name);
        if (input_ < 0) {
            std::fprintf(stderr, "Unable to open: %s: %s\n", command.input_name,
                         std::strerror(errno));
            end_program(4);
        }
    }
    if (!command.output_named()) return;
    output_name_ = command.output_name;
    output_deferred_ = platform_names_open_file(output_name_, input_);
    if (!output_deferred_) open_output();
}

void FilterFiles::open_output() {
    output_deferred_ = false;
    OutputRefusal refusal;
    writer_ = OutputWriter::open(map_file_name(output_name_), &refusal);
    output_ = writer_ == nullptr ? -1 : writer_->descriptor();
    if (output_ <= 0) {
        const int error = writer_ == nullptr ? refusal.error : errno;
        const char* reason = refusal.target.refused ? "a symbolic link of another user in a shared "
                                                      "folder, which is not followed"
                             : error == EBUSY ? "another run is writing its temporary file"
                                              : std::strerror(error);
        std::fprintf(stderr, "Unable to create: %s: %s\n", output_name_, reason);
        end_program(4);
    }
}

void FilterFiles::commit_output() {
    if (writer_ == nullptr || output_deferred_) return;
    if (writer_->commit() != 0)
        fatal_with_system_error(4, "Output error.  Output Device probably full.\n");
    writer_ = nullptr;
}

void FilterFiles::close_input() {
    if (input_ > 0) platform_close(input_);
    input_ = 0;
}

void FilterFiles::write(const void* bytes, int64_t length) const {
    if (platform_write(output_, bytes, length) != length)
        fatal_error("Output error.  Output Device probably full.\n");
}

void FilterFiles::start_writeback() const {
    if (writer_ != nullptr) writer_->start_writeback();
}
