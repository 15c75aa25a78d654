// The fuzz targets' shared helpers, and the fuzz build's replacement of the program's endings.
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/exit.h"
#include "platform/output_writer.h"

// The replay build of the normal suite may have no sanitizer runtime to report through.
#if defined(__SANITIZE_ADDRESS__)
#define ORDAX_FUZZ_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORDAX_FUZZ_SANITIZED 1
#endif
#endif
#ifndef ORDAX_FUZZ_SANITIZED
#define ORDAX_FUZZ_SANITIZED 0
#endif

// These take the place of platform/exit.cpp: this object defines every symbol of it, so the
// linker never pulls that member out of the platform library (a function added there must be
// added here too, or the targets no longer link).
void end_program(int exit_code) {
    // As the program's own ending does: an output not yet complete is removed.
    OutputWriter::discard_all();
    std::fflush(stdout);
    std::fflush(stderr);
    throw fuzz_support::ProgramEnded{exit_code};
}

void fatal(int exit_code, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    end_program(exit_code);
}

void fatal_with_system_error(int exit_code, const char* format, ...) {
    int saved_errno = errno;
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "%s\n", std::strerror(saved_errno));
    end_program(exit_code);
}

// The fuzzer keeps its own signal handling; an interrupt ends it as it ends any program.
void install_interrupt_handlers() {}
void set_interrupt_note(const char*) {}

namespace fuzz_support {

void check_failed(const char* file, int line, const char* condition) {
    char summary[512];
    std::snprintf(summary, sizeof summary, "fuzz check failed at %s:%d: %s", file, line,
                  condition);
#if ORDAX_FUZZ_SANITIZED
    __sanitizer_report_error_summary(summary);
#else
    std::fprintf(stderr, "%s\n", summary);
#endif
    std::abort();
}

void quiet_standard_input() {
    int null_input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_input < 0) return;
    ::dup2(null_input, 0);
    ::close(null_input);
    std::clearerr(stdin);
}

int lowest_free_descriptor() {
    int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (probe >= 0) ::close(probe);
    return probe;
}

ScratchFile::ScratchFile(const char* file_name, const ScratchFile* beside) {
    std::string directory;
    if (beside != nullptr) {
        directory = beside->path_.substr(0, beside->path_.rfind('/'));
    } else {
        directory = (std::filesystem::temp_directory_path() / "ordax-fuzz-XXXXXX").string();
        if (::mkdtemp(directory.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        directory_ = directory;
    }
    path_ = directory + "/" + file_name;
    os2_name_ = "C:" + path_;
}

ScratchFile::~ScratchFile() {
    std::error_code ignored;
    if (directory_.empty())
        std::filesystem::remove(path_, ignored);
    else
        std::filesystem::remove_all(directory_, ignored);
}

void ScratchFile::write(const uint8_t* data, size_t size) const {
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    size_t done = 0;
    while (done < size) {
        ssize_t wrote = ::write(fd, data + done, size - done);
        FUZZ_CHECK(wrote > 0);
        done += static_cast<size_t>(wrote);
    }
    ::close(fd);
}

std::string ScratchFile::contents() const {
    std::string bytes;
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    char block[4096];
    ssize_t got;
    while ((got = ::read(fd, block, sizeof block)) > 0) bytes.append(block, static_cast<size_t>(got));
    ::close(fd);
    return bytes;
}

void ScratchFile::remove() const { ::unlink(path_.c_str()); }

}  // namespace fuzz_support
