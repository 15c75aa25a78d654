// ORDAXOS2's job: the block and the engine's job description, its drives, its checkpoints.
#include "programs/ordaxos2/saved_job.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "console/ask.h"
#include "files/drive_space.h"
#include "files/file_access.h"
#include "job/settings.h"
#include "job/work_files.h"
#include "merge/merge_phase.h"
#include "platform/file_io.h"
#include "platform/file_names.h"
#include "programs/ordaxos2/parameter_file.h"
#include "sortphase/sort_phase.h"

namespace {

// Carries a sort or merge job between the parameter block and the engine. Building a SavedJob
// fills the job description from the block and hands the engine pointers to the key order, the
// work places and the checkpoint. While a phase runs, the engine calls back through these:
// DriveWorkPlaces picks drives and names in the block's slots, and SavedJobCheckpoint writes
// progress out. record_state brings the engine's state back into the block, so it must run before
// the block is saved. The drive of the coming pass lives in DriveWorkPlaces and is copied to the
// block separately.
SortMethod method_of(char method) {
    switch (std::toupper(static_cast<unsigned char>(method))) {
        case 'H': return SortMethod::kHeap;
        case 'M': return SortMethod::kMergeOnly;
        default: return SortMethod::kQuick;
    }
}

// The slot number of work file index of set: 1-9 for set 0, 10-18 for set 1.
int slot_number(int set, int index) { return set == 0 ? 1 + index : kLevel2SlotBase + index; }

// The cast keeps a char above 127 from reaching isalpha as a negative int, which is undefined.
bool is_drive_letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// Size of an existing file, 0 when there is none.
int64_t existing_size(const char* name) {
    if (name[0] == '\0') return 0;
    const int64_t size = platform_file_size(name);
    // A negative size counts as no file, so a caller that subtracts the result never raises its
    // own need.
    return size > 0 ? size : 0;
}

}  // namespace

// A sort job takes up the drive that the last checkpoint stored in current_drive; a merge-only job
// ignores that field and starts from its output's drive.
DriveWorkPlaces::DriveWorkPlaces(SortParams& block) : block_(block) {
    // A merge-only job writes its one pass straight to the output drive, so the rule that keeps
    // a sort job's final pass off the drive it reads never asks it for a pass it has no work
    // files for.
    drive_ = method_of(block.method) == SortMethod::kMergeOnly ? file_name_drive(block.output_name)
                                                              : block.current_drive;
}

void DriveWorkPlaces::prepare_strings(int files, int64_t bytes) {
    char level1 = sort_level1_drive(block_);
    // Level 2 gets the other work drive: with C and D in the block, a level-1 choice of D makes
    // level 2 C.
    const char level2 = level1 == block_.level1_drive ? block_.level2_drive : block_.level1_drive;
    // Level-1 files already there (a run stopped in this phase) are truncated: free space.
    std::vector<std::string> reused;
    // Bytes 0 and 1 of a slot are the drive letter and colon, so the name proper starts at byte 2;
    // a zero there means the slot has no file yet.
    for (int k = 1; k <= files; ++k)
        if (block_.work_names[k][2] != 0) reused.push_back(block_.work_names[k] + 2);
    prompt_work_disk(level1, bytes, block_.hard_disk, reused);
    for (int k = 1; k <= files; ++k) {
        block_.work_names[k][0] = level1;
        // Slot k pairs with slot k + 9: for three files, slots 1-3 get the level-1 letter and
        // slots 10-12 the level-2 letter.
        block_.work_names[k + 9][0] = level2;
    }
}

// The space asked for is the block's job_output_bytes, as the job's own figure always was.
void DriveWorkPlaces::prepare_merge(int, int64_t) {
    // This choice replaces the letters prepare_strings gave the level-2 slots. With drives C and
    // D, an input name beginning with C sends the first pass to C, any other to D.
    char drive = block_.input_name[0] == block_.level1_drive ? block_.level1_drive
                                                            : block_.level2_drive;
    // A first pass stopped by a kill or a full disk left part of its level-2 files; the pass
    // truncates them, so they count as free.
    std::vector<std::string> outputs;
    for (int slot = kLevel2SlotBase; slot < kLevel2SlotBase + block_.merge_order; ++slot)
        if (block_.work_names[slot][0] != 0) outputs.push_back(block_.work_names[slot] + 2);
    prompt_work_disk(drive, job_output_bytes(), block_.hard_disk, outputs);
    // Slots whose first byte is zero are skipped: release marks a slot as unused that way, and a
    // letter written there would bring it back.
    for (int slot = kLevel2SlotBase; slot < kNameSlots; ++slot)
        if (block_.work_names[slot][0] != 0) block_.work_names[slot][0] = drive;
}

void DriveWorkPlaces::prepare_output(int64_t bytes, std::string& output) {
    char drive = file_name_drive(block_.output_name);
    prompt_output_disk(drive, bytes, block_.output_name, kNameSize, block_.hard_disk);
    // Copied after the prompt, which is given the block's own name buffer, so the engine gets the
    // name as it then stands.
    output = block_.output_name;
}

std::string DriveWorkPlaces::name(int set, int index) const { return slot(set, index); }

int32_t DriveWorkPlaces::create(int set, int index, Reporter& reporter) {
    char* name = slot(set, index);
    // The prepare functions write just the drive letter, so a slot not used before still lacks its
    // colon.
    if (name[1] == 0) name[1] = ':';
    return create_output_file(name, reporter);
}

bool DriveWorkPlaces::created(int set, int index) const {
    // slot and slot_number have to number alike: set 1, index 2 is slot 12 in both.
    return is_created_work_slot(slot(set, index), slot_number(set, index));
}

void DriveWorkPlaces::remove(int set, int index) {
    const char* name = slot(set, index);
    // A merge-only job keeps its inputs in these same slots (see describe), so the name is checked
    // against the job's files before anything is deleted.
    if (!names_job_file(block_, name)) platform_remove(name);
}

void DriveWorkPlaces::release(int set, int first_index) {
    // Clearing the first byte empties the name as a C string; the bytes after it stay in the slot.
    for (int index = first_index; index < kMaxWorkFiles; ++index) slot(set, index)[0] = '\0';
}

bool DriveWorkPlaces::place_output(int strings, int order, int, std::string& output) {
    const bool final = place_final_output(strings, drive_, order) != 0;
    output = block_.output_name;
    return final;
}

void DriveWorkPlaces::pass_done() {
    // Call it once per finished pass, since a second call flips back: C, D, C. A drive that is
    // neither work drive, as a merge-only job may start with, moves to level 1.
    drive_ = drive_ == block_.level1_drive ? block_.level2_drive : block_.level1_drive;
}

int DriveWorkPlaces::place_final_output(int strings, char drive, int merge_order) {
    // One pass joins at most merge_order strings into one: 4 strings at order 4 can finish, 5
    // leave two outputs and need another pass.
    if (strings > merge_order) return 0;
    char* output = block_.output_name;
    if (block_.hard_disk != 0 && is_drive_letter(output[0])) {
        // The old output's space counts as available: a 10,000,000-byte result over a
        // 4,000,000-byte file needs 6,000,000 free. With too little space, control falls through
        // to the drive checks and the prompt.
        const int64_t needed = job_output_bytes() - existing_size(output);
        if (drive_free_space(file_name_drive(output)) >= needed) return 1;
    }
    const char level1 = block_.level1_drive;
    const char level2 = block_.level2_drive;
    const char output_drive =
        (output[0] == '*' || output[0] == ':') ? output[0] : file_name_drive(output);
    // With work drives C and D, a pass writing to C cannot end in an output on D. Returning 0
    // costs one more pass, after which pass_done has moved to D and the drives agree. With a
    // single work drive another pass would change nothing, so the test is skipped.
    if (level1 != level2 && (drive == level1 || drive == level2) &&
        (output_drive == level1 || output_drive == level2) && output_drive != drive) {
        return 0;
    }
    // The '*' is replaced after the last return of 0, so a refused pass leaves the block's name
    // untouched.
    if (output[0] == '*') output[0] = kCurrentDrive;
    if (output[0] == ':') return 1;
    // The prompt works on a copy of the name; the drive agreed is put in front of the output.
    char name[kNameSize];
    std::memcpy(name, output, kNameSize);
    char agreed = file_name_drive(output);
    prompt_output_disk(agreed, job_output_bytes(), name, kNameSize, block_.hard_disk);
    set_file_name_drive(output, kNameSize, agreed);
    return 1;
}

int64_t DriveWorkPlaces::job_output_bytes() const {
    int64_t bytes = block_.bytes_read;
    // record_state clamps the counter, so INT32_MAX means "at least this much": for an input of
    // 5,000,000,000 bytes the block holds 2,147,483,647 and the file size is used instead. If the
    // size can't be had, the clamped figure stands.
    if (bytes >= INT32_MAX && block_.input_name[0] != ':') {
        const int64_t input_size = platform_file_size(block_.input_name);
        if (input_size > bytes) bytes = input_size;
    }
    return bytes;
}

void SavedJobCheckpoint::phase_started(JobPhase phase) {
    const SortParams& block = job_.block();
    char text[1 + kSavedRepliesSize];
    if (phase == JobPhase::kSort) {
        if (block.replies_marker != static_cast<uint8_t>(kReplaceReplies)) return;
        text[0] = kReplaceReplies;
        std::memcpy(text + 1, block.saved_replies, kSavedRepliesSize - 1);
    } else {
        if (block.replies_marker == 0) return;
        text[0] = static_cast<char>(block.replies_marker);
        std::memcpy(text + 1, block.saved_replies, kSavedRepliesSize);
    }
    // Ends both forms after the marker and kSavedRepliesSize - 1 reply bytes; in the merge case it
    // overwrites the last byte copied.
    text[kSavedRepliesSize] = '\0';
    ask(text);
}

void SavedJobCheckpoint::save() {
    job_.record_state();
    SortParams& block = job_.block();
    // record_state does not cover the drive, so it is set here. The block is written last, once
    // state, drive and replies are all in it.
    block.current_drive = job_.places().current_drive();
    save_pending_replies(block.saved_replies);
    save_sort_params();
}

void SavedJobCheckpoint::discard() { remove_sort_params(); }

void SavedJobCheckpoint::final_output_pending(int64_t device, int64_t inode, int64_t size) {
    job_.record_state();
    SortParams& block = job_.block();
    block.current_drive = job_.places().current_drive();
    // The identity must be in the block before save_sort_params writes it, or a later run could
    // not find it there.
    keep_pending_output_identity(block, device, inode, size);
    save_pending_replies(block.saved_replies);
    save_sort_params();
}

SavedJob::SavedJob(SortParams& block, const uint8_t* dbase3_header, Reporter& reporter)
    : block_(block),
      order_(block.keys, block.key_slots, block.record_length, reporter),
      places_(block),
      checkpoint_(*this) {
    job_.reporter = &reporter;
    describe(dbase3_header);
}

// The block's job as the engine takes it.
void SavedJob::describe(const uint8_t* dbase3_header) {
    const SortParams& block = block_;
    job_.format = {block.record_length, block.file_type, LineRule{}};
    job_.method = method_of(block.method);
    if (job_.method == SortMethod::kMergeOnly) {
        for (int k = 1; k <= block.merge_order && k < kNameSlots; ++k)
            job_.inputs.push_back(block.work_names[k]);
    } else {
        job_.inputs.push_back(block.input_name);
    }
    job_.output = block.output_name;
    // The description points at members of this object, which is why SavedJob cannot be copied.
    job_.order = &order_;
    job_.memory = {free_percent, use_percent};
    job_.checkpoint = &checkpoint_;
    job_.work = &places_;

    JobState& state = job_.state;
    state.bytes_read = block.bytes_read;
    state.longest_record = block.longest_record;
    state.memory_bytes = sort_memory_bytes;
    // Merge-only jobs begin in the merge phase, and a sort job stopped there resumes there,
    // because record_state has set the phase to 'M'.
    state.merging = !is_sort_method(block.method) || block.phase == 'M';
    state.strings = block.string_count;
    std::copy(std::begin(block.string_counts), std::end(block.string_counts),
              std::begin(state.string_counts));
    state.merge_order = block.merge_order;
    state.merge_pass = block.merge_pass;
    state.current_set = block.merge_source_base == 1 ? 0 : 1;
    if (block.file_type == 2) {
        state.table_header.assign(block.dbase2_header, block.dbase2_header + kDbase2HeaderSize);
    } else if (is_dbase3_version(block.file_type) && dbase3_header != nullptr) {
        // Bytes 8 and 9 hold the header length, low byte first: 0x61, 0x01 gives 97 + 256 = 353.
        // The cap keeps a larger value from reading past kDbase3HeaderSize bytes.
        const int length = std::min(dbase3_header[8] | (dbase3_header[9] << 8), kDbase3HeaderSize);
        state.table_header.assign(dbase3_header, dbase3_header + length);
    }
}

// What the engine did, into the block and the driver's settings.
void SavedJob::record_state() {
    const JobState& state = job_.state;
    // The block's counters are narrower than the engine's, so they are clamped, not wrapped:
    // 3,000,000,000 bytes become 2,147,483,647. job_output_bytes relies on this.
    block_.bytes_read = static_cast<int32_t>(std::min<int64_t>(state.bytes_read, INT32_MAX));
    block_.longest_record =
        static_cast<int16_t>(std::min<int64_t>(state.longest_record, INT16_MAX));
    block_.string_count = static_cast<int16_t>(state.strings);
    std::copy(std::begin(state.string_counts), std::end(state.string_counts),
              std::begin(block_.string_counts));
    block_.merge_order = static_cast<uint8_t>(state.merge_order);
    block_.merge_pass = static_cast<uint8_t>(state.merge_pass);
    block_.merge_source_base = static_cast<uint8_t>(state.current_set == 0 ? 1 : kLevel2SlotBase);
    if (state.merging) block_.phase = 'M';
    std::snprintf(block_.output_name, kNameSize, "%s", job_.output.c_str());
    // The copy has a fixed size, so a header of another length leaves the block's own in place.
    if (block_.file_type == 2 && state.table_header.size() == kDbase2HeaderSize)
        std::memcpy(block_.dbase2_header, state.table_header.data(), kDbase2HeaderSize);
    else if (is_dbase3_version(block_.file_type) && !state.table_header.empty())
        block_.dbase_header_length = static_cast<int16_t>(state.table_header.size());
    sort_memory_bytes = state.memory_bytes;
    input_file_size = state.input_size;
    // describe does not fill these three, so values the engine has not set must not replace the
    // driver's settings.
    if (state.used_percent != -1) use_percent = state.used_percent;
    if (state.buffer_size > 0) buffer_size = state.buffer_size;
    if (state.table_capacity > 0) record_table_capacity = state.table_capacity;
}

int SavedJob::run_sort_phase() {
    // The leading :: calls the engine's function; without it the method would call itself. The
    // state is recorded whatever the result.
    const int result = ::run_sort_phase(job_);
    record_state();
    return result;
}

void SavedJob::run_merge_phase() {
    ::run_merge_phase(job_);
    record_state();
}
