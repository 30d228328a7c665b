// Synthesis benchmarks: every generator at N = 10^7 samples, called by name
// through the generator table the way the editors call it, in floating-point
// ("<operation>/N") and integer ("<operation>_int/N") samples, each iteration
// allocating a fresh record and freeing it.
//
// Floors measured in the same run:
//   fill_floor/N           new double[N] (uninitialised) written once
//   fill_floor_hugepage/N  the same on the huge-page storage the records use
//
// bench/synth_ratios.sh prints the ratios to the floor and to numpy.
#include "synthesis/generate_signal.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using ondrel::GeneratorArg;

// Each registration below passes this count as its argument, so floors and generators handle the
// same number of samples and their times can be divided by each other.
constexpr std::int64_t kN = 10'000'000;

// The canonical test tone of the anchors: fs = 48 kHz, f = 1234.5678 Hz, A = 0.8.
constexpr double kFs = 48000.0;
// One period lasts 1 / 1234.5678 = 0.00081 s, about 38.88 samples at 48 kHz, so the periods do not
// line up with whole samples.
constexpr double kF = 1234.5678;
constexpr double kA = 0.8;

// Builds the positional argument list for one generator, so the order and the number of entries
// must fit what the table expects under that name. A name that no test catches gets the last list;
// a new generator with another parameter list therefore needs a line of its own here.
std::vector<GeneratorArg> arguments(std::string_view op, const char* type, double n) {
    const double N = n;
    // The extra value is a share of the tone's period: 0.3 / kF is 0.000243 s, which stays below
    // one period whatever frequency is set.
    if (op == "pulse_train_wave_generator") return {type, kA, kFs, kF, 0.0, N, 0.3 / kF};
    if (op == "trapezoidal_wave_generator") return {type, kA, kFs, kF, 0.0, N, 0.2 / kF, 0.3 / kF};
    if (op == "sweep_signal_generator") return {type, kA, kFs, 0.0, N, 20.0, 20000.0};
    if (op == "exponential_signal_generator") return {type, kA, kFs, 0.0, N, 0.01, 50.0};
    if (op == "damped_sine_signal_generator") return {type, kA, kFs, kF, 0.0, N, 0.01, 50.0};
    if (op == "discrete_time_exponential_signal_generator") return {type, kA, kFs, 0.0, N, 10.0, 0.9999999};
    if (op == "exponentially_damped_discrete_sinusoid_generator") return {type, kA, kFs, 0.3, 0.0, N, 10.0, 0.9999999};
    // Positions are derived from N, so they remain inside the record when the sample count
    // changes; for 10,000,000 samples this one is 5,000,000.
    if (op == "impulse_signal_generator" || op == "step_signal_generator") return {type, kA, kFs, 0.0, N, N / 2};
    if (op == "rectangular_pulse_signal_generator" || op == "triangle_pulse_signal_generator")
        return {type, kA, kFs, 0.0, N, N / 4, N / 2};
    // The four values are 1,000,000 and three times 2,000,000 at N = 10,000,000. Their sum,
    // 7,000,000, stays below the record length.
    if (op == "trapezoidal_pulse_signal_generator") return {type, kA, kFs, 0.0, N, N / 10, N / 5, N / 5, N / 5};
    // Matched by a part of the name, so all generators with "noise" in theirs share this list,
    // which has no tone frequency.
    if (op.find("noise") != std::string_view::npos) return {type, 1.0, kFs, 0.01, 0.0, N};
    return {type, kA, kFs, kF, 0.0, N};  // the periodic waves
}

// Builds the arguments once and then calls the generator by name in the loop, so the name lookup
// is timed along with the synthesis. The returned record is freed at the end of each iteration,
// before the next one is allocated.
void run_generator(benchmark::State& state, std::string_view op, const char* type) {
    const auto args = arguments(op, type, static_cast<double>(state.range(0)));
    const ondrel::generate_signal gen;
    int calls = 0;
    // The callback holds a reference to calls, which outlives it here since both end with this
    // function. It does next to nothing, so it barely adds to the time.
    const ondrel::ProgressCallback progress = [&calls](int) { ++calls; };
    for (auto _ : state) {
        ondrel::SampleArray s = gen.call_generator(op, args, progress);
        benchmark::DoNotOptimize(s.data());
        // Makes the compiler assume that the samples are read, so the writes into the record
        // cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // Each call has to report progress exactly ten times: after 3 iterations calls must be 30. Any
    // other count turns the measurement into an error.
    if (calls != 10 * static_cast<int>(state.iterations())) state.SkipWithError("progress calls");
}

// The memory comes uninitialised, so the loop is the first to touch it and the cost of getting
// fresh pages counts towards the floor, as it does for a generator that allocates its record.
void fill_floor(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        std::unique_ptr<double[]> p(new double[n]);
        double* out = p.get();
        // Going through a 32-bit integer keeps the value for indices below 2^31, far more than kN
        // needs.
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<double>(static_cast<std::int32_t>(i));
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void fill_floor_hugepage(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        // The size is given in bytes, 80,000,000 for kN doubles, and not in elements as above. The
        // loop is otherwise the same as in fill_floor, so the storage is what sets the two apart.
        ondrel::SampleBuffer buf(n * sizeof(double));
        auto* out = static_cast<double*>(buf.data());
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<double>(static_cast<std::int32_t>(i));
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The registrations run while the program's static objects are set up, before main hands over to
// the benchmark library. The generator catalogue therefore has to be usable that early.
const bool registered = [] {
    benchmark::RegisterBenchmark("fill_floor", fill_floor)->Arg(kN)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("fill_floor_hugepage", fill_floor_hugepage)
        ->Arg(kN)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    // Taking the names from the catalogue means that a new generator is measured without a change
    // here, provided arguments gives it a fitting list.
    for (const auto& info : ondrel::generator_catalogue()) {
        const std::string name(info.name);
        // The callback runs long after this loop has ended, so it captures the name itself and not
        // the loop variable.
        benchmark::RegisterBenchmark(name.c_str(),
                                     [op = info.name](benchmark::State& s) { run_generator(s, op, "floating_point"); })
            ->Arg(kN)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        // The same generator with integer samples; the suffix keeps its results apart from the
        // floating-point ones.
        benchmark::RegisterBenchmark((name + "_int").c_str(),
                                     [op = info.name](benchmark::State& s) { run_generator(s, op, "fixed_point"); })
            ->Arg(kN)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    // The value itself carries no information; it just lets the registrations run as the
    // initialiser of a constant.
    return true;
}();

}  // namespace
