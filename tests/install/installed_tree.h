// Helpers of the install tests: the tree cmake --install put into the test prefix, and
// commands run through the shell as a user would type them.
#pragma once

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace installed_tree {

// The prefix the fixture installed into.
const std::string& prefix();

// A path under the prefix: folder (such as ORDAX_INSTALL_BINDIR) and a name in it.
std::string installed(const std::string& folder, const std::string& name);

// Runs a command line through the shell (for $(pkg-config ...) and PATH lookups).
test_support::ProgramResult shell(const std::string& command, const std::string& cwd,
                                  const std::vector<std::string>& environment = {});

// True when the shell finds the tool on PATH.
bool on_path(const std::string& tool);

// The non-empty parts of text between separators.
std::vector<std::string> split(const std::string& text, char separator);

}  // namespace installed_tree
