// libFuzzer target: the CSV inspection and table parser must turn any bytes
// into a table or a Quarnel error, never a crash, a hang or an allocation out
// of proportion to the input. The streaming scan (the file read in small
// pieces, facts instead of values) must come to the same names, types, facts
// and errors as the table.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarnel/csv/csv_core.h"
#include "quarnel/errors.h"
#include "quarnel/printing.h"
#include "quarnel/values.h"

namespace {

using namespace Quarnel::csv;

bool valid_utf8(const std::string& s) {
    return Quarnel::csv::valid_utf8(s) == s;
}

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    std::size_t read(char* to, std::size_t size) override {
        const std::size_t n = std::min(size, bytes_.size() - at_);
        std::memcpy(to, bytes_.data() + at_, n);
        at_ += n;
        return n;
    }
    void rewind() override { at_ = 0; }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

void expect_same_stats(const Quarnel::ArrayStats& a, const Quarnel::ArrayStats& b) {
    if (a.found != b.found || a.min != b.min || a.max != b.max || a.nan_count != b.nan_count) __builtin_trap();
}

// The scan's facts of a column against the facts of its values.
void expect_facts(const ParsedColumn& c, const ColumnFacts& f) {
    if (f.name != c.name || f.kind != c.kind || std::strcmp(f.type_name(), c.type_name()) != 0 || f.rows != c.size())
        __builtin_trap();
    std::vector<double> reals;
    if (c.kind == Kind::Int64) {
        if (!c.ints.empty() && (f.int_min != *std::min_element(c.ints.begin(), c.ints.end()) ||
                                f.int_max != *std::max_element(c.ints.begin(), c.ints.end())))
            __builtin_trap();
        for (std::int64_t v : c.ints) reals.push_back(static_cast<double>(v));
    } else if (c.kind == Kind::Float64) {
        reals = c.reals;
    } else if (c.kind == Kind::Bool && c.bool_missing) {
        for (std::uint8_t b : c.bools) reals.push_back(b == 2 ? std::numeric_limits<double>::quiet_NaN() : b);
    } else {
        return;
    }
    Quarnel::DataArray a = Quarnel::DataArray::copy_of(std::span<const double>(reals.data(), reals.size()));
    expect_same_stats(f.reals.result(true), Quarnel::array_stats(a, true));
    expect_same_stats(f.reals.result(false), Quarnel::array_stats(a, false));
    Quarnel::NumberRange range;
    for (double v : reals) range.add(v);
    if (range.count != f.range.count || range.nan != f.range.nan ||
        (range.count && (std::signbit(range.lo) != std::signbit(f.range.lo) || range.lo != f.range.lo ||
                         std::signbit(range.hi) != std::signbit(f.range.hi) || range.hi != f.range.hi)))
        __builtin_trap();
    if (!reals.empty() && !(reals[0] == f.first || (reals[0] != reals[0] && f.first != f.first))) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the reading options; the rest is the file.
    const unsigned char mode = data[0];
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    static const char* delimiters[] = {"auto", "auto", "auto", ",", ";", "\t", "|", "\\s+", "::"};
    static const char* encodings[] = {"utf-8", "utf-8", "latin-1", "utf-16"};
    std::string_view delimiter = delimiters[mode % 9];
    std::optional<bool> header;
    if ((mode / 9) % 3 == 1) header = true;
    if ((mode / 9) % 3 == 2) header = false;
    const char* encoding = encodings[(mode / 27) % 4];

    std::optional<std::string> table_error;
    ParsedTable t;
    Inspection in;
    try {
        DecodedText text = decode_text(bytes, encoding);
        in = inspect_text(text.text(), delimiter, header, "fuzz");
        for (const auto& c : in.comments)
            if (!valid_utf8(c)) __builtin_trap();
        t = parse_table(text.text(), in, {.threads = (mode & 0x80) ? 2u : 1u});
        for (const auto& c : t.columns) {
            if (c.size() != t.n_rows) __builtin_trap();
            if (!valid_utf8(c.name)) __builtin_trap();
            for (const auto& s : c.texts)
                if (!valid_utf8(s)) __builtin_trap();
        }
    } catch (const Quarnel::InvalidValue& e) {
        table_error = e.what();
    }

    // The same file in pieces of 1, 3 or 64 bytes (the piece sizes a real
    // file never meets, so that every boundary falls inside some row).
    static const std::size_t pieces[] = {1, 3, 64};
    MemorySource source(bytes);
    const ScanSettings settings{.encoding = encoding,
                                .delimiter = std::string(delimiter),
                                .has_header = header,
                                .path_text = "fuzz",
                                .piece = pieces[(mode / 9) % 3]};
    try {
        TableFacts f = scan_table(source, settings);
        if (table_error) __builtin_trap();
        if (f.inspection.comments != in.comments || f.inspection.delimiter != in.delimiter ||
            f.inspection.has_header != in.has_header || f.inspection.header != in.header)
            __builtin_trap();
        if (f.n_rows != t.n_rows || f.columns.size() != t.columns.size()) __builtin_trap();
        for (std::size_t i = 0; i < f.columns.size(); ++i) expect_facts(t.columns[i], f.columns[i]);
    } catch (const Quarnel::InvalidValue& e) {
        if (!table_error || *table_error != e.what()) __builtin_trap();
    }
    return 0;
}
