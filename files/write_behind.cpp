// Writing one buffer on a pool thread while the caller fills the next.
#include "files/write_behind.h"

#include <cerrno>

#include "files/file_access.h"
#include "platform/file_io.h"

void WriteBehind::start(int32_t to, const char* bytes, int64_t length, const char* what) {
    busy = true;
    channel = to;
    place = what;
    count = length;
    group.run([this, bytes] {
        written = platform_write(channel, bytes, count);
        error = errno;
    });
}

void WriteBehind::finish(Reporter& reporter) {
    if (!busy) return;
    group.wait();
    busy = false;
    if (written != count) {
        errno = error;
        fail_on_write_error(channel, place, reporter);
    }
}
