// ondrel-cli: the headless Run of the signal generator, plus a look into
// saved files.
//
//   ondrel-cli generate KEY --dest PATH [--name NAME] [--format WORD] [--type WORD]
//                            [--seed S] [--no-overwrite] [--ARG VALUE ...]
//   ondrel-cli generate --recipe FILE --dest PATH [options]
//   ondrel-cli recipe FILE
//   ondrel-cli help [TOPIC]
//   ondrel-cli list FILE [--columns a,b] [--quantities] [--names a,grp/x] [--from FORMAT]
//   ondrel-cli summary FILE [reading options]
//   ondrel-cli dump FILE [reading options]
//   ondrel-cli list|summary|dump FILE.csv [--delimiter D] [--header yes|no|auto]
//                            [--encoding E] [--columns a,b]
//   ondrel-cli convert SRC --to FORMAT [options]   (see convert_command.h)
//   ondrel-cli merge SRC_DIR --to FORMAT --dest OUT [options]
//
// Exit status: 0 on success (generate prints the written path as the last line
// of standard output), 1 when the generator, the saver or a reader refuses or
// fails (the message is the last line of standard error), 2 for usage errors.
#include "cli/convert_command.h"
#include "cli/csv_view.h"
#include "cli/merge_command.h"
#include "cli/play_command.h"
#include "cli/file_view.h"
#include "cli/generate_command.h"
#include "quarnel/errors.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <stdexcept>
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
    cli::print_play_usage(out);
    out << "       ondrel-cli list FILE [reading options]\n"
           "       ondrel-cli summary FILE [reading options]\n"
           "       ondrel-cli dump FILE [reading options]\n"
           "       ondrel-cli list|summary|dump FILE.csv [--delimiter D] [--header yes|no|auto]\n"
           "                           [--encoding E] [--columns a,b]\n"
           "       ondrel-cli convert SRC --to FORMAT [--dest D] [options]    (ondrel-cli help convert)\n"
           "       ondrel-cli merge SRC_DIR --to FORMAT --dest OUT [options] (ondrel-cli help merge)\n"
           "       ondrel-cli help [TOPIC]\n"
           "       ondrel-cli --version\n"
           "\n"
           "generate synthesizes a record exactly as an editor's Run does and saves it with its recipe;\n"
           "recipe prints the recipe a file carries; list, summary and dump look into saved files;\n"
           "convert turns files or folders into another format, merge combines a folder into one file;\n"
           "play sends a record or a signal file to the sound card.\n"
           "\n";
    cli::print_help_topics(out);
    out << "\nwaveform keys:\n";
    cli::print_keys(out);
    out << "\n"
           "Exit status: 0 success, 1 refused or failed (message on the last line of standard error),\n"
           "2 usage error.\n";
}

// Splits a comma-separated option value (empty parts are dropped).
void append_names(std::vector<std::string>& out, const std::string& value) {
    std::size_t start = 0;
    while (start <= value.size()) {
        const auto comma = value.find(',', start);
        std::string part = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!part.empty()) out.push_back(part);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
}

int run_file_command(const std::string& command, const std::vector<std::string>& args) {
    try {
        if (cli::run_csv_command(command, args, std::cout)) {
            std::cout.flush();
            return kExitOk;
        }
    } catch (const std::invalid_argument& e) {
        throw UsageError{e.what()};
    }
    std::optional<std::string> file;
    cli::ReadingOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::cout << "usage: ondrel-cli " << command
                      << " FILE [--columns a,b] [--quantities] [--names a,grp/x] [--from FORMAT]\n";
            return kExitOk;
        }
        if (a.rfind("--", 0) != 0) {
            if (file) throw UsageError{command + " needs exactly one FILE"};
            file = a;
            continue;
        }
        std::string word = a.substr(2);
        std::optional<std::string> value;
        if (auto eq = word.find('='); eq != std::string::npos) {
            value = word.substr(eq + 1);
            word = word.substr(0, eq);
        }
        if (word == "quantities") {
            if (value) throw UsageError{"option --quantities takes no value"};
            options.quantities = true;
            continue;
        }
        if (word != "columns" && word != "names" && word != "from")
            throw UsageError{"unknown option --" + word + " for " + command};
        if (!value) {
            if (i + 1 >= args.size()) throw UsageError{"option --" + word + " needs a value"};
            value = args[++i];
        }
        if (word == "from") {
            options.from = *value;
        } else {
            auto& list = word == "columns" ? options.columns : options.names;
            if (!list) list.emplace();
            append_names(*list, *value);
        }
    }
    if (!file) throw UsageError{command + " needs exactly one FILE"};
    if (command == "list") {
        cli::print_list(*file, std::cout, options);
    } else if (command == "summary") {
        cli::print_summary(*file, std::cout, options);
    } else {
        cli::print_json_dump(*file, std::cout, options);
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
            if (rest[0] == "list" || rest[0] == "summary" || rest[0] == "dump") {
                return run_file_command(rest[0], {"--help"});
            }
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
        if (command == "list" || command == "summary" || command == "dump") return run_file_command(command, rest);
        try {
            if (command == "convert") return cli::run_convert_command(rest, std::cout);
            if (command == "merge") return cli::run_merge_command(rest, std::cout);
        } catch (const cli::CommandUsageError& e) {
            throw UsageError{e.message};
        }
        throw UsageError{"unknown command '" + command +
                         "' (use generate, play, recipe, list, summary, dump, convert or merge)"};
    } catch (const UsageError& e) {
        std::cout.flush();
        std::cerr << "ondrel-cli: " << e.message << std::endl;
        return kExitUsage;
    } catch (const std::exception& e) {
        std::cout.flush();
        if (stderr_is_terminal()) std::cerr << '\n';
        // Library failures end with "Kind: message", the kind being the error kind's name.
        if (const auto* q = dynamic_cast<const Quarnel::Error*>(&e))
            std::cerr << q->kind() << ": " << e.what() << std::endl;
        else
            std::cerr << e.what() << std::endl;
        return kExitFailure;
    }
}
