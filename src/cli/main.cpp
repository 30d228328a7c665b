// ondrel-cli: the headless Run of the signal generator, plus a look into
// saved files.
//
//   ondrel-cli generate KEY --dest PATH [--name NAME] [--format WORD] [--type WORD]
//                            [--seed S] [--no-overwrite] [--ARG VALUE ...]
//   ondrel-cli generate --recipe FILE --dest PATH [options]
//   ondrel-cli recipe FILE
//   ondrel-cli help [TOPIC]
//   ondrel-cli list|summary FILE|FOLDER|- ... [reading options] [--json]
//   ondrel-cli dump FILE|- [reading options]       (see read_command.h)
//   ondrel-cli convert SRC|- --to FORMAT [options]  (see convert_command.h)
//   ondrel-cli merge SRC_DIR --to FORMAT --dest OUT [options]
//   ondrel-cli play KEY [options] | FILE [options]   (see play_command.h)
//
// Every command reads its options through the shared option table
// (options.h).
//
// Exit status: 0 on success (generate prints the written path as the last line
// of standard output), 1 when the generator, the saver or a reader refuses or
// fails (the message is the last line of standard error), 2 for usage errors.
#include "cli/convert_command.h"
#include "cli/generate_command.h"
#include "cli/merge_command.h"
#include "cli/options.h"
#include "cli/play_command.h"
#include "cli/read_command.h"
#include "quarnel/supervised.h"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace ondrel;
using cli::kExitFailure;
using cli::kExitOk;
using cli::kExitUsage;
using cli::UsageError;

void print_main_help(std::ostream& out) {
    cli::print_generate_usage(out);
    cli::print_play_usage(out);
    out << "       ondrel-cli list FILE|FOLDER|- ... [reading options] [--json]\n"
           "       ondrel-cli summary FILE|FOLDER|- ... [reading options] [--json]\n"
           "       ondrel-cli dump FILE|- [reading options]\n"
           "       ondrel-cli convert SRC|- --to FORMAT [--dest D] [options]  (ondrel-cli convert --help)\n"
           "       ondrel-cli merge SRC_DIR --to FORMAT --dest OUT [options]  (ondrel-cli merge --help)\n"
           "       ondrel-cli help [TOPIC]\n"
           "       ondrel-cli --version\n"
           "\n"
           "generate synthesizes a record exactly as an editor's Run does and saves it with its recipe;\n"
           "recipe prints the recipe a file carries; list, summary and dump look into saved files;\n"
           "convert turns files or folders into another format, merge combines a folder into one file;\n"
           "play sends a record or a signal file to the sound card.\n"
           "Every command takes --help (its options) and --quiet; - is standard input or output.\n"
           "\n";
    cli::print_help_topics(out);
    out << "\nwaveform keys:\n";
    cli::print_keys(out);
    out << "\n"
           "Exit status: 0 success, 1 refused or failed (message on the last line of standard error),\n"
           "2 usage error (one line naming the option).\n";
}

bool is_read_command(const std::string& c) {
    return c == "list" || c == "summary" || c == "dump";
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Files from outside that the HDF5 library reads are read by supervised
    // child processes, so that a damaged one cannot take the program down.
    if (!Quarnel::supervision_switched_off_by_environment())
        Quarnel::set_supervised_reading(Quarnel::supervision_limits_from_environment());
    try {
        if (args.empty() || args[0] == "--help" || args[0] == "-h" || (args[0] == "help" && args.size() == 1)) {
            print_main_help(args.empty() ? std::cerr : std::cout);
            return args.empty() ? kExitUsage : kExitOk;
        }
        if (args[0] == "--version" || args[0] == "-V") {
            std::cout << cli::version_text() << std::endl;
            return kExitOk;
        }
        std::string command = args[0];
        std::vector<std::string> rest(args.begin() + 1, args.end());
        if (command == "help") {
            // help TOPIC: a topic of its own, or the --help of a command.
            if (rest.size() != 1) throw UsageError{"help takes one topic (ondrel-cli help lists them)"};
            if (cli::print_help_topic(rest[0], std::cout)) return kExitOk;
            if (is_read_command(rest[0])) return cli::run_read_command(rest[0], {"--help"});
            if (rest[0] == "convert") return cli::run_convert_command({"--help"}, std::cout);
            if (rest[0] == "merge") return cli::run_merge_command({"--help"}, std::cout);
            if (rest[0] == "play") {
                cli::print_play_help(std::cout);
                return kExitOk;
            }
            throw UsageError{"no help topic '" + rest[0] + "' (ondrel-cli help lists them)"};
        }
        if (command == "generate") return cli::run_generate(rest);
        if (command == "recipe") return cli::run_recipe(rest);
        if (command == "play") return cli::run_play(rest);
        if (is_read_command(command)) return cli::run_read_command(command, rest);
        if (command == "convert") return cli::run_convert_command(rest, std::cout);
        if (command == "merge") return cli::run_merge_command(rest, std::cout);
        throw UsageError{"unknown command '" + command +
                         "' (use generate, play, recipe, list, summary, dump, convert or merge)"};
    } catch (const UsageError& e) {
        std::cout.flush();
        std::cerr << "ondrel-cli: " << e.message << std::endl;
        return kExitUsage;
    } catch (const std::exception& e) {
        std::cout.flush();
        if (cli::stderr_is_terminal()) std::cerr << '\n';
        std::cerr << cli::shown(cli::failure_text(e)) << std::endl;
        return kExitFailure;
    }
}
