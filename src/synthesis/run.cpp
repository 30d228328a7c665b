/*
 * Turns a user's choices into a generator call, runs it and hands the samples on for storing.
 * plan_run merges the choices with an optional recipe and the catalogue's start values into a
 * RunRequest plus advice; run_signal carries out that request, and save_record writes the outcome.
 * The recipe is made from the arguments actually used, after any scaling to a level, so it
 * describes the samples beside it.
 */
#include "synthesis/run.h"

#include "synthesis/kernels.h"
#include "synthesis/levels.h"

#include "quarnel/formats.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <cmath>
#include <system_error>

namespace ondrel {

namespace fs = std::filesystem;

SignalRecord run_signal(const RunRequest& request, const ProgressCallback& progress) {
    std::optional<std::uint64_t> seed = request.seed;
    const Waveform* row = find_waveform_by_generator(request.generator);
    // The seed is drawn here and not left to the generator, so that the recipe made at the end can
    // record it.
    if (!seed && ((row != nullptr && row->draws_random_numbers()) || request.snr_db)) seed = fresh_seed();
    generate_signal generator(seed);
    generator.set_snr(request.snr_db);
    std::optional<std::int64_t> first_count;
    if (request.first_samples) {
        // A count above the int64 maximum is clamped first; the cast could otherwise turn it
        // negative.
        first_count = static_cast<std::int64_t>(
            std::min<std::size_t>(*request.first_samples, std::numeric_limits<std::int64_t>::max()));
    }
    // This local lives until the function returns, so the probe and the final run both fall within
    // its scope.
    const kernels::FirstSamplesScope first(first_count);
    std::vector<GeneratorArg> arguments = request.arguments;
    if (request.target_peak && row != nullptr) {
        // The gain is not known before the peak is, so the record is generated once to measure it
        // and again with scaled arguments. With a peak of 2.0 and a target of 0.9, k is 0.45 and
        // an amplitude of 2 becomes 0.9.
        const SampleArray probe = generator.call_generator(request.generator, arguments, {});
        const double k = level_gain(probe, *request.target_peak);
        if (k == 0.0) throw RunRefusal("The record is silent (every sample is 0); no level can be set");
        std::vector<GeneratorArg> scaled;
        scaled.reserve(arguments.size());
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            // Only amplitudes and DC levels scale with the signal; times, frequencies and other
            // shape values must stay, or the waveform itself would change.
            const ArgumentRole role = i < row->arguments.size() ? row->arguments[i].role : ArgumentRole::shape;
            const auto* v = std::get_if<double>(&arguments[i].value());
            if (v != nullptr && (role == ArgumentRole::amplitude || role == ArgumentRole::dc_level)) {
                scaled.emplace_back(*v * k);
            } else {
                scaled.push_back(arguments[i]);
            }
        }
        arguments.swap(scaled);
    }
    SampleArray samples = generator.call_generator(request.generator, arguments, progress);
    // The scaled arguments go into the recipe, so a replay reaches the same level without a probe.
    return {std::move(samples), make_recipe(request.generator, arguments, seed, request.snr_db)};
}

// Returns the samples as the file would hold them, with the rounding of the narrower type
// included. Both int16 and float convert to double exactly, so widening adds no further error.
std::vector<double> stored_samples(const SampleArray& samples, bool integer_storage) {
    const Quarnel::ElementType stored = integer_storage ? Quarnel::ElementType::Int16 : Quarnel::ElementType::Float32;
    const Quarnel::SampleChunks chunks = samples.is_integer() ? Quarnel::SampleChunks::narrowing(samples.integers(), stored)
                                                              : Quarnel::SampleChunks::narrowing(samples.floats(), stored);
    std::vector<double> out(chunks.size());
    std::vector<unsigned char> scratch;
    constexpr std::size_t kChunk = std::size_t{1} << 16;
    // Narrowing in blocks of 65536 avoids a second full-size copy: 150000 samples go through as
    // 65536, 65536 and 18928. Each block is read out before the next call may reuse scratch.
    for (std::size_t first = 0; first < out.size(); first += kChunk) {
        const std::size_t count = std::min(kChunk, out.size() - first);
        const void* p = chunks.chunk(first, count, scratch);
        if (integer_storage) {
            const auto* v = static_cast<const std::int16_t*>(p);
            for (std::size_t i = 0; i < count; ++i) out[first + i] = v[i];
        } else {
            const auto* v = static_cast<const float*>(p);
            for (std::size_t i = 0; i < count; ++i) out[first + i] = static_cast<double>(v[i]);
        }
    }
    return out;
}

// A recipe already set in options is replaced by the record's own, so file and samples cannot
// disagree. A generator without a sampling_frequency argument is saved with a rate of 0.
std::filesystem::path save_record(const SignalRecord& record, std::string_view signal_name,
                                  std::string_view destination, std::string_view file_format, SaveOptions options) {
    options.recipe = record.recipe;
    const double fs_hz = record.recipe.argument("sampling_frequency").value_or(0.0);
    return save_signal(record.samples, signal_name, destination, file_format, fs_hz,
                       SignalType(record.recipe.signal_type), options);
}

namespace {

// The destination's suffix in lower case ("" when it has none).
std::string lower_suffix(const std::string& dest) {
    std::string name = fs::path(dest).filename().string();
    auto dot = name.rfind('.');
    // A leading dot marks a hidden file and a trailing one ends nothing, so ".wav" and "name."
    // both count as having no suffix.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
    std::string s = name.substr(dot);
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The signal format a destination suffix names, or "".
std::string format_of_suffix(const std::string& suffix) {
    // The library also knows formats that are not for signals; their suffixes are treated like
    // unknown ones.
    const Quarnel::FileFormat* f = Quarnel::format_of_suffix(suffix);
    return f != nullptr && f->signal_file ? std::string(f->shown) : std::string();
}

bool names_a_folder(const std::string& dest) {
    // The error_code form keeps a missing or unreadable path from throwing. A trailing separator
    // is enough to mean a folder, even if it does not exist yet.
    std::error_code ec;
    return fs::is_directory(dest, ec) || dest.ends_with('/') || dest.ends_with('\\');
}

}  // namespace

// The folder test comes first, so an existing folder called "takes.wav" does not select WAV.
std::string format_of_destination(const std::string& destination) {
    return names_a_folder(destination) ? std::string() : format_of_suffix(lower_suffix(destination));
}

// Throughout, an explicit choice wins over the recipe, and the recipe over the start value.
// choices.waveform must be set, while choices.recipe may be null.
RunPlan plan_run(const RunChoices& choices) {
    const Waveform& row = *choices.waveform;
    const Recipe* recipe = choices.recipe;
    RunPlan plan;

    std::map<std::string, double, std::less<>> numbers = choices.numbers;
    std::map<std::string, std::string, std::less<>> texts = choices.texts;
    std::map<std::string, std::vector<double>, std::less<>> points = choices.points;
    if (recipe != nullptr) {
        for (const auto& ra : recipe->arguments) {
            // A choice of one kind also blocks the recipe's value of another. Without this, points
            // typed as text would lose to the recipe's table, because points are looked up before
            // texts below.
            if (numbers.count(ra.name) != 0 || texts.count(ra.name) != 0 || points.count(ra.name) != 0) continue;
            if (ra.text) {
                texts[ra.name] = *ra.text;
                continue;
            }
            if (ra.points) {
                points[ra.name] = *ra.points;
                continue;
            }
            if (!std::isfinite(ra.value)) {
                throw RunRefusal("The recipe's " + ra.name + " is not a finite number; it cannot be made again");
            }
            numbers[ra.name] = ra.value;
        }
    }
    // A duration becomes the sample count at the fs in use; the recipe keeps N.
    if (choices.duration) {
        // This runs after the merge so that a rate from the recipe counts too: 0.5 s at 1000 Hz
        // gives 500 samples. The duration overrides a sample count from either source.
        const double rate = numbers.count("sampling_frequency") ? numbers["sampling_frequency"] : START_FS;
        numbers["n_samples"] = std::nearbyint(*choices.duration * rate);
    }

    std::optional<std::uint64_t> seed = choices.seed;
    if (!seed && recipe != nullptr && recipe->seed) seed = recipe->seed;
    plan.request.snr_db = choices.snr_db;
    if (!plan.request.snr_db && recipe != nullptr) plan.request.snr_db = recipe->snr_db;
    // Only a seed the user asked for earns this advice; one that came along with the recipe is
    // passed over silently.
    if (!row.draws_random_numbers() && !plan.request.snr_db && choices.seed) {
        plan.advice.push_back({RunAdvice::seed_unused, {}, {}});
    }

    plan.signal_type = choices.signal_type.value_or(
        recipe != nullptr && !recipe->signal_type.empty() ? recipe->signal_type : START_SIGNAL_TYPE);
    plan.signal_name = choices.signal_name.value_or(
        recipe != nullptr && !recipe->signal_name.empty() ? recipe->signal_name : std::string(row.waveform_name));
    plan.destination = choices.destination;

    // Format: the chosen one, else a known destination suffix, else the recipe's, else HDF5.
    if (choices.format) {
        plan.format = *choices.format;
    } else {
        const std::string suffix = lower_suffix(plan.destination);
        const bool folder = names_a_folder(plan.destination);
        if (!folder) plan.format = format_of_suffix(suffix);
        if (plan.format.empty() && recipe != nullptr && !recipe->file_format.empty()) plan.format = recipe->file_format;
        if (plan.format.empty()) plan.format = START_FORMAT;
        // A destination such as "out.xyz" still gets a format from the recipe or the default, and
        // the advice tells the user that the suffix did not decide it.
        if (!folder && !suffix.empty() && format_of_suffix(suffix).empty()) {
            plan.advice.push_back({RunAdvice::suffix_names_no_format, suffix, {}});
        }
    }

    // Values the derived start values follow, as the editor's controls would.
    StartContext ctx;
    // The context is filled in step by step: the rate and sample count must be in place before the
    // frequency's start value is computed from them, and all of it before the argument loop.
    ctx.fixed_point = generate_signal::_wants_integer(SignalType(plan.signal_type));
    plan.fixed_point = ctx.fixed_point;
    if (auto it = numbers.find("sampling_frequency"); it != numbers.end()) ctx.fs = it->second;
    if (auto it = numbers.find("n_samples"); it != numbers.end()) ctx.n_samples = std::trunc(it->second);
    if (const std::string_view f = row.frequency_argument(); !f.empty()) {
        ctx.frequency = *start_value(row, f, ctx);
        if (auto it = numbers.find(f); it != numbers.end()) ctx.frequency = it->second;
    }
    plan.n_samples = ctx.n_samples;

    plan.request.generator = std::string(row.generator);
    plan.request.seed = seed;
    // The generator takes its arguments by position, so each row adds exactly one value, in row
    // order.
    for (const ArgumentRow& a : row.arguments) {
        double value = 0.0;
        if (a.role == ArgumentRole::signal_type) {
            plan.request.arguments.emplace_back(plan.signal_type);
            continue;
        }
        if (a.kind == ArgumentKind::points) {
            if (auto it = points.find(a.name); it != points.end()) {
                plan.request.arguments.emplace_back(it->second);
            } else if (auto t = texts.find(a.name); t != texts.end()) {
                plan.request.arguments.emplace_back(parse_points(t->second));
            } else {
                plan.request.arguments.emplace_back(parse_points(start_text(row, a.name).value_or("")));
            }
            continue;
        }
        if (a.kind != ArgumentKind::number) {
            auto it = texts.find(a.name);
            plan.request.arguments.emplace_back(it != texts.end() ? it->second : start_text(row, a.name).value_or(""));
            continue;
        }
        if (auto it = numbers.find(a.name); it != numbers.end()) {
            value = it->second;
        } else {
            value = start_value(row, a.name, ctx).value_or(0.0);
        }
        plan.request.arguments.emplace_back(value);
        // A time that makes every sample the same is worth a word.
        if (a.flat_outside_period) {
            const double f = ctx.frequency;
            // At 50 Hz the period is 0.02 s, so a time of 0.02 or more, or of 0 or less, gives the
            // advice. Testing f > 0 first keeps the division from being by zero.
            if (f > 0 && (value >= 1.0 / f || value <= 0)) {
                plan.advice.push_back({RunAdvice::flat_record, {}, std::string(a.name), value, 1.0 / f, value > 0});
            }
        }
    }
    // The fraction becomes a level in the stored type's units: 0.5 gives 16383.5 for fixed point
    // and 0.5 for floating point.
    if (choices.peak_fraction) plan.request.target_peak = *choices.peak_fraction * full_scale(ctx.fixed_point);
    return plan;
}

}  // namespace ondrel
