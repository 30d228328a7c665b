// The program's own command-line options: --help and --version. Both are
// answered before Qt starts, so that they work without a display (the manual
// page is made from them at build time). Every other argument goes to Qt.
#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace ondrel {

// "ondrel (Ondrel) 0.1.0"
std::string gui_version_text();
// The text of ondrel --help: usage, options, the settings files and the environment.
std::string gui_help_text();
// When the arguments ask for help (-h, --help) or the version (-V, --version),
// prints it to out and returns the exit status; otherwise nothing.
std::optional<int> answer_information_options(int argc, const char* const* argv, std::ostream& out);

}  // namespace ondrel
