/*
 * Gives the install tests their paths under the compiled-in prefix and runs their command lines
 * through /bin/sh with empty standard input.
 */
#include "tests/install/installed_tree.h"

#include <sstream>

namespace installed_tree {

const std::string& prefix() {
    static const std::string path = ORDAX_INSTALL_PREFIX;
    return path;
}

std::string installed(const std::string& folder, const std::string& name) {
    return prefix() + "/" + folder + "/" + name;
}

test_support::ProgramResult shell(const std::string& command, const std::string& cwd,
                                  const std::vector<std::string>& environment) {
    return test_support::run_program({"/bin/sh", "-c", command}, "", cwd, environment);
}

bool on_path(const std::string& tool) {
    // The shell only looks the tool up, so the tool itself is not run.
    return shell("command -v " + tool + " >/dev/null", "/").exit_code == 0;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    // Empty parts are dropped, so " libc6 x" split at spaces starts with "libc6".
    for (std::string part; std::getline(stream, part, separator);)
        if (!part.empty()) parts.push_back(part);
    return parts;
}

}  // namespace installed_tree
