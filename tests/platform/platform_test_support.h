// Helpers of the platform tests: environment entries and the working directory for one test.
#pragma once

#include <string>

namespace platform_test {

// Sets (or, with a null value, removes) an environment entry until the end of the scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    bool had_value_;
    std::string old_value_;
};

// Makes directory the working directory until the end of the scope.
class ScopedWorkingDirectory {
public:
    explicit ScopedWorkingDirectory(const std::string& directory);
    ~ScopedWorkingDirectory();
    ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
    ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

private:
    std::string old_directory_;
};

// The process's working directory as getcwd reports it.
std::string working_directory();

}  // namespace platform_test
