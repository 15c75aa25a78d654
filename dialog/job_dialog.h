// The job dialog: menu, files, drives, record format and the hand-over to the keys.
#pragma once

#include <cstdint>

// Working storage of the dialog, allocated when it starts and released when it ends.
extern uint8_t* screen_save;          // the whole screen (cells) while the field picker covers it
extern uint16_t screen_save_length;   // bytes handed to the screen read and write: 4096
extern const char** field_names;      // names of a dBase table's fields, then a null entry
extern uint16_t field_name_count;     // entries of field_names before the null one

// Size of screen_save: the 80 x 25 screen of two-byte cells fits with room to spare.
constexpr uint16_t kScreenSaveSize = 4096;

// Runs the whole dialog; every answer lands in sort_params. May end the process.
void run_job_dialog(uint8_t* dbase3_header);

// The eleven lines that explain the two merge drive questions.
void show_merge_drive_help();

// Clears the screen, asks for the format of a plain file and returns the value for
// record_length: 1-4096 fixed, 0 variable, -1 delimited.
int ask_record_format();
