// Recipes: what a signal file needs to say so that it can be made again.
//
// A recipe names the waveform (catalogue key, title and generator), every
// generator argument by name with its value and unit, the sample type, the
// stored element type, N, fs, the noise seed, the signal name and format, the
// program's version and the time the file was written. It travels as one
// JSON text: the HDF5 root attribute `recipe`, the Parquet key-value entry
// `ondrel.recipe`, the WAV comment (LIST/INFO/ICMT); MAT files carry none.
//
//   Recipe r = make_recipe("gaussian_white_noise_generator", args, seed);
//   save_signal(samples, name, dest, "HDF5", fs, type, {.recipe = r});
//   ...
//   Recipe again = parse_recipe(read_recipe(path));
//   SampleArray same = run_recipe(again);   // bit for bit the same samples
//
// Values are written in the shortest form that reads back to the same 64-bit
// float, so a recipe replays exactly. The seed is a decimal text, since many
// JSON readers keep only 53 bits of a number.
#pragma once

#include "ondrel/version.h"

#include "synthesis/generate_signal.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ondrel {

// The program version written into recipes and printed by `ondrel-cli --version`.
inline constexpr const char* PROGRAM_NAME = "Ondrel";
inline constexpr const char* PROGRAM_VERSION = ONDREL_VERSION;
// Version of the recipe layout below.
inline constexpr int RECIPE_LAYOUT = 1;

struct RecipeArgument {
    std::string name;  // generator argument name, "amplitude"
    double value = 0;  // as passed to the generator (numbers)
    std::string unit;  // "V", "Hz", "s", "samples", "" for plain numbers
    // A word or a text ("logarithmic", a formula), written as a JSON text.
    std::optional<std::string> text;
    // A table of points, written as a JSON array of numbers.
    std::optional<std::vector<double>> points;
};

struct Recipe {
    std::string key;                        // catalogue key, "sine"; empty for a generator outside the catalogue
    std::string title;                      // "Sine wave"
    std::string generator;                  // "sine_wave_generator"
    std::string signal_type;                // the sample-type word passed to the generator
    std::vector<RecipeArgument> arguments;  // every argument but signal_type, in call order
    std::optional<std::uint64_t> seed;      // generators that draw random numbers, and added noise
    std::optional<double> snr_db;           // white Gaussian noise added at this SNR, in dB
    // Filled in when the file is written:
    std::string dtype;  // stored element type, "int16" or "float32"
    std::uint64_t n_samples = 0;
    double fs = 0;
    std::string signal_name;
    std::string file_format;  // "HDF5", "Parquet", "WAV"
    std::string version = PROGRAM_VERSION;
    std::string written;  // UTC time, 2026-12-15T09:05:03Z

    // The value of an argument, or none.
    [[nodiscard]] std::optional<double> argument(std::string_view name) const;
};

// Whether a generator draws random numbers (and so uses a seed).
bool generator_uses_seed(std::string_view generator);

// The generator call of a recipe argument: its number, word or text, or points.
GeneratorArg call_argument(const RecipeArgument& argument);

// The recipe of a generator call: `args` in the generator's order, the
// sample-type word first (as for generate_signal::call_generator); optional
// arguments left out are written with their start values. The seed is kept
// for the generators that draw random numbers and when noise is added at an
// SNR. GeneratorError for an unknown generator, a wrong argument count or a
// text where a number belongs.
Recipe make_recipe(std::string_view generator, const std::vector<GeneratorArg>& args, std::optional<std::uint64_t> seed,
                   std::optional<double> snr_db = {});

// The JSON text of a recipe (one object; keys in a fixed order).
std::string recipe_to_json(const Recipe& recipe, bool pretty = false);

// Reads a recipe from its JSON text. Quarnel::InvalidValue with the reason for
// text that is not a recipe: not JSON, no generator, an unknown generator, a
// missing or non-numeric argument, a seed that is not a 64-bit unsigned
// integer.
Recipe parse_recipe(std::string_view json_text);

// The generator arguments of a recipe in call order (the sample-type word
// first), ready for generate_signal::call_generator.
std::vector<GeneratorArg> recipe_call_arguments(const Recipe& recipe);

// Runs the recipe's generator with its arguments and seed.
SampleArray run_recipe(const Recipe& recipe, const ProgressCallback& progress = {});

// The recipe text of a file: a signal file written by this program (HDF5,
// Parquet, WAV) or a JSON file holding a recipe. Quarnel::PathMissing when the
// file does not exist; Quarnel::NameMissing "... carries no recipe" when it
// has none (MAT files never do).
std::string read_recipe(const std::filesystem::path& path);

// The current UTC time as 2026-12-15T09:05:03Z.
std::string utc_timestamp();

}  // namespace ondrel
