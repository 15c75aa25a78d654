// The inputs of a sort job, read one after the other.
#include "records/sort_inputs.h"

#include "files/file_access.h"
#include "platform/file_io.h"

namespace {

// Has to equal the starting value of channel_ in the class, so that close() on an object never
// opened skips the platform call.
constexpr int32_t kNoChannel = -2;
constexpr int32_t kStandardInput = kStandardInputDescriptor;

}  // namespace

void SortInputs::open() {
    current_ = 0;
    open_current();
}

void SortInputs::open_current() {
    ended_ = false;
    const char* name = names_[current_].c_str();
    if (!streams_) {
        channel_ = open_sort_input(name, reporter_);
    } else if (names_[current_] == kStandardInputName) {
        channel_ = kStandardInput;
    } else {
        channel_ = open_input_file(name, kReadBinaryFlags, reporter_);
    }
}

int64_t SortInputs::read(char* into, int64_t count) {
    // Once ended_ is set, calls give 0 without touching the channel until open_current() clears
    // it.
    if (ended_ || count <= 0) return 0;
    const int64_t got = platform_read_parallel(channel_, into, count);
    if (got < 0) fail_on_read_error(name(), reporter_);
    // An input read to its end is not asked again: a terminal would wait for more.
    if (got < count) ended_ = true;
    return got;
}

bool SortInputs::user_exit() const { return channel_ == kUserExitChannel; }

bool SortInputs::next_input() {
    // Tested before anything changes, so after the last input current_ still indexes a name.
    if (current_ + 1 >= names_.size()) return false;
    close();
    ++current_;
    open_current();
    return true;
}

void SortInputs::close() {
    if (channel_ != kNoChannel && channel_ != kUserExitChannel && channel_ != kStandardInput)
        platform_close(channel_);
    // Forgetting the channel makes a repeated close(), such as the destructor's, do nothing.
    channel_ = kNoChannel;
}

int64_t stream_inputs_size(const std::vector<std::string>& names) {
    int64_t total = 0;
    for (const std::string& name : names) {
        int64_t size = -1;
        if (name == kStandardInputName) {
            const int64_t at = platform_position(kStandardInput);
            const int64_t whole = platform_descriptor_size(kStandardInput);
            // Only the bytes ahead of the current position count: 200 into 1000 gives 800, a
            // position past the end gives 0.
            if (at >= 0 && whole >= 0) size = whole > at ? whole - at : 0;
        } else {
            size = platform_regular_file_size(name.c_str());
        }
        // One unknown size makes the whole total unknown, so the sizes already added are dropped.
        if (size < 0) return -1;
        total += size;
    }
    return total;
}
