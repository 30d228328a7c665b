// The `generate`, `recipe` and `help` commands of ondrel-cli, and the texts
// they share with the program's main help.
#pragma once

#include "cli/options.h"
#include "synthesis/catalogue.h"
#include "synthesis/generate_signal.h"
#include "synthesis/run.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ondrel::cli {

// ondrel-cli generate KEY ... / generate --recipe FILE ...
int run_generate(const std::vector<std::string>& args);

// ondrel-cli recipe FILE
int run_recipe(const std::vector<std::string>& args);

// A command that makes a record from KEY [options] (or --recipe FILE): generate
// saves it, play sends it to the sound card. Both read the same keys, generator
// options, durations, levels and seeds; only generate has the saving options
// (--dest, --name, --format, --no-overwrite).
struct GenerationCommand {
    std::string name;                               // "generate", "play"
    std::string usage;                              // after "ondrel-cli NAME KEY "
    std::function<void(CommandLine&)> add_options;  // the command's own options
    std::string options_help;                       // their rows for KEY --help
};
extern const GenerationCommand kGenerate;

// A command line understood: the complete Run (plan_run) and, for generate,
// how to save it.
struct GenerationRequest {
    const Waveform* entry = nullptr;
    RunPlan plan;
    bool stream = false;  // --dest -
    bool overwrite = true;
    bool quiet = false;
};
// Reads KEY [options] or --recipe FILE [options]; none when --help was printed.
// UsageError for a line that cannot be understood; numbers that are not
// finite and recipes of no known waveform are refused (exit status 1).
std::optional<GenerationRequest> read_generation(const std::vector<std::string>& args,
                                                 const GenerationCommand& command);
// The record of a request and its recipe, exactly as an editor's Run makes it.
SignalRecord synthesize(const GenerationRequest& request, const ProgressCallback& progress = {});
// Prints the help of `NAME KEY ... --help` when the line asks for it.
bool print_key_help_if_asked(const std::vector<std::string>& args, const GenerationCommand& command);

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
