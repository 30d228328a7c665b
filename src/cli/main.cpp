// ondrel-cli: the headless Run of the signal generator, plus a look into
// saved files.
//
//   ondrel-cli generate KEY --dest PATH [--name NAME] [--format WORD] [--type WORD]
//                            [--seed S] [--no-overwrite] [--ARG VALUE ...]
//   ondrel-cli generate --recipe FILE --dest PATH [options]
//   ondrel-cli recipe FILE
//   ondrel-cli help [TOPIC]
//   ondrel-cli summary FILE
//   ondrel-cli dump FILE
//
// Exit status: 0 on success (generate prints the written path as the last line
// of standard output), 1 when the generator, the saver or a reader refuses or
// fails (the message is the last line of standard error), 2 for usage errors.
#include "cli/file_view.h"
#include "cli/generate_command.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#define ONDREL_ISATTY _isatty
#define ONDREL_FILENO _fileno
#else
#include <unistd.h>
#define ONDREL_ISATTY isatty
#define ONDREL_FILENO fileno
#endif

namespace {

using namespace ondrel;
using cli::kExitFailure;
using cli::kExitOk;
using cli::kExitUsage;
using cli::UsageError;

bool stderr_is_terminal() {
    return ONDREL_ISATTY(ONDREL_FILENO(stderr)) != 0;
}

void print_main_help(std::ostream& out) {
    cli::print_generate_usage(out);
    out << "       ondrel-cli summary FILE\n"
           "       ondrel-cli dump FILE\n"
           "       ondrel-cli help [TOPIC]\n"
           "       ondrel-cli --version\n"
           "\n"
           "generate synthesizes a record exactly as an editor's Run does and saves it with its recipe;\n"
           "recipe prints the recipe a file carries; summary and dump look into saved files.\n"
           "\n";
    cli::print_help_topics(out);
    out << "\nwaveform keys:\n";
    cli::print_keys(out);
    out << "\n"
           "Exit status: 0 success, 1 refused or failed (message on the last line of standard error),\n"
           "2 usage error.\n";
}

int run_file_command(const std::string& command, const std::vector<std::string>& args) {
    if (args.size() != 1 || args[0].rfind("--", 0) == 0) {
        if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
            std::cout << "usage: ondrel-cli " << command << " FILE\n";
            return kExitOk;
        }
        throw UsageError{command + " needs exactly one FILE"};
    }
    if (command == "summary") {
        cli::print_summary(args[0], std::cout);
    } else {
        cli::print_json_dump(args[0], std::cout);
    }
    std::cout.flush();
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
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
            if (rest[0] == "summary" || rest[0] == "dump") return run_file_command(rest[0], {"--help"});
            throw UsageError{"no help topic '" + rest[0] + "' (ondrel-cli help lists them)"};
        }
        if (command == "generate") return cli::run_generate(rest);
        if (command == "recipe") return cli::run_recipe(rest);
        if (command == "summary" || command == "dump") return run_file_command(command, rest);
        throw UsageError{"unknown command '" + command + "' (use generate, recipe, summary or dump)"};
    } catch (const UsageError& e) {
        std::cout.flush();
        std::cerr << "ondrel-cli: " << e.message << std::endl;
        return kExitUsage;
    } catch (const std::exception& e) {
        std::cout.flush();
        if (stderr_is_terminal()) std::cerr << '\n';
        std::cerr << e.what() << std::endl;
        return kExitFailure;
    }
}
