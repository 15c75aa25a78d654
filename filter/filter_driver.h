// The sort filter's program flow.
#pragma once

// The whole run of ordf32; returns the exit status.
int filter_main(int argument_count, char** arguments);
