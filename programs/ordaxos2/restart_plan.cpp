// The judge of a loaded job block and the files a restart from it may touch.
//
// A sound block is one the program itself could have saved at one of its checkpoints:
// - after the dialog: phase 'S' (sort) or a merge-only job's inputs, nothing created yet;
// - after the sort phase: phase 'M', pass 0, the strings in level-1 files 1..min(n, order);
// - before a pass and after a non-final pass: the set holding the strings alternates with
//   every pass (level-2 after an odd number of passes), and every string holds records;
// - after the final pass: no string left, at least one pass run; for a merge-only job its one
//   pass, the set it wrote (level-2) current.
// From such a block the merge reads slots base..base+k-1 (k = min(n, order)), writes the other
// set round-robin or the output, removes each pass's inputs and at the end every created work
// file. The plan below follows those passes down to the output, so its lists name every file a
// restart may touch.
#include "programs/ordaxos2/restart_plan.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "job/work_files.h"
#include "programs/ordaxos2/parameter_file.h"

namespace {

bool is_merge_method(char method) { return method == 'm' || method == 'M'; }

// A name the dialog can have given: a user-exit name (':' first) or a drive, ':' and a path.
bool is_file_name(const char* name) {
    if (name[0] == ':') return true;
    return std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':' && name[2] != 0;
}

void add(std::vector<std::string>& list, const std::string& name) {
    if (!name.empty() && std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

// The first slot of the set a pass over the set at base writes.
int other_set(int base) { return base == 1 ? kLevel2SlotBase : 1; }

const char* check_dbase3_header(const SortParams& block, const uint8_t* header, int64_t header_size) {
    if (!is_dbase3_version(block.file_type) || block.dbase_header_length == 0) return nullptr;
    if (header == nullptr || header_size != block.dbase_header_length ||
        (header[8] | header[9] << 8) != block.dbase_header_length)
        return "its db3parm.dat does not agree with its dBase header length";
    return nullptr;
}

const char* check_names(const SortParams& block) {
    if (!is_file_name(block.output_name)) return "its output name is not a file name";
    if (is_merge_method(block.method)) {
        for (int k = 1; k <= block.merge_order; ++k)
            if (!is_file_name(block.work_names[k])) return "an input name is not a file name";
    } else if (!is_file_name(block.input_name)) {
        return "its input name is not a file name";
    }
    return nullptr;
}

const char* check_merge_only(const SortParams& block) {
    if (block.phase == 'M' && block.merge_pass == 1 && block.merge_source_base == kLevel2SlotBase &&
        block.string_count == 0)
        return nullptr;  // finished: the output may have replaced one of the inputs
    int64_t device = 0, inode = 0, size = 0;
    const bool pending = pending_output_identity(block, device, inode, size);
    // Its one pass run up to the output's rename onto one of its inputs, or not begun.
    if (block.phase != 'M' || block.merge_pass != (pending ? 1 : 0) || block.merge_source_base != 1)
        return "its merge pass cannot be a merge of input files";
    if (block.string_count != block.merge_order) return "its file count is not its merge order";
    for (int i = 0; i < block.string_count; ++i)
        if (block.string_counts[i] != kUnknownStringCount) return "an input file has a record count";
    return nullptr;
}

const char* check_sort_merge(const SortParams& block) {
    const int n = block.string_count;
    const int order = block.merge_order;
    const int base = block.merge_source_base;
    if (base != ((block.merge_pass % 2 == 1) ? kLevel2SlotBase : 1))
        return "its merge file set does not follow from its pass count";
    if (n == 0 && block.merge_pass == 0) return "it has no strings, and no merge pass has run";
    for (int i = 0; i < n; ++i)
        if (block.string_counts[i] < 1) return "a string count is 0";
    for (int set = 1; set < kNameSlots; set += 9)
        for (int k = set + order; k < set + 9; ++k)
            if (is_created_work_slot(block.work_names[k], k))
                return "a work file lies beyond its merge order";
    const int k = std::min(n, order);
    for (int i = 0; i < k; ++i)
        if (!is_created_work_slot(block.work_names[base + i], base + i))
            return "the next pass would read a slot that is not a created work file";
    // Until the sets have both been written, the current one holds exactly the files its
    // strings were dealt to; one more would hold records no pass reads.
    if (block.merge_pass <= 1)
        for (int i = k; i < 9; ++i)
            if (is_created_work_slot(block.work_names[base + i], base + i))
                return "a work file holds strings the block does not count";
    return nullptr;
}

// Follows the passes of a merge from the block's strings to the output.
void plan_merge(const SortParams& block, RestartFiles& files) {
    const bool merge_only = is_merge_method(block.method);
    auto slot_name = [&](int slot) {
        return merge_only ? std::string(block.work_names[slot])
                          : work_file_name(block.work_names[slot], slot);
    };
    bool created[kNameSlots] = {};
    for (int slot = 1; slot < kNameSlots; ++slot)
        created[slot] = !merge_only && is_created_work_slot(block.work_names[slot], slot);
    int n = block.string_count;
    int base = block.merge_source_base;
    int k = merge_pass_order(block, n);
    while (n > 0) {
        const int out = other_set(base);
        for (int i = 0; i < k; ++i) add(files.reads, slot_name(base + i));
        if (merge_only) {
            add(files.writes, block.output_name);
            return;
        }
        const int m = n <= k ? 1 : (n + k - 1) / k;
        for (int f = 0; f < std::min(m, k); ++f) {
            add(files.writes, slot_name(out + f));
            created[out + f] = true;
        }
        for (int i = 0; i < k; ++i) add(files.removes, slot_name(base + i));
        if (n <= k) {
            // The final pass writes the output; the two-drive rule may first move the one
            // merged string to the other set, which the final pass then reads.
            add(files.writes, block.output_name);
            add(files.reads, slot_name(out));
            add(files.removes, slot_name(out));
            break;
        }
        base = out;
        n = m;
        k = std::min<int>(n, block.merge_order);
    }
    // The clean-up at the end removes every created work file; after the final pass (no
    // strings left) only those of the set the final pass read, the other holding none.
    const int keep = block.string_count == 0 ? block.merge_source_base : 0;
    for (int slot = 1; slot < kNameSlots; ++slot) {
        if (!created[slot] || (keep != 0 && (slot < kLevel2SlotBase) == (keep == 1))) continue;
        add(files.removes, slot_name(slot));
    }
}

void plan_sort(const SortParams& block, RestartFiles& files) {
    add(files.reads, block.input_name);
    for (const std::string& name : sort_phase_work_files(block)) {
        add(files.writes, name);
        add(files.reads, name);
        add(files.removes, name);
    }
    for (int slot = kLevel2SlotBase; slot < kLevel2SlotBase + block.merge_order; ++slot) {
        const std::string name = work_file_name(block.work_names[slot], slot);
        add(files.writes, name);
        add(files.reads, name);
        add(files.removes, name);
    }
    add(files.writes, block.output_name);
}

}  // namespace

const char* plan_restart(const SortParams& block, int64_t block_size, const uint8_t* header,
                         int64_t header_size, RestartFiles& files) {
    files = RestartFiles();
    const char* reason = validate_sort_params(block, block_size);
    if (reason == nullptr && block.method == 0) return nullptr;
    if (reason == nullptr) reason = check_dbase3_header(block, header, header_size);
    if (reason == nullptr) reason = check_names(block);
    if (reason == nullptr && is_merge_method(block.method)) reason = check_merge_only(block);
    if (reason == nullptr && !is_merge_method(block.method) && block.phase == 'M')
        reason = check_sort_merge(block);
    if (reason != nullptr) return reason;
    if (block.phase == 'M')
        plan_merge(block, files);
    else
        plan_sort(block, files);
    // A clean-up never takes the job's input or output for one of its work files.
    std::erase_if(files.removes, [&](const std::string& name) { return names_job_file(block, name); });
    return nullptr;
}
