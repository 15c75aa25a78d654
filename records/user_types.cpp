// The default user field types X, Y and Z: weak, so a user's own definitions replace them.
#include "records/field_comparators.h"

// As delivered a user type never decides the order: records tie on such a key.
extern "C" __attribute__((weak)) int user_type_x(const char*, const char*, int) {
    return 0;
}

extern "C" __attribute__((weak)) int user_type_y(const char*, const char*, int) {
    return 0;
}

extern "C" __attribute__((weak)) int user_type_z(const char*, const char*, int) {
    return 0;
}
