// CSV reading figures for bench/csv_ratios.py. The file comes from the
// environment (ONDREL_CSV_BENCH_FILE, a comma-separated table of reals under a
// one-line header); without it the benchmarks skip.
//   BM_CsvFromCharsFloor   std::from_chars over every number of the file's bytes
//                          in memory (the floor: no tokenizing rules, no types)
//   BM_CsvParseTable/T     the inspection and table parser on the same bytes,
//                          with T worker threads
//   BM_CsvReadRecord       read_csv_file: map, inspect, parse, vectors
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quarnel/csv/csv_core.h"
#include "quarnel/csv/csv_read.h"

namespace {

const char* bench_file() {
    return std::getenv("ONDREL_CSV_BENCH_FILE");
}

const std::string& file_bytes() {
    static const std::string bytes = [] {
        std::ifstream in(bench_file(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }();
    return bytes;
}

void BM_CsvFromCharsFloor(benchmark::State& state) {
    if (!bench_file()) {
        state.SkipWithError("ONDREL_CSV_BENCH_FILE not set");
        return;
    }
    const std::string& s = file_bytes();
    std::vector<double> values;
    for (auto _ : state) {
        values.clear();
        values.reserve(s.size() / 8);
        const char* p = s.data();
        const char* e = p + s.size();
        while (p < e && *p != '\n') ++p;  // the header
        while (p < e) {
            ++p;  // a separator or line feed
            double d;
            auto r = std::from_chars(p, e, d);
            if (r.ec == std::errc()) {
                values.push_back(d);
                p = r.ptr;
            }
        }
        benchmark::DoNotOptimize(values.data());
    }
    state.counters["numbers"] = static_cast<double>(values.size());
}
BENCHMARK(BM_CsvFromCharsFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CsvParseTable(benchmark::State& state) {
    if (!bench_file()) {
        state.SkipWithError("ONDREL_CSV_BENCH_FILE not set");
        return;
    }
    const std::string& s = file_bytes();
    for (auto _ : state) {
        auto in = Quarnel::csv::inspect_text(s, "auto", std::nullopt, "bench");
        auto t = Quarnel::csv::parse_table(s, in, {.threads = static_cast<unsigned>(state.range(0))});
        benchmark::DoNotOptimize(t.n_rows);
    }
}
BENCHMARK(BM_CsvParseTable)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CsvReadRecord(benchmark::State& state) {
    if (!bench_file()) {
        state.SkipWithError("ONDREL_CSV_BENCH_FILE not set");
        return;
    }
    for (auto _ : state) {
        auto r = Quarnel::read_csv_file(bench_file(), {.register_vectors = false});
        benchmark::DoNotOptimize(r.n_samples());
    }
}
BENCHMARK(BM_CsvReadRecord)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
