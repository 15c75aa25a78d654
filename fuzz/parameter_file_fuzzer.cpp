// SORTPARM.DAT and db3parm.dat as a restart finds them: the loader with its checks, then the
// plan of the files a restart from the loaded block would read, write and remove.
//
// Input: the block (SORTPARM.DAT's first 10532 bytes; a shorter input is a short file), then
// one byte of choices (bit 0: db3parm.dat exists and holds the rest of the input; bit 1:
// SORTPARM.DAT has one byte too many), then db3parm.dat's bytes.
//
// Checks: the loader (reading both files from the target's own directory) refuses exactly
// the blocks the plan refuses, and a block it takes is loaded byte for byte; a planned
// restart names no file outside the job's own: it reads only its input (or a merge-only
// job's inputs) and work files, writes only work files and its output, and removes only work
// files, never one that is the job's input, output or a merge-only job's input.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "job/settings.h"
#include "job/sort_params.h"
#include "platform/file_names.h"
#include "programs/ordaxos2/parameter_file.h"
#include "programs/ordaxos2/restart_plan.h"

using fuzz_support::exit_code_of;

namespace {

constexpr size_t kBlockSize = sizeof(SortParams);

fuzz_support::ScratchFile* parameter_file = nullptr;
fuzz_support::ScratchFile* header_file = nullptr;

bool is_merge_only(const SortParams& block) { return block.method == 'm' || block.method == 'M'; }

// A work file's name: a drive of the job's (its two work drives, or a drive its work slots
// name), ':' and OXMERGEx.DAT, x one of 1-9 and A-I.
bool is_job_work_file(const SortParams& block, const std::string& name) {
    if (name.size() != 14 || name[1] != ':' || name.compare(2, 7, "OXMERGE") != 0 ||
        name.compare(10, 4, ".DAT") != 0)
        return false;
    const char mark = name[9];
    if (!((mark >= '1' && mark <= '9') || (mark >= 'A' && mark <= 'I'))) return false;
    auto upper = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
    const char drive = upper(name[0]);
    if (drive == upper(block.level1_drive) || drive == upper(block.level2_drive)) return true;
    for (int k = 1; k < kNameSlots; ++k)
        if (drive == upper(block.work_names[k][0])) return true;
    return false;
}

// The names, as the file layer maps them, that no clean-up may remove.
std::vector<std::string> kept_paths(const SortParams& block) {
    std::vector<std::string> kept;
    auto keep = [&](const char* name) {
        if (name[0] != 0 && name[0] != ':') kept.push_back(map_file_name(name));
    };
    keep(block.input_name);
    keep(block.output_name);
    if (is_merge_only(block))
        for (int k = 1; k <= block.merge_order; ++k) keep(block.work_names[k]);
    return kept;
}

bool is_one_of(const std::string& name, const std::vector<std::string>& names) {
    for (const std::string& candidate : names)
        if (candidate == name) return true;
    return false;
}

void check_plan(const SortParams& block, const RestartFiles& files) {
    std::vector<std::string> inputs;
    if (is_merge_only(block)) {
        for (int k = 1; k <= block.merge_order; ++k) inputs.emplace_back(block.work_names[k]);
    } else {
        inputs.emplace_back(block.input_name);
    }
    for (const std::string& name : files.reads)
        FUZZ_CHECK(is_one_of(name, inputs) || (!is_merge_only(block) && is_job_work_file(block, name)));
    for (const std::string& name : files.writes)
        FUZZ_CHECK(name == block.output_name ||
                   (!is_merge_only(block) && is_job_work_file(block, name)));
    const std::vector<std::string> kept = kept_paths(block);
    for (const std::string& name : files.removes) {
        FUZZ_CHECK(!is_merge_only(block) && is_job_work_file(block, name));
        FUZZ_CHECK(!is_one_of(map_file_name(name.c_str()), kept));
    }
}

// The loaded block equals the file's, but for the comparator fields the binding sets.
bool loaded_as_saved(const SortParams& saved) {
    SortParams expected = saved;
    SortParams loaded = sort_params;
    for (int i = 0; i < kKeyEntries; ++i) expected.keys[i].comparator = loaded.keys[i].comparator = 0;
    return std::memcmp(&expected, &loaded, kBlockSize) == 0;
}

void check_input(const uint8_t* data, size_t size) {
    static SortParams block;
    std::memset(&block, 0, kBlockSize);
    const size_t block_bytes = size < kBlockSize ? size : kBlockSize;
    std::memcpy(&block, data, block_bytes);
    const uint8_t choices = size > kBlockSize ? data[kBlockSize] : 0;
    const bool has_header = (choices & 1) != 0;
    const bool one_too_many = (choices & 2) != 0;
    const uint8_t* header = has_header ? data + kBlockSize + 1 : nullptr;
    const int64_t header_size = has_header ? static_cast<int64_t>(size - kBlockSize - 1) : 0;
    const int64_t block_size = static_cast<int64_t>(block_bytes) + (one_too_many ? 1 : 0);

    RestartFiles files;
    const char* refusal = plan_restart(block, block_size, header, header_size, files);
    if (refusal != nullptr) {
        FUZZ_CHECK(files.reads.empty() && files.writes.empty() && files.removes.empty());
    } else if (block.method != 0) {
        check_plan(block, files);
    }

    std::vector<uint8_t> saved(data, data + block_bytes);
    if (one_too_many) saved.push_back(0);
    parameter_file->write(saved.data(), saved.size());
    if (has_header)
        header_file->write(header, static_cast<size_t>(header_size));
    else
        header_file->remove();
    static uint8_t loaded_header[kDbase3HeaderSize];
    std::memset(&sort_params, 0, kBlockSize);
    const int ended = exit_code_of([] { load_sort_params(loaded_header); });
    FUZZ_CHECK(ended == (refusal != nullptr ? 4 : -1));
    if (ended < 0) {
        FUZZ_CHECK(loaded_as_saved(block));
        // A job of a dBase III family table with its header length set restarts with the
        // header of db3parm.dat, which must then be that long (a block without a job has none).
        if (block.method != 0 && is_dbase3_version(block.file_type) && block.dbase_header_length > 0) {
            FUZZ_CHECK(header_size == block.dbase_header_length);
            FUZZ_CHECK(std::memcmp(loaded_header, header, block.dbase_header_length) == 0);
        }
    }
}

int starting_directory = -1;
std::string scratch_directory;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::quiet_standard_input();
    static fuzz_support::ScratchFile block_file(kParameterFileName);
    static fuzz_support::ScratchFile header(kDbase3ParameterFileName, &block_file);
    parameter_file = &block_file;
    header_file = &header;
    const std::string& path = block_file.path();
    scratch_directory = path.substr(0, path.rfind('/'));
    starting_directory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return 0;
}

// The loader reads both files from the current directory, so every input is checked in the
// scratch directory (names in the block are mapped from there too), and the fuzzer gets its
// own directory back for its corpus and its findings.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FUZZ_CHECK(::chdir(scratch_directory.c_str()) == 0);
    check_input(data, size);
    FUZZ_CHECK(::fchdir(starting_directory) == 0);
    return 0;
}
