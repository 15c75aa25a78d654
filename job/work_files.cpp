// The work files of a job block: which slot names which file, and which files a phase writes.
#include "job/work_files.h"

#include <cctype>
#include <cstring>

#include "platform/file_names.h"

namespace {

// Turns the slots of a job block into work file names and tests those names against the job's
// input and output. The mark computed here ties a slot to its file: slot 9 gives '9', slot 10 'A'
// and slot 18 'I'. Checking a slot and building its name both use it, so the two agree. Tests for
// the same file compare mapped paths, not the names as typed.
char work_file_mark(int slot) {
    return slot < kLevel2SlotBase ? static_cast<char>('0' + slot)
                                  : static_cast<char>('A' + slot - kLevel2SlotBase);
}

}  // namespace

bool is_work_file_slot(const char* slot, int k) {
    if (slot[0] == 0) return true;
    // Byte 1 may be NUL, which would end a string comparison early, so the rest is compared from
    // byte 2.
    if (!std::isalpha(static_cast<unsigned char>(slot[0])) || (slot[1] != 0 && slot[1] != ':')) return false;
    char expected[] = "OXMERGE?.DAT";
    expected[7] = work_file_mark(k);
    return std::strcmp(slot + 2, expected) == 0;
}

bool is_created_work_slot(const char* slot, int k) {
    // The first test is needed because is_work_file_slot also accepts an empty slot.
    return slot[0] != 0 && slot[1] == ':' && is_work_file_slot(slot, k);
}

std::string work_file_name(const char* slot, int k, char drive) {
    if (slot[0] == 0) return std::string();
    std::string name = std::string(1, drive != 0 ? drive : slot[0]) + ":OXMERGE?.DAT";
    // The drive and colon move the '?' to index 9: slot 12 on drive D gives D:OXMERGEC.DAT.
    name[9] = work_file_mark(k);
    return name;
}

bool names_job_file(const SortParams& block, const std::string& name) {
    const std::string path = map_file_name(name.c_str());
    // A ':' name selects a user exit, not a file, so it can match no path.
    for (const char* job_file : {block.input_name, block.output_name})
        if (job_file[0] != ':' && map_file_name(job_file) == path) return true;
    return false;
}

char sort_level1_drive(const SortParams& block) {
    const char input_drive = static_cast<char>(std::toupper(static_cast<unsigned char>(block.input_name[0])));
    return input_drive == block.level1_drive ? block.level2_drive : block.level1_drive;
}

bool input_is_work_file(const SortParams& block) {
    if (block.input_name[0] == 0 || block.input_name[0] == ':') return false;
    const std::string input = map_file_name(block.input_name);
    for (int slot = 1; slot < kNameSlots; ++slot) {
        // Level-1 files are written on the sort phase's drive and by merge passes on the
        // slot's own.
        const char sort_drive = slot < kLevel2SlotBase ? sort_level1_drive(block) : 0;
        // Drive 0 keeps the slot's own letter; for level-2 slots both rounds test that same name.
        for (char drive : {char{0}, sort_drive}) {
            const std::string name = work_file_name(block.work_names[slot], slot, drive);
            if (!name.empty() && map_file_name(name.c_str()) == input) return true;
        }
    }
    return false;
}

std::vector<std::string> sort_phase_work_files(const SortParams& block) {
    std::vector<std::string> names;
    for (int slot = 1; slot < kLevel2SlotBase; ++slot) {
        const std::string name = work_file_name(block.work_names[slot], slot, sort_level1_drive(block));
        if (!name.empty() && !names_job_file(block, name)) names.push_back(name);
    }
    return names;
}

int merge_pass_order(const SortParams& block, int n) {
    int a = n < block.merge_order ? n : block.merge_order;
    // With n 5, merge_order 4 and counts 10, 7, 0, 3 the result is 2, as counting stops at the
    // first empty string.
    if (a <= 0 || block.string_counts[0] <= 0) return 0;
    int i = 1;
    while (i < a && block.string_counts[i] > 0) ++i;
    return i;
}

