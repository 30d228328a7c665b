// The `generate`, `recipe` and `help` commands of ondrel-cli, and the texts
// they share with the program's main help.
#pragma once

#include "synthesis/catalogue.h"
#include "synthesis/generate_signal.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// A command line that cannot be understood (exit status 2).
struct UsageError {
    std::string message;
};

// ondrel-cli generate KEY ... / generate --recipe FILE ...
int run_generate(const std::vector<std::string>& args);

// A waveform command line understood: the generator call and, for generate,
// what saving needs. `play` reads the same keys, options, values and seeds.
struct GenerationRequest {
    const WaveformRecipe* entry = nullptr;
    std::vector<GeneratorArg> call;  // positional arguments of entry->generator
    std::optional<std::uint64_t> seed;
    std::string type;  // sample-type word
    std::string name, format, dest;
    bool overwrite = true;
    double n_samples = 0;
    double fs = 0;  // sampling frequency in hertz
};
// Reads KEY [options] or --recipe FILE [options] for `command` ("generate" or
// "play"; play refuses the saving options --dest, --name, --format and
// --no-overwrite). UsageError for a line that cannot be understood; a number
// that is not finite or a recipe of no known waveform is refused (exit 1).
GenerationRequest read_generation(const std::vector<std::string>& args, std::string_view command);
// The record of a request, exactly as an editor's Run makes it.
SampleArray synthesize(const GenerationRequest& request, const ProgressCallback& progress = {});
// Prints the help of `command KEY ... --help` when the line asks for it.
bool print_key_help_if_asked(const std::vector<std::string>& args, std::string_view command);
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
// "ondrel-cli (Ondrel) 0.01"
std::string version_text();

}  // namespace ondrel::cli
