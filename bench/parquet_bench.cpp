// Parquet codec benchmarks: writing N float32 samples (snappy), reading them
// back into a ParquetDataFile, and the floor of reading the same bytes plainly.
// N comes from ONDREL_BENCH_N (default 10^7); the ratio script bench/parquet_ratios.sh
// compares these figures with DuckDB measured in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "quarnel/parquet/codec.h"
#include "quarnel/parquet/parquet_io.h"

namespace {

// The number is read up to the first character that is not a digit, so 1e6 would give 1; the count
// has to be written out in full.
std::size_t bench_n() {
    const char* e = std::getenv("ONDREL_BENCH_N");
    return e ? static_cast<std::size_t>(std::strtoull(e, nullptr, 10)) : 10000000u;
}

// The anchors' canonical signal: 0.8 * sin(2 pi ((i * 1234.5678) / 48000 mod 1)).
const std::vector<float>& samples() {
    // The length is fixed when this runs for the first time; a later change of the environment
    // variable has no effect. Since the vector then stays as it is, pointers to its data remain
    // good for the rest of the run.
    static const std::vector<float> x = [] {
        std::vector<float> v(bench_n());
        const double f = 1234.5678, fs = 48000.0, a = 0.8;
        // Taking the remainder of the phase before multiplying by 2π keeps the argument of the
        // sine small for large i. The value is computed in double and narrowed once, at the end.
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<float>(a * std::sin(2 * M_PI * std::fmod(static_cast<double>(i) * f / fs, 1.0)));
        return v;
    }();
    return x;
}

// Only joins the names. Unlike a helper that prepares its directory, it creates nothing, so a
// directory named in ONDREL_BENCH_DIR must already exist.
std::filesystem::path bench_file(const char* name) {
    const char* dir = std::getenv("ONDREL_BENCH_DIR");
    std::filesystem::path d = dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
    return d / name;
}

void write_signal(const std::filesystem::path& p) {
    const std::vector<float>& x = samples();
    Quarnel::parquet::Table t;
    // The column is given a pointer to the samples. They live in a static vector and so outlast
    // the table, which ends with this function.
    t.columns.push_back(Quarnel::parquet::Column::view("x", Quarnel::parquet::ColumnType::Float32, x.data(), x.size()));
    Quarnel::parquet::write_parquet_table(p, t);  // snappy
}

// Writes the source file on the first call and returns the same path afterwards, so the three
// reading benchmarks work on identical bytes whichever of them is selected or runs first.
const std::filesystem::path& read_source() {
    static const std::filesystem::path p = [] {
        auto f = bench_file("quarnel_bench_read_f32.parquet");
        write_signal(f);
        return f;
    }();
    return p;
}

void BM_ParquetWriteF32Snappy(benchmark::State& state) {
    (void)samples();
    auto p = bench_file("quarnel_bench_write_f32.parquet");
    // The samples were generated by the call before the loop. Without it the first iteration would
    // also pay for computing the signal.
    for (auto _ : state) write_signal(p);
    std::filesystem::remove(p);
    // Counts four bytes per float32 sample, the uncompressed size, so the rate does not change
    // with the compression reached.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * samples().size() * 4));
}
BENCHMARK(BM_ParquetWriteF32Snappy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParquetReadF32Record(benchmark::State& state) {
    // Fetched ahead of the loop because the first call writes the file, which must not count as
    // reading time.
    const auto& p = read_source();
    Quarnel::ReadParquetOptions o;
    o.register_vectors = false;
    for (auto _ : state) {
        // The record is local to the iteration, so each pass includes allocating and releasing its
        // memory.
        Quarnel::ParquetDataFile rec = Quarnel::read_parquet_file(p, o);
        benchmark::DoNotOptimize(rec.variables.front().value.raw_data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * samples().size() * 4));
}
BENCHMARK(BM_ParquetReadF32Record)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParquetReadF32Table(benchmark::State& state) {
    const auto& p = read_source();
    for (auto _ : state) {
        Quarnel::parquet::Table t = Quarnel::parquet::read_parquet_table(p);
        // The type asked for has to match the Float32 column that write_signal stores.
        benchmark::DoNotOptimize(t.columns.front().get<float>().data());
    }
    // This rate is based on the decoded samples, while the plain read below counts the bytes of
    // the file. The two byte counts differ with compression, so compare the times rather than the
    // rates.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * samples().size() * 4));
}
BENCHMARK(BM_ParquetReadF32Table)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the file's bytes read into a fresh buffer.
void BM_ParquetPlainReadBytes(benchmark::State& state) {
    const auto& p = read_source();
    const auto size = std::filesystem::file_size(p);
    for (auto _ : state) {
        std::FILE* f = std::fopen(p.c_str(), "rb");
        // The vector sets its bytes to zero before the read overwrites them, and that cost is part
        // of this floor.
        std::vector<char> buf(size);
        std::size_t got = std::fread(buf.data(), 1, size, f);
        std::fclose(f);
        benchmark::DoNotOptimize(buf.data());
        // A short read would make the floor look faster than it is, so it turns the result into an
        // error.
        if (got != size) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_ParquetPlainReadBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
