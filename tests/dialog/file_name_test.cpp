// The file-name step for typed names: upper case and the current drive, within the field.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dialog/file_name.h"
#include "job/sort_params.h"

namespace {

// Checks how resolve_file_name rewrites a name in place: a-z become upper case, and C: goes in
// front unless the second character is already a colon. The second test takes names up to the
// limit of the field and watches the bytes behind it.
TEST(ResolveFileName, TypedNamesGetUpperCaseAndTheCurrentDrive) {
    const struct {
        const char* typed;
        const char* resolved;
    } cases[] = {
        {"data.txt", "C:DATA.TXT"},
        {"D:DATA.TXT", "D:DATA.TXT"},
        {"d:data.txt", "D:DATA.TXT"},
        {"\\srv\\In.Dat", "C:\\SRV\\IN.DAT"},
        {"dir/sub/x", "C:DIR/SUB/X"},
        {"x", "C:X"},
        {"", "C:"},
        {"1:abc", "1:ABC"},          // any second character ':' counts as a drive
        {"\xE4t\xFC.txt", "C:\xE4T\xFC.TXT"},  // only a-z change
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        char field[kNameSize];
        // With no zero bytes left over in the field, a result without its own terminator would
        // show trailing Z's.
        std::memset(field, 'Z', sizeof field);
        std::strcpy(field, c.typed);
        resolve_file_name(field);
        EXPECT_STREQ(field, c.resolved);
    }
}

TEST(ResolveFileName, ANameTooLongForItsDriveIsCutInsideTheField) {
    for (size_t length : {253u, 254u, 255u}) {
        SCOPED_TRACE(length);
        char field[kNameSize + 8];
        std::memset(field, '#', sizeof field);
        std::memset(field, 'q', length);
        field[length] = '\0';
        resolve_file_name(field);
        // Two drive characters and the terminator take three bytes of the field.
        size_t kept = std::min<size_t>(length, kNameSize - 3);
        EXPECT_EQ(std::string(field), "C:" + std::string(kept, 'Q'));
        for (size_t i = kNameSize; i < sizeof field; ++i) ASSERT_EQ(field[i], '#') << i;
    }
}

}  // namespace
