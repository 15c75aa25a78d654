// The job record of ORDAXOS2: one fixed-layout block, saved byte for byte as SORTPARM.DAT.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/job.h"
#include "records/key_field.h"

constexpr int kNameSlots = 19;         // name slots; slot 0 unused
constexpr int kNameSize = 256;         // bytes of every name field, NUL included
constexpr int kSavedRepliesSize = 127;
constexpr int kLevel2SlotBase = 10;    // first slot of the level-2 work files

#pragma pack(push, 1)
struct SortParams {
    int32_t bytes_read;                          // input bytes accounted for so far
    int32_t string_counts[kStringCountEntries];  // records in each sorted string, 0 after the last
    int16_t record_length;                       // 1-4096 fixed, 0 variable lines, -1 delimited lines
    int16_t string_count;                        // strings waiting to be merged (merge-only: inputs)
    int16_t longest_record;                      // longest record seen, lines with their line end
    int16_t dbase_header_length;                 // length of the dBase III header in db3parm.dat
    KeyField keys[kKeyEntries];                  // key descriptors, major key first
    union {
        uint8_t file_type;                       // dBase version byte of the input, 0 = plain file
        uint8_t dbase2_header[kDbase2HeaderSize];  // whole dBase II header (first byte = file_type)
    };
    char work_names[kNameSlots][kNameSize];      // 1-9 level-1, 10-18 level-2; merge-only: inputs
    char input_name[kNameSize];                  // input file name or ':' user-exit name
    char output_name[kNameSize];                 // output file name or ':' user-exit name
    uint8_t replies_marker;                      // 0xFF when saved_replies holds replies
    char saved_replies[kSavedRepliesSize];       // replies pending at the last save
    uint8_t merge_source_base;                   // slot of the set holding the current strings: 1 or 10
    uint8_t merge_pass;                          // merge passes completed
    char current_drive;                          // drive the coming merge pass writes to
    char method;                                 // s, q, h sort; m merge; 0 no job
    uint8_t key_slots;                           // keys + 1
    uint8_t merge_order;                         // level-1 files used, or merge-only inputs
    char level1_drive;                           // drive of the level-1 work files
    char level2_drive;                           // drive of the level-2 work files
    uint8_t reserved;                            // always 0
    char phase;                                  // 'S' sort to run, 'M' only merging remains
    uint8_t hard_disk;                           // 1 fixed disks, 0 diskettes
    uint8_t eof_mark;                            // 0x1A
    uint8_t padding[3];                          // 0
};
#pragma pack(pop)

static_assert(sizeof(SortParams) == 10532);
static_assert(offsetof(SortParams, bytes_read) == 0x0000);
static_assert(offsetof(SortParams, string_counts) == 0x0004);
static_assert(offsetof(SortParams, record_length) == 0x1004);
static_assert(offsetof(SortParams, string_count) == 0x1006);
static_assert(offsetof(SortParams, longest_record) == 0x1008);
static_assert(offsetof(SortParams, dbase_header_length) == 0x100a);
static_assert(offsetof(SortParams, keys) == 0x100c);
static_assert(offsetof(SortParams, file_type) == 0x118c);
static_assert(offsetof(SortParams, dbase2_header) == 0x118c);
static_assert(offsetof(SortParams, work_names) == 0x1395);
static_assert(offsetof(SortParams, input_name) == 0x2695);
static_assert(offsetof(SortParams, output_name) == 0x2795);
static_assert(offsetof(SortParams, replies_marker) == 0x2895);
static_assert(offsetof(SortParams, saved_replies) == 0x2896);
static_assert(offsetof(SortParams, merge_source_base) == 0x2915);
static_assert(offsetof(SortParams, merge_pass) == 0x2916);
static_assert(offsetof(SortParams, current_drive) == 0x2917);
static_assert(offsetof(SortParams, method) == 0x2918);
static_assert(offsetof(SortParams, key_slots) == 0x2919);
static_assert(offsetof(SortParams, merge_order) == 0x291a);
static_assert(offsetof(SortParams, level1_drive) == 0x291b);
static_assert(offsetof(SortParams, level2_drive) == 0x291c);
static_assert(offsetof(SortParams, reserved) == 0x291d);
static_assert(offsetof(SortParams, phase) == 0x291e);
static_assert(offsetof(SortParams, hard_disk) == 0x291f);
static_assert(offsetof(SortParams, eof_mark) == 0x2920);
static_assert(offsetof(SortParams, padding) == 0x2921);

// The one job of this process.
extern SortParams sort_params;

// True for the sort methods S, Q and H, in either case ('m' is a merge-only job).
inline bool is_sort_method(char method) {
    return method == 's' || method == 'S' || method == 'q' || method == 'Q' || method == 'h' ||
           method == 'H';
}
