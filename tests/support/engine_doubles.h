// Stand-ins for what a front end gives the engine, for tests that run jobs described as values:
// a failure that ends the test program, and work files in a folder of the test.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/job.h"
#include "files/file_access.h"
#include "merge/merge_engine.h"
#include "platform/file_io.h"

namespace test_support {

// Ends the test program with the report's kind (100 + kind) as its status, after naming it.
[[noreturn]] inline void exit_with_report(const Report& report) {
    std::fprintf(stderr, "failure %d %s\n", static_cast<int>(report.kind),
                 report.name != nullptr ? report.name : "");
    std::_Exit(100 + static_cast<int>(report.kind));
}

// Work files w<set>-<index> in a folder, as many per set as a merge takes; counts the passes.
class FolderPlaces final : public WorkPlaces {
public:
    explicit FolderPlaces(std::string folder) : folder_(std::move(folder)) {}
    void prepare_strings(int, int64_t) override {}
    void prepare_merge(int, int64_t) override {}
    void prepare_output(int64_t, std::string&) override {}
    std::string name(int set, int index) const override {
        return folder_ + "/w" + std::to_string(set) + "-" + std::to_string(index);
    }
    int32_t create(int set, int index, Reporter& reporter) override {
        made_[set][index] = true;
        return create_output_file(name(set, index).c_str(), reporter);
    }
    bool created(int set, int index) const override { return made_[set][index]; }
    void remove(int set, int index) override {
        platform_remove(name(set, index).c_str());
        made_[set][index] = false;
    }
    void release(int, int) override {}
    bool place_output(int strings, int order, int, std::string&) override {
        return strings <= order;
    }
    void pass_done() override { ++passes; }
    int passes = 0;

private:
    std::string folder_;
    bool made_[2][kMaxMergeInputs] = {};
};

}  // namespace test_support
