// The `generate`, `recipe` and `help` commands of ondrel-cli, and the texts
// they share with the program's main help.
#pragma once

#include <ostream>

#include "cli/options.h"
#include "synthesis/run.h"

#include <optional>
#include <string>
#include <vector>

namespace ondrel::cli {

// ondrel-cli generate KEY ... / generate --recipe FILE ...
int run_generate(const std::vector<std::string>& args);

// The commands that read a waveform key (or --recipe FILE) with generate's options.
enum class RunCommand { generate, measure };

// What such a command line asks for: the planned Run and the command's own options.
struct RunLine {
    RunPlan plan;
    std::string key;
    bool quiet = false;
    bool json = false;          // measure --json
    bool no_overwrite = false;  // generate --no-overwrite
    bool stream = false;        // generate --dest -
};

// Reads `KEY [options]` or `--recipe FILE [options]` with the options of
// `command` (one table for both), prints the Run's notes unless --quiet and
// returns the plan; none when a help text was printed (`measure --help`
// without a key is left to the caller: nothing is printed and the help flag
// stays in `args`). Usage mistakes throw UsageError.
std::optional<RunLine> read_run_line(RunCommand command, const std::vector<std::string>& args);
// ondrel-cli recipe FILE
int run_recipe(const std::vector<std::string>& args);

// The usage lines of generate and recipe, for the main help.
void print_generate_usage(std::ostream& out);
// The help topics of `ondrel-cli help TOPIC` that this file answers
// (generate, recipe, formats, exit-codes, units, seeds, and every waveform
// key); false when the topic is not one of them.
bool print_help_topic(const std::string& topic, std::ostream& out);
// The waveform keys with their titles, one a line.
void print_keys(std::ostream& out);
// The list of topics, for the main help.
void print_help_topics(std::ostream& out);
// "ondrel-cli (Ondrel) 0.1.0", the version of the CMake project
std::string version_text();

}  // namespace ondrel::cli
