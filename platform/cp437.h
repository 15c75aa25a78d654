// Code page 437, the console's character set, as Unicode.
#pragma once

#include <cstdint>
#include <string>

// The Unicode character that code page 437 shows for byte (its glyphs, also below 0x20).
uint32_t cp437_to_unicode(uint8_t byte);

// Appends the UTF-8 form of a Unicode character.
void append_utf8(std::string& out, uint32_t character);
