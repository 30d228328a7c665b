// Data-library frame: raw-file reading against a plain read of the same file,
// summary statistics over ten million samples, and real formatting.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "quarnel/printing.h"
#include "quarnel/raw/raw_files.h"

namespace fs = std::filesystem;
using namespace Quarnel;

namespace {

// Shared by the file writer, the read checks and the statistics. With int16 samples it makes a
// file of 20,000,000 bytes.
constexpr std::size_t N = 10'000'000;

// Writes the test file on the first call and returns the same path afterwards. The process number
// in the name keeps runs going on at the same time from overwriting each other's file.
const fs::path& raw_file() {
    static const fs::path path = [] {
        fs::path p = fs::temp_directory_path() / ("quarnel-bench-" + std::to_string(::getpid()) + ".sig");
        std::vector<std::int16_t> samples(N);
        // The amplitude of 30000 stays inside the int16 range, and the cast drops the fraction: i
        // = 1571 gives about 29999.9994, stored as 29999.
        for (std::size_t i = 0; i < N; ++i)
            samples[i] = static_cast<std::int16_t>(30000.0 * std::sin(static_cast<double>(i) * 0.001));
        // The stream is a temporary that ends with this statement, so the data are flushed and the
        // file closed before a benchmark opens it.
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(N * 2));
        // atexit takes a plain function without captures, so the name is built again from the same
        // parts; a change to one of the two expressions must be made in both. The error_code form
        // of remove keeps a failure from throwing during exit, which would end the program
        // abnormally.
        std::atexit([] {
            std::error_code ec;
            fs::remove(fs::temp_directory_path() / ("quarnel-bench-" + std::to_string(::getpid()) + ".sig"), ec);
        });
        return p;
    }();
    return path;
}

// Floor: fresh buffer + one read of the whole file.
void BM_RawFile_PlainRead_10M_int16(benchmark::State& state) {
    const fs::path& p = raw_file();
    for (auto _ : state) {
        // This form of new leaves the samples uninitialised, so the floor holds no time for
        // clearing memory that the read fills anyway.
        std::unique_ptr<std::int16_t[]> buf(new std::int16_t[N]);
        std::FILE* f = std::fopen(p.c_str(), "rb");
        const std::size_t got = std::fread(buf.get(), 2, N, f);
        std::fclose(f);
        benchmark::DoNotOptimize(buf.get());
        // Fewer samples than N would make the floor too low, so the result is marked as an error
        // instead.
        if (got != N) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(N * 2));
}
BENCHMARK(BM_RawFile_PlainRead_10M_int16)->Unit(benchmark::kMillisecond);

void BM_RawFile_ReadRecord_10M_int16(benchmark::State& state) {
    const fs::path& p = raw_file();
    for (auto _ : state) {
        // Reads the same file as the floor above, and the record is released within the iteration
        // just as the buffer is there. The byte counts agree too, so here the rates can be
        // compared directly.
        RawSignalFile r = read_raw_signal_file(p, 48000.0, {.register_vectors = false});
        benchmark::DoNotOptimize(r.signal.raw_data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(N * 2));
}
BENCHMARK(BM_RawFile_ReadRecord_10M_int16)->Unit(benchmark::kMillisecond);

void BM_SummaryStats_10M_float64(benchmark::State& state) {
    std::vector<double> v(N);
    for (std::size_t i = 0; i < N; ++i) v[i] = std::sin(static_cast<double>(i) * 0.001);
    // A single NaN in the middle, at index 5,000,000, makes the statistics deal with a missing
    // value without changing the bulk of the data.
    v[N / 2] = std::nan("");
    // The vector is moved in and must not be used afterwards. This happens before the loop, so
    // only the statistics are timed.
    const DataArray a = DataArray::from_vector(std::move(v));
    for (auto _ : state) {
        ArrayStats st = array_stats(a, false);
        benchmark::DoNotOptimize(st);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(N));
}
BENCHMARK(BM_SummaryStats_10M_float64)->Unit(benchmark::kMillisecond);

void BM_FormatReal(benchmark::State& state) {
    std::vector<double> values;
    // The exponents run from -20 to 19 and the factor from 1.000 to 1.999, so the values span many
    // magnitudes and digit counts. For i = 45 the exponent is 45 % 40 - 20 = -15 and the value
    // 1.045e-15.
    for (int i = 0; i < 1000; ++i) values.push_back(std::pow(10.0, (i % 40) - 20) * (1.0 + i * 1e-3));
    for (auto _ : state)
        for (double v : values) benchmark::DoNotOptimize(format_real(v));
    // One iteration formats the whole list of 1000 values, so the item rate is per number while
    // the printed time is per list.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1000);
}
BENCHMARK(BM_FormatReal);

}  // namespace
