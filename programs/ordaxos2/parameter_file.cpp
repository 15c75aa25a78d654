// SORTPARM.DAT and db3parm.dat: the job block as a file, and the checks made before a restart.
//
// The block is written whole at each checkpoint and read back only with -R. A restart trusts
// the block to name the work files it may remove and the slots and counts it indexes with, so
// a block is loaded only when it is one this program could have written: right size, known
// method and record format, keys of known types, counts and slots in range, every name field
// NUL-terminated, and in a sort job work slots that hold nothing but work-file names.
#include "programs/ordaxos2/parameter_file.h"

#include <signal.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/ask.h"
#include "console/console_reporter.h"
#include "files/file_access.h"
#include "job/settings.h"
#include "platform/exit.h"
#include "platform/file_io.h"
#include "platform/output_writer.h"
#include "platform/local_files.h"
#include "programs/ordaxos2/restart_plan.h"

namespace {

constexpr const char* kParameterFileTemporary = "SORTPARM.$$$";
constexpr const char* kDbase3ParameterFileTemporary = "DB3PARM.$$$";

bool is_merge_method(char method) { return method == 'm' || method == 'M'; }

bool is_drive_letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

bool is_terminated(const char* field, size_t size) { return std::memchr(field, 0, size) != nullptr; }

// Writes a parameter file beside the old one, flushes it and puts it in its place, then flushes
// the directory: a stop or a power cut at any moment leaves the old file or the new one.
void save_parameter_file(const char* name, const char* temporary, const void* bytes,
                         int64_t size, bool resumes) {
    const std::string target = local_file_path(name);
    const std::string beside = local_file_path(temporary);
    // A killed run's temporary file goes first: the new one is created afresh.
    OutputWriter* writer = OutputWriter::open_private(target, beside);
    if (writer == nullptr)
        fatal_with_system_error(4, "Unable to create %s.  Processing Terminated.\n", temporary);
    const int32_t fd = writer->descriptor();
    write_or_fail(fd, bytes, size, " logged drive ", console_reporter());
    // Once SORTPARM.DAT is in place an interrupt must say that -R finishes the job: the rename
    // and the note change together, with the ending signals held back between them.
    sigset_t ending, previous;
    sigemptyset(&ending);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ending, signal_number);
    if (resumes) pthread_sigmask(SIG_BLOCK, &ending, &previous);
    const bool committed = writer->commit() == 0;
    if (resumes) {
        if (committed) set_interrupt_note(kInterruptedResumable);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    if (!committed) fail_on_write_error(fd, " logged drive ", console_reporter());
}

bool is_known_type(char type) { return std::strchr("BCDFHL9PTUXYZN", type) != nullptr && type != 0; }

}  // namespace

void initialise_sort_params(bool hard_disk) {
    std::memset(&sort_params, 0, sizeof sort_params);
    sort_params.eof_mark = 0x1A;
    sort_params.hard_disk = hard_disk ? 1 : 0;
    sort_params.file_type = 0;
}

void build_work_file_names() {
    for (int j = 1; j <= 9; ++j) {
        char* level1 = sort_params.work_names[j];
        char* level2 = sort_params.work_names[j + 9];
        std::snprintf(level1, kNameSize, "A:OXMERGE1.DAT");
        std::snprintf(level2, kNameSize, "A:OXMERGE1.DAT");
        level1[0] = sort_params.level1_drive;
        level1[9] = static_cast<char>('0' + j);
        level2[0] = sort_params.level2_drive;
        level2[9] = static_cast<char>('A' + j - 1);
        level1[1] = 0;
        level2[1] = 0;
    }
}

void complete_sort_params() {
    sort_params.replies_marker = 0xFF;
    save_pending_replies(sort_params.saved_replies);
    sort_params.current_drive = sort_params.input_name[0];
    sort_params.merge_pass = 0;
    sort_params.merge_source_base = 1;
    if (is_sort_method(sort_params.method)) {
        sort_params.phase = 'S';
        build_work_file_names();
    } else {
        sort_params.phase = 'M';
    }
}

void save_sort_params() {
    // The bound comparators mean nothing in another run: the file carries 0 in their place.
    static SortParams image;
    image = sort_params;
    for (KeyField& key : image.keys) key.comparator = 0;
    save_parameter_file(kParameterFileName, kParameterFileTemporary, &image, sizeof image, true);
}

namespace {

// Where the pending output's identity lies: a mark, then three 64-bit figures in halves.
constexpr int kPendingMarkEntry = kStringCountEntries - 7;
constexpr int32_t kPendingMark = 0x4E414D45;

void put_figure(SortParams& block, int entry, int64_t value) {
    block.string_counts[entry] = static_cast<int32_t>(static_cast<uint64_t>(value) & 0xFFFFFFFFu);
    block.string_counts[entry + 1] = static_cast<int32_t>(static_cast<uint64_t>(value) >> 32);
}

int64_t figure_at(const SortParams& block, int entry) {
    return static_cast<int64_t>(static_cast<uint32_t>(block.string_counts[entry]) |
                                static_cast<uint64_t>(static_cast<uint32_t>(block.string_counts[entry + 1])) << 32);
}

}  // namespace

void keep_pending_output_identity(SortParams& block, int64_t device, int64_t inode, int64_t size) {
    block.string_counts[kPendingMarkEntry] = kPendingMark;
    put_figure(block, kPendingMarkEntry + 1, device);
    put_figure(block, kPendingMarkEntry + 3, inode);
    put_figure(block, kPendingMarkEntry + 5, size);
}

bool pending_output_identity(const SortParams& block, int64_t& device, int64_t& inode,
                             int64_t& size) {
    if (block.string_counts[kPendingMarkEntry] != kPendingMark) return false;
    device = figure_at(block, kPendingMarkEntry + 1);
    inode = figure_at(block, kPendingMarkEntry + 3);
    size = figure_at(block, kPendingMarkEntry + 5);
    return true;
}

void clear_pending_output_identity(SortParams& block) {
    for (int entry = kPendingMarkEntry; entry < kStringCountEntries; ++entry) block.string_counts[entry] = 0;
}

void remove_stale_parameter_temporaries() {
    for (const char* temporary : {kParameterFileTemporary, kDbase3ParameterFileTemporary})
        OutputWriter::remove_stale_temporary(local_file_path(temporary));
}

void remove_sort_params() {
    set_interrupt_note(kInterrupted);
    if (remove_local_file(kParameterFileName) != 0)
        fatal_with_system_error(4, "Unable to remove %s.  Processing Terminated.\n", kParameterFileName);
}

void save_dbase3_header(const uint8_t* header) {
    save_parameter_file(kDbase3ParameterFileName, kDbase3ParameterFileTemporary, header,
                        sort_params.dbase_header_length, false);
}

const char* validate_sort_params(const SortParams& block, int64_t file_size) {
    if (file_size != static_cast<int64_t>(sizeof(SortParams))) return "its size is wrong";
    if (block.method == 0) return nullptr;  // no job: the dialog runs
    bool merge_only = is_merge_method(block.method);
    if (!merge_only && !is_sort_method(block.method)) return "its method is unknown";
    if (block.file_type != 0 && block.file_type != 2 && !is_dbase3_version(block.file_type))
        return "its file type is unknown";
    // A dBase table brings its own record length (any the 16-bit field holds); other files
    // take the dialog's 1-4096, 0 or -1.
    const bool dbase = block.file_type != 0;
    if (dbase ? block.record_length < 1 : (block.record_length < -1 || block.record_length > 4096))
        return "its record length is out of range";
    if (block.key_slots < 1 || block.key_slots > kMaxKeys + 1) return "its key count is out of range";
    for (int i = 0; i < block.key_slots - 1; ++i) {
        const KeyField& key = block.keys[i];
        if (!is_known_type(key.type)) return "a key has an unknown type";
        if (key.order != -1 && key.order != 1) return "a key has an unknown order";
        if (key.length < 1) return "a key has no length";
        // The record store's slack covers keys the dialog can define: starts 0-4095.
        if (key.start < 0 || key.start > 4095 ||
            (block.record_length > 0 && key.start >= block.record_length))
            return "a key starts outside the record";
    }
    // Blocks of earlier versions saved their first checkpoint before the header length; the
    // sort phase reads the header again from the table.
    bool header_pending = block.phase == 'S' && block.dbase_header_length == 0;
    if (is_dbase3_version(block.file_type) && !header_pending &&
        (block.dbase_header_length <= 32 || block.dbase_header_length > kDbase3HeaderSize))
        return "its dBase header length is out of range";
    if (block.phase != 'S' && block.phase != 'M') return "its phase is unknown";
    if (block.merge_source_base != 1 && block.merge_source_base != kLevel2SlotBase)
        return "its merge file set is unknown";
    if (merge_only) {
        if (block.merge_order < 1 || block.merge_order > 5) return "its merge order is out of range";
        // 0 once the merge has written the output.
        if (block.string_count < 0 || block.string_count > 5) return "its file count is out of range";
    } else {
        // The dialog gives a sort job 5, 8 or 9 work files; a pass of order 1 merges nothing.
        if (block.merge_order < 2 || block.merge_order > 9) return "its merge order is out of range";
        if (block.string_count < 0 || block.string_count > kMaxStrings) return "its string count is out of range";
        for (int i = 0; i < block.string_count; ++i)
            if (block.string_counts[i] < 0) return "a string count is negative";
    }
    if (!is_drive_letter(block.level1_drive) || !is_drive_letter(block.level2_drive))
        return "a work drive is not a drive letter";
    if (block.current_drive != ':' && !is_drive_letter(block.current_drive))
        return "its current drive is not a drive letter";
    for (int k = 0; k < kNameSlots; ++k)
        if (!is_terminated(block.work_names[k], kNameSize)) return "a name slot is not terminated";
    if (!is_terminated(block.input_name, kNameSize) || !is_terminated(block.output_name, kNameSize))
        return "a file name is not terminated";
    if (!is_terminated(block.saved_replies, kSavedRepliesSize)) return "its saved replies are not terminated";
    if (!merge_only) {
        for (int k = 1; k < kNameSlots; ++k)
            if (!is_work_file_slot(block.work_names[k], k))
                return "a work slot holds a name that is not a work file";
    } else {
        for (int k = 1; k <= block.merge_order; ++k)
            if (block.work_names[k][0] == 0) return "an input file name is missing";
    }
    return nullptr;
}

void load_sort_params(uint8_t* header) {
    static SortParams image;
    std::memset(&image, 0, sizeof image);
    int32_t fd = open_parameter_file(kParameterFileName, console_reporter());
    int64_t size = platform_descriptor_size(fd);
    int64_t got = read_or_fail(fd, &image, sizeof image, kParameterFileName, console_reporter());
    // One byte more than a block would be read when the file is too long.
    char extra;
    if (got == static_cast<int64_t>(sizeof image) &&
        read_or_fail(fd, &extra, 1, kParameterFileName, console_reporter()) == 1)
        size = got + 1;
    platform_close(fd);
    if (size < 0) size = got;
    // db3parm.dat is read whole (one byte past the largest header tells a longer file), to be
    // judged with the block before any of it is used.
    static uint8_t saved_header[kDbase3HeaderSize + 1];
    int64_t header_got = 0;
    const bool has_header = validate_sort_params(image, size) == nullptr && image.method != 0 &&
                            is_dbase3_version(image.file_type) && image.dbase_header_length > 0;
    if (has_header) {
        int32_t header_fd = open_parameter_file(kDbase3ParameterFileName, console_reporter());
        header_got = read_or_fail(header_fd, saved_header, sizeof saved_header,
                                  kDbase3ParameterFileName, console_reporter());
        platform_close(header_fd);
    }
    RestartFiles files;
    const char* reason =
        plan_restart(image, size, has_header ? saved_header : nullptr, header_got, files);
    if (reason != nullptr)
        fatal(4, "%s is not a job saved by ORDAXOS2: %s.  Processing Terminated.\n",
              kParameterFileName, reason);
    if (has_header) std::memcpy(header, saved_header, static_cast<size_t>(image.dbase_header_length));
    sort_params = image;
}
