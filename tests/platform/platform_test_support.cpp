// Helpers of the platform tests: environment entries and the working directory for one test.
#include "platform_test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace platform_test {

// Two scope guards change state that belongs to the whole process, an environment entry or the
// working directory, and their destructors put the earlier state back. Each records the old state
// before changing it, so guards on the same state must end in reverse order, as nested scopes do.
ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_value_ = old != nullptr;
    // Copied now, since a later setenv or unsetenv may invalidate the pointer from getenv.
    if (had_value_) old_value_ = old;
    if (value == nullptr)
        unsetenv(name);
    else
        setenv(name, value, 1);
}

ScopedEnvironment::~ScopedEnvironment() {
    if (had_value_)
        setenv(name_.c_str(), old_value_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

std::string working_directory() {
    // With a null buffer getcwd allocates the result, which is freed below.
    char* path = getcwd(nullptr, 0);
    if (path == nullptr) throw std::runtime_error("getcwd failed");
    std::string directory = path;
    std::free(path);
    return directory;
}

ScopedWorkingDirectory::ScopedWorkingDirectory(const std::string& directory)
    : old_directory_(working_directory()) {
    if (chdir(directory.c_str()) != 0) throw std::runtime_error("chdir failed");
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
    // A destructor must not throw, and later tests would run in the wrong directory.
    if (chdir(old_directory_.c_str()) != 0) std::abort();
}

}  // namespace platform_test
