// A user's own exits, as a user links them in: records come from a table in the program, and
// the sorted records are written to standard output between markers.
#include <cstdio>
#include <cstring>

extern "C" int user_input_exit(char* buffer, int room) {
    static const char* const records[] = {"pear", "apple", "fig", "banana"};
    static int next = 0;
    if (next == 4) return -1;
    std::snprintf(buffer, static_cast<size_t>(room), "%s", records[next++]);
    return static_cast<int>(std::strlen(buffer)) + 1;
}

extern "C" void user_output_exit(const char* record, int length) {
    if (record == nullptr) {
        std::puts("[end]");
        return;
    }
    if (length > 0)
        std::printf("[%.*s]\n", length, record);
    else
        std::printf("[%s]\n", record);
}

// A user field type: orders by length of the text, shortest first.
extern "C" int user_type_x(const char* first, const char* second, int) {
    size_t a = std::strlen(first), b = std::strlen(second);
    return a < b ? -1 : a > b ? 1 : 0;
}
