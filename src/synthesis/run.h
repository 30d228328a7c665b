// One Run, as an editor's Run button and `ondrel-cli generate` do it: the
// seed, the generator call with its progress callback and the recipe, then,
// as a separate step, saving the record with its recipe.
//
//   SignalRecord made = run_signal({.generator = "sine_wave_generator", .arguments = args}, progress);
//   std::filesystem::path path = save_record(made, "sine_wave", "/data/", "HDF5");
//
// A caller that only plays or shows the samples stops after run_signal.
//
// plan_run fills in what a caller left out: the start values of an editor's
// untouched controls (derived values follow the chosen fs, N and frequency),
// the values of a recipe being made again, the format from the destination's
// suffix, and the waveform's default signal name.
#pragma once

#include "synthesis/catalogue.h"
#include "synthesis/generate_signal.h"
#include "synthesis/recipe.h"
#include "synthesis/save_signal.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel {

// A value a caller cannot have meant (a recipe value that is not finite, a
// level for a silent record).
class RunRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct RunRequest {
    std::string generator;                // operation name, "sine_wave_generator"
    std::vector<GeneratorArg> arguments;  // positional, the sample-type word first
    // The noise generators' seed; none: a fresh one from the system's entropy.
    std::optional<std::uint64_t> seed;
    // A peak magnitude to scale the amplitude and DC arguments to (every
    // generator is linear in the two, so a first synthesis gives the factor);
    // the recipe then holds the scaled values. RunRefusal for a silent record.
    std::optional<double> target_peak;
    // Only the first this many samples of the record are made: exactly the
    // samples the whole record has there (a view of a long record). The
    // recipe still describes the whole record; a target peak is then taken
    // from these samples.
    std::optional<std::size_t> first_samples;
    // White Gaussian noise added at this SNR in dB (against the record's own
    // mean power), seeded like the noise generators.
    std::optional<double> snr_db;
};

// A synthesized record and the recipe that makes it again.
struct SignalRecord {
    SampleArray samples;
    Recipe recipe;
};

// Seeds, scales to the target peak if there is one, calls the generator with
// `progress` (10, 20, ..., 100) and writes the recipe. The generators'
// GeneratorError and allocation failures propagate.
SignalRecord run_signal(const RunRequest& request, const ProgressCallback& progress = {});

// The samples as a saved file holds them, as doubles: rounded to float32, or
// for fixed-point records (`integer_storage`) to int16, clipped to
// -32768..32767 (the narrowing of save_signal).
std::vector<double> stored_samples(const SampleArray& samples, bool integer_storage);

// Saves a record with its recipe (save_signal); the sampling frequency and the
// sample type are the generator's own arguments. `options.recipe` is ignored.
std::filesystem::path save_record(const SignalRecord& record, std::string_view signal_name,
                                  std::string_view destination, std::string_view file_format, SaveOptions options = {});

// What a caller chose for a Run; everything else is filled in by plan_run.
struct RunChoices {
    const Waveform* waveform = nullptr;
    std::map<std::string, double, std::less<>> numbers;  // by generator argument name
    // Word and text arguments (the sweep law, a formula), and tables of points.
    std::map<std::string, std::string, std::less<>> texts;
    std::map<std::string, std::vector<double>, std::less<>> points;
    // Noise added at this SNR in dB; none: as the recipe says, else none.
    std::optional<double> snr_db;
    std::optional<std::string> signal_type;
    std::optional<std::uint64_t> seed;
    std::optional<std::string> signal_name;
    std::optional<std::string> format;
    std::string destination;
    // The record's length in seconds instead of n_samples: N = duration x fs, rounded.
    std::optional<double> duration;
    // The peak as a fraction of full scale (int16 32767, float 1.0); the
    // amplitude and DC are scaled to it.
    std::optional<double> peak_fraction;
    // Made again from this recipe: values not chosen above come from it.
    const Recipe* recipe = nullptr;
};

// Something a caller may want to tell the user about a planned Run.
struct RunAdvice {
    enum Kind {
        seed_unused,             // a seed was chosen for a waveform that draws no random numbers
        suffix_names_no_format,  // `text`: the destination's suffix, which names no format
        flat_record,             // `argument` (seconds) at `value` is not above 0 (`high` false) or at least `period`
    } kind;
    std::string text;
    std::string argument;
    double value = 0.0;
    double period = 0.0;
    bool high = false;
};

struct RunPlan {
    RunRequest request;
    std::string signal_type;
    std::string signal_name;
    std::string format;
    std::string destination;
    bool fixed_point = false;  // integer samples, stored as int16
    double n_samples = 0.0;    // the sample count asked for, cut toward zero
    std::vector<RunAdvice> advice;
};

// The complete Run of `choices`. RunRefusal for a recipe value that is not a
// finite number.
RunPlan plan_run(const RunChoices& choices);

// The format a destination names by its suffix (".h5", ".hdf5": "HDF5";
// ".parquet", ".pq": "Parquet"; ".mat": "Matlab"; ".wav": "WAV"), or "" when
// it is a folder or its suffix names none.
std::string format_of_destination(const std::string& destination);

}  // namespace ondrel
