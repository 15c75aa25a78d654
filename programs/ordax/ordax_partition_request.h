// The options of ordax's partition mode, as the command line reads them (see
// ordax_partition.h for the mode itself).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct PartitionRequest {
    std::optional<std::string> splitters;  // --partition=FILE
    std::optional<std::string> pieces;     // --pieces=PREFIX
    bool has_range = false;                // --input-range=START,LENGTH given
    uint64_t start = 0;
    uint64_t length = 0;
};

enum class PartitionOption { kSplitters, kPieces, kInputRange };

// Takes one option's argument into request: empty, or the refusal's message (one line).
std::string take_partition_option(PartitionOption which, const std::string& argument,
                                  PartitionRequest& request);
