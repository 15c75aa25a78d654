// ordax --partition=SPLITTERS --pieces=PREFIX [--input-range=START,LENGTH] FILE: the step of a
// range-partitioned sort that cuts one range of one input into pieces, one per part.
//
// SPLITTERS holds P-1 records in the job's order (sorted by ordax with the same options). A
// record goes to the part numbered by how many splitters the job's order puts strictly ahead
// of it, so records that compare equal always share a part, and part p holds only records that
// sort after those of part p-1. Piece p is PREFIX followed by p in five digits or more; each
// holds its records in input order, each ended by the end byte as the sorted output writes
// them (fixed records, --record-size, as they are). CSV records must be lines: a quoted field
// holding a line end is refused, since the ranges are cut at line ends. Every comparison is the job's own, so sorting each part's pieces (in input order,
// -s keeping it) and concatenating the parts gives the bytes of one sort of the whole input.
#pragma once

#include <string>

#include "programs/ordax/ordax_options.h"

// A command line with --partition, --pieces or --input-range: empty, or the refusal's message.
std::string check_partition_options(const OrdaxOptions& options);

// The exit status: 0 with every piece written; errors end the program with their message.
int run_partition(const OrdaxOptions& options);
