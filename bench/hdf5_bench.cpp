// Writing signal files: HDF5 with deflate level 4, MAT-files with
// compression, and whole saves through save_signal.
//
// The test signal is the anchors' canonical one (a 1234.5678 Hz sine at
// 48 kHz, amplitude 0.8, computed in float64), so the figures compare with
// bench/signal_file_ratios.py's h5py and scipy measurements.
#include "quarnel/hdf5/hdf5.h"
#include "quarnel/mat/matio.h"
#include "quarnel/signal/signal_file.h"
#include "synthesis/save_signal.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each sample's phase is cut to a fraction of a turn before the multiplication by 2π, so the sine
// gets an argument below one full turn however long the record is. At i = 39 the product is about
// 1.0031 turns and the phase about 0.0031; near i = 10,000,000 some 257,000 whole turns have been
// dropped.
std::vector<double> anchor_sine(std::size_t n) {
    std::vector<double> x(n);
    // This fs is the sample rate in Hz; inside the function it hides the namespace alias of the
    // same name.
    const double f = 1234.5678, fs = 48000.0;
    for (std::size_t i = 0; i < n; ++i) {
        double phase = std::fmod(static_cast<double>(i) * f / fs, 1.0);
        x[i] = 0.8 * std::sin(2.0 * std::numbers::pi * phase);
    }
    return x;
}

// Fills one static vector and recomputes it only when n changes. Callers fetch it before their
// timed loops, so the sine is not measured. A call with another n replaces the contents behind
// references already handed out, so none may be kept across sizes.
const std::vector<float>& sine_f32(std::size_t n) {
    static std::vector<float> cache;
    if (cache.size() != n) {
        auto x = anchor_sine(n);
        cache.assign(x.begin(), x.end());
    }
    return cache;
}

const std::vector<std::int16_t>& sine_i16(std::size_t n) {
    static std::vector<std::int16_t> cache;
    if (cache.size() != n) {
        auto x = anchor_sine(n);
        cache.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Full scale is 32767, so the peak of 0.8 becomes 26213.6 and rounds to 26214. The
            // clamp keeps the value in the range of int16, outside which the cast would be
            // undefined.
            cache[i] = static_cast<std::int16_t>(std::clamp(std::nearbyint(x[i] * 32767.0), -32768.0, 32767.0));
        }
    }
    return cache;
}

// Creates the folder but not the file; each benchmark removes what it wrote under the returned
// path.
fs::path scratch(const std::string& name) {
    const char* dir = std::getenv("ONDREL_BENCH_DIR");
    fs::path base = dir != nullptr ? fs::path(dir) : fs::temp_directory_path();
    fs::create_directories(base);
    return base / name;
}

// One float32 dataset, file open to close: what h5py's create_dataset with
// gzip level 4 is measured doing.
void BM_Hdf5WriteF32Deflate4(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto& x = sine_f32(n);
    fs::path path = scratch("bench_hdf5_f32.h5");
    std::clock_t cpu = 0;
    for (auto _ : state) {
        std::clock_t start = std::clock();  // all threads of the process
        Quarnel::h5::Id file = Quarnel::h5::create_file(path);
        Quarnel::h5::write_array(file, "x", H5T_IEEE_F32LE, H5T_NATIVE_FLOAT, x.data(), n, sizeof(float));
        // Closing belongs to the measured work, and the file must be closed before its size is
        // read below.
        file.close("close");
        cpu += std::clock() - start;
    }
    state.counters["out_bytes"] = static_cast<double>(fs::file_size(path));
    // Processor time per iteration, summed over threads: 3 s of ticks over 2 iterations gives 1.5.
    // A figure above the wall-clock time means that several threads worked at once.
    state.counters["process_cpu_s"] =
        static_cast<double>(cpu) / CLOCKS_PER_SEC / static_cast<double>(state.iterations());
    // Throughput counts the uncompressed samples, 40,000,000 bytes per iteration for 10,000,000
    // floats, not the bytes that reach the disk.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(n * sizeof(float)));
    fs::remove(path);
}
// Wall-clock time is the measure because compression on other threads would not show in the
// calling thread's own processor time.
BENCHMARK(BM_Hdf5WriteF32Deflate4)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same dataset compressed on one thread, to show what the parallel chunks bring.
void BM_Hdf5WriteF32Deflate4OneThread(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto& x = sine_f32(n);
    fs::path path = scratch("bench_hdf5_f32_1t.h5");
    Quarnel::h5::ArrayOptions options;
    options.threads = 1;
    for (auto _ : state) {
        Quarnel::h5::Id file = Quarnel::h5::create_file(path);
        Quarnel::h5::write_array(file, "x", H5T_IEEE_F32LE, H5T_NATIVE_FLOAT, x.data(), n, sizeof(float), options);
        file.close("close");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(n * sizeof(float)));
    fs::remove(path);
}
BENCHMARK(BM_Hdf5WriteF32Deflate4OneThread)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole raw-signal HDF5 layout (root attributes, scalars, the member).
void BM_RawSignalToHdf5F32(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto& x = sine_f32(n);
    Quarnel::RawSignalFile record;
    // The record is built once ahead of the loop, so only the writing is timed; each iteration
    // writes to the same path again.
    record.path = scratch("bench_raw.h5");
    record.signal = Quarnel::DataArray::copy_of(std::span<const float>(x));
    record.fs = 48000.0;
    record.dtype_name = "float32";
    for (auto _ : state) {
        Quarnel::write_raw_signal_to_hdf5(record, record.path);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(n * sizeof(float)));
    fs::remove(record.path);
}
BENCHMARK(BM_RawSignalToHdf5F32)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One compressed N×1 variable, file open to close: what scipy.io.savemat
// with do_compression=True, oned_as='column' is measured doing. The
// raw-signal writer's encoder, and matio's for comparison.
template <class T>
void mat_write(benchmark::State& state, const std::vector<T>& x, matio_classes klass, const char* file,
               bool through_matio) {
    // Nothing here ties klass to T, so the caller has to pass a matching pair, such as
    // MAT_C_SINGLE with float. Both branches build and close their writer within the iteration,
    // which keeps the two encoders comparable.
    fs::path path = scratch(file);
    for (auto _ : state) {
        if (through_matio) {
            Quarnel::mat::Writer writer(path, true);
            auto v = Quarnel::mat::column("x", klass, x.data(), x.size(), true);
            writer.write(*v);
            writer.close();
        } else {
            Quarnel::mat::PlainWriter writer(path, true);
            writer.column("x", klass, x.data(), x.size());
            writer.close();
        }
    }
    state.counters["out_bytes"] = static_cast<double>(fs::file_size(path));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(x.size() * sizeof(T)));
    fs::remove(path);
}

void BM_MatWriteF32Compressed(benchmark::State& state) {
    mat_write(state, sine_f32(static_cast<std::size_t>(state.range(0))), MAT_C_SINGLE, "bench_f32.mat", false);
}
BENCHMARK(BM_MatWriteF32Compressed)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MatWriteI16Compressed(benchmark::State& state) {
    mat_write(state, sine_i16(static_cast<std::size_t>(state.range(0))), MAT_C_INT16, "bench_i16.mat", false);
}
BENCHMARK(BM_MatWriteI16Compressed)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Takes the same samples as BM_MatWriteF32Compressed but goes through matio, so time and out_bytes
// of the two can be set side by side.
void BM_MatioWriteF32Compressed(benchmark::State& state) {
    mat_write(state, sine_f32(static_cast<std::size_t>(state.range(0))), MAT_C_SINGLE, "bench_f32_matio.mat", true);
}
BENCHMARK(BM_MatioWriteF32Compressed)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole save (narrowing, writer, fs pass, rename) of a float64 record.
void BM_SaveSignal(benchmark::State& state, const char* format) {
    const auto n = static_cast<std::size_t>(state.range(0));
    // Static, so the benchmarks registered from this function share one record, computed outside
    // the timed loop.
    static std::vector<double> x;
    if (x.size() != n) x = anchor_sine(n);
    fs::path dir = scratch("bench_save");
    fs::create_directories(dir);
    for (auto _ : state) {
        ondrel::save_signal(std::span<const double>(x), "x", dir.string(), format, 48000.0, "floating_point");
    }
    // The input is float64, but the rate is counted in float32 bytes, the narrowed size:
    // 40,000,000 per iteration rather than 80,000,000.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(n * sizeof(float)));
    // The path returned by save_signal is not kept, so the whole folder goes, along with anything
    // else lying in it.
    fs::remove_all(dir);
}
BENCHMARK_CAPTURE(BM_SaveSignal, hdf5, "HDF5")->Arg(10'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SaveSignal, matlab, "Matlab")->Arg(10'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SaveSignal, parquet, "Parquet")->Arg(10'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
