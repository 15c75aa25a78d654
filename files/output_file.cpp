// The job's output files, written whole or not at all (platform/output_writer.h), with the
// job's messages; ':' names go to the user exit.
#include "files/output_file.h"

#include <cerrno>

#include "files/file_access.h"
#include "platform/file_io.h"
#include "platform/file_names.h"
#include "platform/output_writer.h"

namespace {

// Ends the run: the output named name cannot be made, for the reason refusal gives.
[[noreturn]] void unable_to_create(const char* name, const OutputRefusal& refusal,
                                   Reporter& reporter) {
    const int error = refusal.error;
    if (refusal.target.refused)
        reporter.fail({ReportKind::kOutputLinkRefused, {}, name, refusal.target.path.c_str()});
    // A file that may be written whose folder may not: the temporary file beside it failed.
    if (refusal.folder_not_writable)
        reporter.fail(
            {ReportKind::kOutputFolderNotWritable, {}, name, refusal.temporary.c_str(), error});
    if (error == EBUSY && refusal.target.replace)
        reporter.fail({ReportKind::kOutputBusy, {}, name, refusal.temporary.c_str(), error});
    reporter.fail({ReportKind::kCreateFailed, {}, name, nullptr, error});
}

}  // namespace

void remove_stray_output(const char* name, Reporter& reporter) {
    if (name[0] == ':') return;
    OutputRefusal refusal;
    if (OutputWriter::remove_stray(map_file_name(name), &refusal) != 0)
        unable_to_create(name, refusal, reporter);
}

int32_t open_output(const char* name, Reporter& reporter, bool to_disk) {
    if (name[0] == ':') return kUserExitChannel;
    OutputRefusal refusal;
    OutputWriter* writer = OutputWriter::open(map_file_name(name), &refusal, to_disk);
    if (writer == nullptr) unable_to_create(name, refusal, reporter);
    return writer->descriptor();
}

int32_t open_standard_output(Reporter& reporter) {
    OutputWriter* writer = OutputWriter::open_descriptor(kStandardOutputDescriptor);
    if (writer == nullptr) reporter.fail({ReportKind::kCreateFailed, {}, nullptr, nullptr, errno});
    return writer->descriptor();
}

void commit_output(int32_t channel, Reporter& reporter) {
    if (channel == kUserExitChannel) return;
    OutputWriter* writer = OutputWriter::of(channel);
    if (writer == nullptr || writer->commit() != 0)
        fail_on_write_error(channel, " output drive ", reporter);
}
