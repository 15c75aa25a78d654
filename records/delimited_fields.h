// Fields of delimited (comma-separated) records.
#pragma once

// Width of a normalised numeric field, and the buffer it needs with its NUL.
constexpr int kNumericFieldWidth = 16;
constexpr int kNumericBufferSize = kNumericFieldWidth + 1;

// Finds field field_number (from 0) of a NUL-terminated record: returns its first character
// and stores its length in *field_length, or prints the missing-field warning on standard
// output, stores 0 and returns nullptr.
char* locate_delimited_field(char* record, int field_number, int* field_length);

// Writes the 16-character right-aligned form of a numeric field into buffer (which holds
// kNumericBufferSize bytes), sets *field_length to 16 and returns buffer. A field too long for
// it reads as zero, after a warning on standard output; record and field_number serve only
// that warning.
char* normalise_numeric_field(const char* record, char* buffer, const char* field,
                              int* field_length, int field_number);
