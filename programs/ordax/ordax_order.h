// The order of an ordax job's lines, made once from its options: what the sort, the merge,
// the check and any other mode (a partition) compare with.
#pragma once

#include <memory>

#include "engine/record_order.h"
#include "programs/ordax/ordax_options.h"
#include "records/line_keys.h"

// The line order of the options in the process's locale, the salt of R keys taken from
// --random-source (its first 16 bytes) or from the system's random bytes. A source that cannot
// be read ends the program with sort(1)'s message and status 2.
LineOrder line_order_of(const OrdaxOptions& options);

// The same order as the engine's RecordOrder: sort(1)'s line order, or with ordax's record
// options (typed keys, CSV fields, named keys, fixed records) the record layer's order of
// every key in the order given. Named keys must have been resolved (resolve_record_keys);
// one that was not ends the program with sort(1)'s refusal of its text.
std::unique_ptr<RecordOrder> record_order_of(const OrdaxOptions& options);

// The same over the line order made of the options already (a random source is read once).
std::unique_ptr<RecordOrder> record_order_of(const OrdaxOptions& options, const LineOrder& order);

// A line order made already as the engine's RecordOrder (a random source is read once).
std::unique_ptr<RecordOrder> record_order_of(const LineOrder& order);
