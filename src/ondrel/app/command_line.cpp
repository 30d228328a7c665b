/*
 * Builds the version and help texts and decides whether the command line asks for one of them. The
 * texts are plain strings, and the scan writes the requested one to the stream it is given. Its
 * result steers the caller: a value is the exit status to end with, an empty optional means that
 * start-up goes on.
 */
#include "ondrel/app/command_line.h"

#include "ondrel/app/paths.h"

#include <string_view>

namespace ondrel {

std::string gui_version_text() {
    return std::string("ondrel (") + PRODUCT_NAME + ") " + PACKAGE_VERSION;
}

std::string gui_help_text() {
    // The settings paragraphs describe what compute_roots() and settings_source_in() in paths.cpp
    // do, and the two file names match CONFIG_FILE() and APPEARANCE_FILE(). A change there needs a
    // change here.
    return "Usage: ondrel [OPTION]... [QT-OPTION]...\n"
           "Start the Ondrel digital signal generator for teaching and laboratory work.\n"
           "\n"
           "A narrow control bar opens one instrument-style editor per waveform: eight periodic\n"
           "waves, ten non-periodic signals and three white-noise sequences. Run synthesizes N\n"
           "samples at the sampling frequency fs, in floating or fixed point, and saves them as an\n"
           "HDF5, Parquet or MAT file that stores fs beside the samples. ondrel-cli does the same\n"
           "from scripts.\n"
           "\n"
           "Options:\n"
           "  -h, --help       print this help and exit\n"
           "  -V, --version    print the version and exit\n"
           "\n"
           "Any other argument goes to Qt, for example -platform offscreen or -style NAME.\n"
           "\n"
           "Files:\n"
           "  ondrel_config.json      the default parameters that new editors start from\n"
           "  ondrel_appearance.json  the fonts, colours and preset of the windows\n"
           "\n"
           "  Both lie beside the executable when its folder can be written (a portable copy).\n"
           "  Otherwise (an installed copy) they lie in $XDG_CONFIG_HOME/ondrel, or\n"
           "  ~/.config/ondrel when XDG_CONFIG_HOME is not set; as long as a user has saved\n"
           "  none of their own, the files that an administrator put beside the executable are\n"
           "  read instead. The summary page of About names the folder in use.\n"
           "\n"
           "Environment:\n"
           "  ONDREL_SETTINGS_DIR  the folder of the two settings files, instead of those under FILES\n"
           "  XDG_CONFIG_HOME      the user's configuration folder\n"
           "  QT_QPA_PLATFORM      the Qt platform plug-in (offscreen runs without a display)\n";
}

// The first match from the left wins: "-style x -V --help" prints the version only. Matching is
// exact, so "--help=all" is not recognised and is passed over.
std::optional<int> answer_information_options(int argc, const char* const* argv, std::ostream& out) {
    for (int i = 1; i < argc; ++i) {
        // A string_view must not be built from a null pointer, so a null entry is read as an empty
        // argument, which matches nothing.
        const std::string_view arg = argv[i] ? argv[i] : "";
        if (arg == "-h" || arg == "--help") {
            out << gui_help_text();
            out.flush();
            return 0;
        }
        if (arg == "-V" || arg == "--version") {
            out << gui_version_text() << '\n';
            out.flush();
            return 0;
        }
    }
    return std::nullopt;
}

}  // namespace ondrel
