// --debug: the warnings about a command line, and each output line annotated with the part
// of it every key (and the last resort) compared.
#pragma once

#include <string>
#include <vector>

#include "programs/ordax/ordax_options.h"
#include "records/line_keys.h"

// The warnings, each a line without "ordax: " and without its line end, in sort(1)'s order.
std::vector<std::string> debug_warnings(const OrdaxOptions& options, const LineOrder& order,
                                        bool utf8_quotes);

// Appends the line as --debug shows it (a tab as '>'), then one line per key marking the
// bytes the key's order read ('_' under each, or "^ no match for key" where it found none),
// then a line marking the whole line when the last resort compares it.
void annotate_line(const OrdaxOptions& options, const LineOrder& order, const char* line,
                   size_t length, std::string& out);
