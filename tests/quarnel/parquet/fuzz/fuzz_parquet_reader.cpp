// libFuzzer target: what `ondrel-cli summary` and `ondrel-cli dump` run on a
// Parquet file (the record read, the printed summary, the JSON dump), plus a
// round trip of the codec's table through the writer. Any input must end in a
// result or a Quarnel error, never a crash, a hang or an allocation beyond the
// read budget (the run's -malloc_limit_mb and -rss_limit_mb catch those). A
// successful read must hold as many rows as the footer declares, and the dump
// must be valid JSON in valid UTF-8.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "cli/file_view.h"
#include "quarnel/errors.h"
#include "quarnel/json.h"
#include "quarnel/parquet/bytes.h"
#include "quarnel/parquet/codec.h"
#include "quarnel/parquet/metadata.h"
#include "quarnel/text.h"

namespace {

// Removed when the run ends (kept alive past static destruction for that).
const std::string& scratch_path() {
    static const std::string* const path = [] {
        auto* p = new std::string("/tmp/ondrel-fuzz-" + std::to_string(::getpid()) + ".parquet");
        std::atexit([] { std::remove(scratch_path().c_str()); });
        return p;
    }();
    return *path;
}

// The footer's num_rows, when the footer parses.
std::optional<int64_t> footer_rows(const uint8_t* data, size_t size) {
    if (size < 12) return std::nullopt;
    const uint32_t n = Quarnel::parquet::load_u32(data + size - 8);
    if (n > size - 12) return std::nullopt;
    try {
        return Quarnel::parquet::parse_file_metadata(data + size - 8 - n, n).num_rows;
    } catch (const Quarnel::Error&) {
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Files whose values need more than this are refused cleanly; the reader
    // must not allocate far beyond it.
    Quarnel::parquet::set_read_budget(std::uint64_t(64) << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::ofstream f(scratch_path(), std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::optional<int64_t> rows = footer_rows(data, size);
    std::string dump;
    try {
        std::ostringstream summary;
        ondrel::cli::print_summary(scratch_path(), summary);
        std::ostringstream out;
        ondrel::cli::print_json_dump(scratch_path(), out);
        dump = out.str();
    } catch (const Quarnel::Error&) {}
    // The dump streams, so a small file of many missing values prints a long
    // text; its structure is checked while a parsed copy stays within the
    // run's allocation limit.
    constexpr std::size_t kParsedDumpLimit = std::size_t(1) << 20;
    if (!dump.empty()) {
        if (!Quarnel::is_valid_utf8(dump)) __builtin_trap();
    }
    if (!dump.empty() && dump.size() <= kParsedDumpLimit) {
        Quarnel::Json doc;
        try {
            doc = Quarnel::parse_json(dump);
        } catch (const Quarnel::Error&) {
            __builtin_trap();  // the dump is not JSON
        }
        const Quarnel::Json* vars = doc.get("variables");
        if (!vars || vars->kind != Quarnel::Json::Array) __builtin_trap();
        for (const Quarnel::Json& v : vars->items) {
            const Quarnel::Json* values = v.get("values");
            if (!values || !rows || static_cast<int64_t>(values->items.size()) != *rows) __builtin_trap();
        }
    }
    // What the codec reads, its writer must write and read back alike.
    try {
        Quarnel::parquet::Table t = Quarnel::parquet::read_parquet_buffer(data, size);
        if (!t.columns.empty()) {
            std::vector<uint8_t> again = Quarnel::parquet::write_parquet_buffer(t);
            Quarnel::parquet::Table u = Quarnel::parquet::read_parquet_buffer(again.data(), again.size());
            if (u.num_rows() != t.num_rows() || u.columns.size() != t.columns.size()) __builtin_trap();
        }
    } catch (const Quarnel::Error&) {}
    return 0;
}
