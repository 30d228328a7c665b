/*
 * Joins the columns of several tables into stacked columns, by two routes that share the type rule
 * of _stacked_type. One route holds everything in memory: the source columns are put on each
 * table, the tables are stacked and the result is moved into a record. The other first plans each
 * column from names and types, makes an empty column for it and appends rows part by part. While
 * appending, a second StackedColumn collects what the rows really held, and a caller whose plan
 * disagrees with it has to begin again. In both routes ColumnCells gives access to the source
 * cells, so borrowed inputs end up as owned values.
 */
#include "quarnel/convert/stacking.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>

#include "quarnel/convert/cells.h"
#include "quarnel/errors.h"
#include "quarnel/printing.h"
#include "quarnel/text.h"

namespace fs = std::filesystem;

namespace Quarnel {

namespace {

// Classes that decide how unequal types mix. Width plays no part here: Int8 and Int64 are both
// Signed.
enum class Family { Bool, Signed, Unsigned, Real, Time, Text };

Family family_of(ColumnType t) {
    switch (t) {
        case ColumnType::Bool:
            return Family::Bool;
        case ColumnType::Int8:
        case ColumnType::Int16:
        case ColumnType::Int32:
        case ColumnType::Int64:
            return Family::Signed;
        case ColumnType::UInt8:
        case ColumnType::UInt16:
        case ColumnType::UInt32:
        case ColumnType::UInt64:
            return Family::Unsigned;
        case ColumnType::Float32:
        case ColumnType::Float64:
            return Family::Real;
        case ColumnType::TimestampNs:
            return Family::Time;
        case ColumnType::String:
        case ColumnType::Binary:
            return Family::Text;
    }
    return Family::Text;
}

}  // namespace

// `types` must hold at least one entry, since front() is read unchecked. Equal types leave before
// any widening: Int16 with Int16 stays Int16, while Int16 with Int32 goes on and becomes Int64.
ColumnType _stacked_type(const std::vector<ColumnType>& types) {
    const ColumnType first = types.front();
    if (std::all_of(types.begin(), types.end(), [&](ColumnType t) { return t == first; })) return first;
    bool any_bool = false, any_signed = false, any_unsigned = false, any_real = false, any_other = false;
    bool all_text = true;
    for (ColumnType t : types) {
        switch (family_of(t)) {
            case Family::Bool:
                any_bool = true;
                break;
            case Family::Signed:
                any_signed = true;
                break;
            case Family::Unsigned:
                any_unsigned = true;
                break;
            case Family::Real:
                any_real = true;
                break;
            default:
                // Time and Text both land here, so a timestamp stacked with an Int64 gives a text
                // column, not a number column.
                any_other = true;
        }
        all_text = all_text && family_of(t) == Family::Text;
    }
    if (all_text) return ColumnType::String;
    if (any_other) return ColumnType::String;
    // Only integer families get past this test. UInt8 with UInt16 gives UInt64 and Int8 with
    // UInt32 gives Int64, but a Bool beside an Int32 goes to Float64.
    if (!any_bool && !any_real) {
        if (!any_signed) return ColumnType::UInt64;
        // A 64-bit unsigned part may not fit a signed column.
        const bool wide_unsigned =
            std::any_of(types.begin(), types.end(), [](ColumnType t) { return t == ColumnType::UInt64; });
        // Int8 with UInt64 does not return here and ends as Float64, because 2^63 and above has no
        // Int64 value.
        if (!wide_unsigned) return ColumnType::Int64;
    }
    (void)any_unsigned;
    return ColumnType::Float64;
}

namespace {

// The C++ element type of a fixed-width column type.
template <class F>
void with_fixed_type(ColumnType t, F&& f) {
    // The callback receives a zero value only as a type tag and recovers the type with decltype.
    // Bool shares uint8_t with UInt8, which gives it one byte per value in contiguous storage that
    // memcpy can fill; TimestampNs shares int64_t with Int64.
    switch (t) {
        case ColumnType::Bool:
        case ColumnType::UInt8:
            f(std::uint8_t{});
            return;
        case ColumnType::Int8:
            f(std::int8_t{});
            return;
        case ColumnType::Int16:
            f(std::int16_t{});
            return;
        case ColumnType::Int32:
            f(std::int32_t{});
            return;
        case ColumnType::Int64:
        case ColumnType::TimestampNs:
            f(std::int64_t{});
            return;
        case ColumnType::UInt16:
            f(std::uint16_t{});
            return;
        case ColumnType::UInt32:
            f(std::uint32_t{});
            return;
        case ColumnType::UInt64:
            f(std::uint64_t{});
            return;
        case ColumnType::Float32:
            f(float{});
            return;
        case ColumnType::Float64:
            f(double{});
            return;
        case ColumnType::String:
        case ColumnType::Binary:
            break;
    }
    // String and Binary have no fixed-width element, so callers branch on text before they come
    // here.
    throw WrongKind("Not a fixed-width column type");
}

// T must be the storage type, such as uint8_t for a Bool column. std::get throws
// std::bad_variant_access when `values` holds another alternative.
template <class T>
std::vector<T>& owned(Column& c) {
    return std::get<std::vector<T>>(c.values);
}

}  // namespace

void _add_source_columns(Table& table, const fs::path& source, bool as_constants) {
    const bool taken = table.find("source_name") != nullptr || table.find("source_path") != nullptr;
    const std::string name_column = taken ? "_merge_source_name" : "source_name";
    const std::string path_column = taken ? "_merge_source_path" : "source_path";
    // The row count has to be read before the loop below moves the columns out of the table.
    const std::size_t n = table.num_rows();
    std::vector<Column> columns;
    columns.reserve(table.columns.size() + 2);
    auto text_column = [&](const std::string& name, std::string value) {
        if (as_constants) return Column::constant(name, ColumnType::String, std::move(value), n);
        return Column::of(name, ColumnType::String, std::vector<std::string>(n, value));
    };
    columns.push_back(text_column(name_column, path_utf8(source.filename())));
    columns.push_back(text_column(path_column, format_path(source)));
    for (Column& c : table.columns) columns.push_back(std::move(c));
    table.columns = std::move(columns);
}

// Works in two passes. The first gathers names, part types and the total row count; the second
// allocates each result column at full length and fills it table by table. With tables of 2 and 3
// rows the total is 5, and the second table's cells start at row 2.
Table _stack_tables(const std::vector<Table>& tables) {
    // Column union in order of first appearance.
    std::vector<std::string> names;
    std::unordered_map<std::string, std::size_t> index;
    std::vector<std::vector<ColumnType>> types;
    std::size_t total = 0;
    for (const Table& t : tables) {
        total += t.num_rows();
        for (const Column& c : t.columns) {
            // emplace leaves a known name untouched and returns its entry. For a new name,
            // names.size() is the position that the push_back below gives it.
            auto [it, fresh] = index.emplace(c.name, names.size());
            if (fresh) {
                names.push_back(c.name);
                types.emplace_back();
            }
            // Only tables that have the column contribute a type. An Int32 column absent from
            // another table therefore stays Int32, with that table's rows marked missing.
            types[it->second].push_back(c.type);
        }
    }

    Table out;
    out.columns.reserve(names.size());
    for (std::size_t k = 0; k < names.size(); ++k) {
        const std::string& name = names[k];
        const ColumnType type = _stacked_type(types[k]);
        Column result;
        result.name = name;
        result.type = type;
        // Every row starts as present. The mask is attached to the result only if a gap turns up,
        // so a column without gaps carries none.
        std::vector<std::uint8_t> valid(total, 1);
        bool any_missing = false;
        const bool text = type == ColumnType::String || type == ColumnType::Binary;
        if (text) {
            result.values = std::vector<std::string>(total);
        } else {
            with_fixed_type(type, [&](auto tag) {
                using T = decltype(tag);
                // Rows of a table that lacks the column keep this zero, even in Float64 columns;
                // the mask alone tells them from a real 0.
                result.values = std::vector<T>(total, T{});
            });
        }
        std::size_t row = 0;
        for (const Table& t : tables) {
            const std::size_t n = t.num_rows();
            const Column* c = t.find(name);
            if (!c) {
                std::fill(valid.begin() + static_cast<std::ptrdiff_t>(row),
                          valid.begin() + static_cast<std::ptrdiff_t>(row + n), std::uint8_t{0});
                // An empty table that lacks the column adds no rows and so must not cause a mask.
                any_missing = any_missing || n > 0;
                // The `continue` skips the advance at the end of the loop, so the offset has to
                // move here as well.
                row += n;
                continue;
            }
            const ColumnCells cells(*c);
            // The loops and the block copy below run over n cells; a shorter column would be read
            // past its end.
            if (cells.size() != n)
                throw InvalidValue("Column " + quote(name) + " has " + std::to_string(cells.size()) +
                                   " rows where its table has " + std::to_string(n));
            for (std::size_t i = 0; i < n; ++i)
                if (!cells.valid(i)) {
                    valid[row + i] = 0;
                    any_missing = true;
                }
            // Text is kept out of the block copy even when the types match, because std::string
            // objects cannot be copied with memcpy.
            if (c->type == type && !text) {
                // Same type: copy the values as they are.
                with_fixed_type(type, [&](auto tag) {
                    using T = decltype(tag);
                    // `row` counts elements while the size is in bytes. The copy includes whatever
                    // lies under missing cells, which the mask already covers. An empty column may
                    // have a null pointer, which memcpy does not allow even for zero bytes.
                    if (n > 0) std::memcpy(owned<T>(result).data() + row, cells.fixed(), n * sizeof(T));
                });
            } else if (text) {
                auto& dst = owned<std::string>(result);
                // Missing cells stay as empty strings; the mask separates them from texts that are
                // really empty.
                for (std::size_t i = 0; i < n; ++i)
                    if (cells.valid(i)) dst[row + i] = cells.text(i);
            } else if (type == ColumnType::Float64) {
                auto& dst = owned<double>(result);
                for (std::size_t i = 0; i < n; ++i)
                    dst[row + i] = cells.valid(i) ? cells.real(i) : std::numeric_limits<double>::quiet_NaN();
            } else if (type == ColumnType::Int64) {
                auto& dst = owned<std::int64_t>(result);
                for (std::size_t i = 0; i < n; ++i) dst[row + i] = cells.integer(i);
            } else if (type == ColumnType::UInt64) {
                auto& dst = owned<std::uint64_t>(result);
                for (std::size_t i = 0; i < n; ++i) dst[row + i] = cells.unsigned_integer(i);
            } else {
                // The types left over, such as Int16 or Float32, come from _stacked_type only when
                // all parts are equal, and those took the block copy above. Getting here means the
                // type rule and these branches no longer agree.
                throw WrongKind("Cannot stack column " + quote(name));
            }
            row += n;
        }
        if (any_missing) result.valid = std::move(valid);
        out.columns.push_back(std::move(result));
    }
    return out;
}

ParquetDataFile _stacked_record(Table&& stacked, const fs::path& output, const StackedFacts& facts) {
    ParquetDataFile rec;
    rec.path = output;
    const std::size_t n_rows = stacked.num_rows();
    for (Column& c : stacked.columns) {
        // The name is copied first because the column is moved away in the next statement, while
        // the name is needed for both the map and the ordered list.
        std::string name = c.name;
        rec.variables.set(name, _series_to_vector(std::move(c)));
        rec.variable_names.push_back(std::move(name));
    }
    rec.meta.set("n_rows", DataValue(static_cast<std::int64_t>(n_rows)));
    rec.meta.set("n_columns", DataValue(static_cast<std::int64_t>(rec.variable_names.size())));
    rec.meta.set("n_files", DataValue(static_cast<std::int64_t>(facts.n_files)));
    rec.meta.set("source_format", DataValue(facts.source_format));
    rec.meta.set("source_directory",
                 facts.source_directory ? DataValue(format_path(*facts.source_directory)) : DataValue());
    return rec;
}

// Integers and booleans are written without a mask, so a gap can only be shown as NaN: Int16 stays
// Int16 without gaps and becomes Float64 with one. Binary is never returned, which is why
// _written_column tests for String alone.
ColumnType StackedColumn::written_type() const {
    switch (stacked) {
        case ColumnType::Bool:
        case ColumnType::Int8:
        case ColumnType::Int16:
        case ColumnType::Int32:
        case ColumnType::Int64:
        case ColumnType::UInt8:
        case ColumnType::UInt16:
        case ColumnType::UInt32:
        case ColumnType::UInt64:
            return missing ? ColumnType::Float64 : stacked;
        case ColumnType::Float32:
        case ColumnType::Float64:
            return ColumnType::Float64;
        case ColumnType::TimestampNs:
            return ColumnType::TimestampNs;
        case ColumnType::String:
        case ColumnType::Binary:
            return ColumnType::String;
    }
    return ColumnType::String;
}

// Numeric columns need no mask, as they either have no gaps or hold NaN there. For timestamps a
// present not-a-time value also calls for one, because it is written as missing.
bool StackedColumn::written_optional() const {
    switch (written_type()) {
        case ColumnType::TimestampNs:
            return missing || not_a_time;
        case ColumnType::String:
            return missing;
        default:
            return false;
    }
}

std::vector<StackedColumn> _stacked_columns(const std::vector<const Table*>& tables) {
    std::vector<StackedColumn> out;
    std::unordered_map<std::string, std::size_t> index;
    std::vector<std::vector<ColumnType>> types;
    for (const Table* t : tables) {
        for (const Column& c : t->columns) {
            auto [it, fresh] = index.emplace(c.name, out.size());
            if (fresh) {
                // The type given here only holds the place until all tables have been seen; the
                // loop at the end replaces it with the combined type.
                out.push_back({c.name, c.type, false, false});
                types.emplace_back();
            }
            types[it->second].push_back(c.type);
        }
    }
    for (std::size_t k = 0; k < out.size(); ++k) out[k].stacked = _stacked_type(types[k]);
    return out;
}

Column _written_column(const StackedColumn& plan) {
    Column c;
    c.name = plan.name;
    c.type = plan.written_type();
    if (c.type == ColumnType::String) {
        c.values = std::vector<std::string>{};
    } else {
        // The empty vector must already have the right element type, since _append_written_rows
        // fetches it through `owned` and never changes the alternative.
        with_fixed_type(c.type, [&](auto tag) { c.values = std::vector<decltype(tag)>{}; });
    }
    return c;
}

// Rows go to the current end of `out`, so parts must be passed in row order. With 4 rows present,
// first = 10 and count = 3, part rows 10 to 12 become rows 4 to 6. Flags in `seen` are only ever
// switched on, so one object can gather findings over many calls.
void _append_written_rows(const StackedColumn& plan, const Column* part, std::size_t first, std::size_t count,
                          Column& out, StackedColumn& seen) {
    const ColumnType type = plan.written_type();
    const bool optional = plan.written_optional();
    const std::size_t at = out.size();
    const std::size_t end = at + count;
    // The mask must reach `end` before any row is handled, because mark_missing clears entries by
    // index.
    if (optional) {
        out.valid.resize(at, 1);
        out.valid.resize(end, 1);
    }
    auto mark_missing = [&](std::size_t k) {
        seen.missing = true;
        // Without a planned mask there is no entry to clear; the flag in `seen` is then the only
        // trace of the gap.
        if (optional) out.valid[at + k] = 0;
    };
    if (!part) {
        // The table lacks the column: its rows are missing.
        std::visit([&](auto& v) { v.resize(end); }, out.values);
        // resize fills with zeros, which would read as real values: 0.0 here, and the epoch in a
        // timestamp column below. In integer and boolean columns the zeros remain, and
        // `seen.missing` tells the caller that the plan does not hold.
        if (type == ColumnType::Float64)
            std::fill(owned<double>(out).begin() + static_cast<std::ptrdiff_t>(at), owned<double>(out).end(),
                      std::numeric_limits<double>::quiet_NaN());
        if (type == ColumnType::TimestampNs)
            std::fill(owned<std::int64_t>(out).begin() + static_cast<std::ptrdiff_t>(at),
                      owned<std::int64_t>(out).end(), std::numeric_limits<std::int64_t>::min());
        for (std::size_t k = 0; k < count; ++k) mark_missing(k);
        return;
    }
    const ColumnCells cells(*part);
    if (first + count > cells.size())
        throw InvalidValue("Column " + quote(plan.name) + " has " + std::to_string(cells.size()) +
                           " rows where " + std::to_string(first + count) + " are read");
    switch (type) {
        case ColumnType::String: {
            auto& dst = owned<std::string>(out);
            dst.resize(end);
            // _stacked_type yields Binary only when every part is Binary; mixed with another type
            // the column is stacked as String.
            const bool raw_bytes = plan.stacked == ColumnType::Binary;
            for (std::size_t k = 0; k < count; ++k) {
                if (!cells.valid(first + k)) {
                    mark_missing(k);
                    continue;
                }
                dst[at + k] = cells.text(first + k);
                // Bytes that are no text cannot become a text column.
                if (raw_bytes && !is_valid_utf8(dst[at + k]))
                    throw WrongKind("Cannot store the mixed values of '" + plan.name + "' in a Parquet column");
            }
            return;
        }
        case ColumnType::Float64: {
            auto& dst = owned<double>(out);
            dst.resize(end);
            // Serves reals, mixed numbers and integers planned with gaps. For reals the written
            // form is the same whether or not the plan expected missing rows.
            for (std::size_t k = 0; k < count; ++k) {
                if (cells.valid(first + k)) {
                    dst[at + k] = cells.real(first + k);
                } else {
                    dst[at + k] = std::numeric_limits<double>::quiet_NaN();
                    mark_missing(k);
                }
            }
            return;
        }
        case ColumnType::TimestampNs: {
            auto& dst = owned<std::int64_t>(out);
            dst.resize(end);
            // The direct cast relies on timestamps being stacked as such only when every part is a
            // timestamp, stored as int64.
            const auto* v = static_cast<const std::int64_t*>(cells.fixed());
            for (std::size_t k = 0; k < count; ++k) {
                // The smallest int64 is the not-a-time marker. A missing cell is overwritten with
                // it whatever it held, while a present cell that already holds it is reported
                // separately in `not_a_time`; both are cleared in a planned mask.
                std::int64_t x = v[first + k];
                if (!cells.valid(first + k)) {
                    x = std::numeric_limits<std::int64_t>::min();
                    mark_missing(k);
                } else if (x == std::numeric_limits<std::int64_t>::min()) {
                    seen.not_a_time = true;
                    if (optional) out.valid[at + k] = 0;
                }
                dst[at + k] = x;
            }
            return;
        }
        default:
            break;
    }
    // Integers and booleans without missing values (else they are reals).
    for (std::size_t k = 0; k < count; ++k)
        if (!cells.valid(first + k)) seen.missing = true;
    // Nothing has been added to `out` at this point. As the flag persists, later parts of this
    // column are skipped too while the same `seen` is passed.
    if (seen.missing) return;  // the plan was wrong: the caller starts again
    // Narrower parts, such as Int32 or UInt8, are converted cell by cell; parts that are Int64
    // already take the block copy in the last branch.
    if (type == ColumnType::Int64 && part->type != ColumnType::Int64) {
        auto& dst = owned<std::int64_t>(out);
        dst.resize(end);
        for (std::size_t k = 0; k < count; ++k) dst[at + k] = cells.integer(first + k);
    } else if (type == ColumnType::UInt64 && part->type != ColumnType::UInt64) {
        auto& dst = owned<std::uint64_t>(out);
        dst.resize(end);
        for (std::size_t k = 0; k < count; ++k) dst[at + k] = cells.unsigned_integer(first + k);
    } else {
        // Bool and the narrow integers are planned only from equal parts, so another type here
        // means the plan was made from different tables.
        if (part->type != type) throw WrongKind("Cannot stack column " + quote(plan.name));
        with_fixed_type(type, [&](auto tag) {
            using T = decltype(tag);
            auto& dst = owned<T>(out);
            dst.resize(end);
            // The cast comes before adding `first`, so that the offset counts elements and not
            // bytes.
            if (count > 0)
                std::memcpy(dst.data() + at, static_cast<const T*>(cells.fixed()) + first, count * sizeof(T));
        });
    }
}

}  // namespace Quarnel
