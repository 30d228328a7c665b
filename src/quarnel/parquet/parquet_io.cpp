#include "quarnel/parquet/parquet_io.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string_view>

#include "quarnel/errors.h"
#include "quarnel/files.h"
#include "quarnel/json.h"
#include "quarnel/printing.h"
#include "quarnel/registry.h"
#include "quarnel/text.h"

namespace Quarnel {

namespace {

using parquet::Column;
using parquet::ColumnType;
using parquet::Table;

// ---------------------------------------------------------------- index rules

// "__index_level_<digits>__", matched by hand: names come from the file, and
// a backtracking matcher recurses once per character of the name.
bool is_default_index_name(std::string_view name) {
    constexpr std::string_view head = "__index_level_", tail = "__";
    if (name.size() <= head.size() + tail.size() || !name.starts_with(head) || !name.ends_with(tail)) return false;
    const std::string_view digits = name.substr(head.size(), name.size() - head.size() - tail.size());
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The columns a table keeps under the index rules: (column, name) in their
// new order.
std::vector<std::pair<std::size_t, std::string>> index_order(const Table& t) {
    std::vector<std::pair<std::size_t, std::string>> keep;
    auto unchanged = [&] {
        keep.clear();
        for (std::size_t i = 0; i < t.columns.size(); ++i) keep.emplace_back(i, t.columns[i].name);
        return keep;
    };
    const std::string* meta = t.metadata("pandas");
    if (!meta) return unchanged();
    Json doc;
    try {
        doc = parse_json(*meta);
    } catch (const std::exception&) {
        return unchanged();  // unreadable metadata is ignored
    }
    const Json* index_columns = doc.get("index_columns");
    if (!index_columns || index_columns->kind != Json::Array) return unchanged();
    const Json* columns = doc.get("columns");

    struct Level {
        std::size_t column;
        std::optional<std::string> name;
    };
    std::vector<Level> levels;
    for (const Json& entry : index_columns->items) {
        if (entry.kind != Json::String) continue;  // range indexes hold no column
        std::size_t at = t.columns.size();
        for (std::size_t i = 0; i < t.columns.size(); ++i)
            if (t.columns[i].name == entry.str) {
                at = i;
                break;
            }
        if (at == t.columns.size()) continue;
        std::optional<std::string> name;
        if (columns && columns->kind == Json::Array) {
            for (const Json& c : columns->items) {
                const Json* field = c.get("field_name");
                if (field && field->kind == Json::String && field->str == entry.str) {
                    const Json* n = c.get("name");
                    if (n && n->kind == Json::String) name = to_valid_utf8(n->str);
                    break;
                }
            }
        } else {
            name = entry.str;
        }
        if (name && is_default_index_name(*name)) name.reset();
        levels.push_back({at, name});
    }
    if (levels.empty()) return unchanged();

    std::vector<bool> is_index(t.columns.size(), false);
    for (const Level& l : levels) is_index[l.column] = true;
    auto data_has = [&](const std::string& name) {
        for (std::size_t i = 0; i < t.columns.size(); ++i)
            if (!is_index[i] && t.columns[i].name == name) return true;
        return false;
    };
    for (const Level& l : levels) {
        const Column& c = t.columns[l.column];
        if (l.name) {
            if (!data_has(*l.name)) keep.emplace_back(l.column, *l.name);
        } else if (c.type == ColumnType::TimestampNs && !data_has("timestamp")) {
            keep.emplace_back(l.column, "timestamp");
        }
    }
    for (std::size_t i = 0; i < t.columns.size(); ++i)
        if (!is_index[i]) keep.emplace_back(i, t.columns[i].name);
    return keep;
}

// Applies the index rules; `per_column` (one entry per column, if given)
// follows the columns.
template <class Extra = int>
void apply_index_rules(Table& t, std::vector<Extra>* per_column = nullptr) {
    const auto keep = index_order(t);
    std::vector<Column> columns;
    std::vector<Extra> extra;
    columns.reserve(keep.size());
    for (const auto& [i, name] : keep) {
        columns.push_back(std::move(t.columns[i]));
        columns.back().name = name;
        if (per_column) extra.push_back((*per_column)[i]);
    }
    t.columns = std::move(columns);
    if (per_column) *per_column = std::move(extra);
}

// ---------------------------------------------------------------- helpers

// The vectors of a record take more than the table's columns: one generic
// value per text, a float64 copy of integers with missing entries and of
// 32-bit reals. The table and the vectors together must fit the read budget.
void check_record_budget(const Table& t) {
    uint64_t in_use = 0, more = 0;
    for (const Column& c : t.columns) {
        const uint64_t rows = c.size();
        switch (c.type) {
            case ColumnType::String:
            case ColumnType::Binary:
                in_use += rows * sizeof(std::string);
                more += rows * sizeof(DataValue);
                break;
            case ColumnType::Float32:
                in_use += rows * 4;
                more += rows * 8;
                break;
            case ColumnType::Float64:
            case ColumnType::TimestampNs:
                in_use += rows * 8;
                break;
            default:
                in_use += rows * 8;
                if (c.has_nulls()) more += rows * 8;
        }
        in_use += c.valid.size();
    }
    parquet::check_read_budget(in_use + more, parquet::read_budget());
}

std::filesystem::path checked_file(const std::filesystem::path& path) {
    Path p = _as_path(path);
    if (std::filesystem::is_directory(p))
        throw PathIsFolder("Expected a Parquet file, got a directory: " + format_path(p));
    return p;
}

}  // namespace

// ---------------------------------------------------------------- public

Table _read_dataframe(const std::filesystem::path& path) {
    Path p = checked_file(path);
    parquet::ReadOptions opt;
    opt.widen_float32 = true;  // vectors of reals are float64: convert while decoding
    Table t = parquet::read_parquet_table(p, opt);
    apply_index_rules(t);
    return t;
}

parquet::FileSchema _read_dataframe_schema(const std::filesystem::path& path) {
    Path p = checked_file(path);
    parquet::ReadOptions opt;
    opt.widen_float32 = true;
    parquet::FileSchema s = parquet::read_parquet_schema(p, opt);
    apply_index_rules(s.table, &s.null_counts);
    return s;
}

namespace {

// The readable columns in table order with the skipped ones at their places in the file.
std::vector<std::string> every_column_name(const Table& t) {
    std::vector<std::string> names;
    names.reserve(t.columns.size() + t.skipped.size());
    std::size_t k = 0;
    while (k < t.skipped.size() && t.skipped[k].after.empty()) names.push_back(t.skipped[k++].name);
    for (const Column& c : t.columns) {
        names.push_back(c.name);
        while (k < t.skipped.size() && t.skipped[k].after == c.name) names.push_back(t.skipped[k++].name);
    }
    for (; k < t.skipped.size(); ++k) names.push_back(t.skipped[k].name);
    return names;
}

}  // namespace

std::vector<std::string> list_parquet_variables(const std::filesystem::path& path) {
    Path p = checked_file(path);
    // A file of nested columns only cannot be read, but its columns can be named.
    const std::vector<std::string> in_file = parquet::read_parquet_column_names(p);
    try {
        return every_column_name(_read_dataframe(p));
    } catch (const InvalidValue&) {
        if (in_file.empty()) throw;
        return in_file;
    }
}

ParquetDataFile read_parquet_file(const std::filesystem::path& path, const ReadParquetOptions& options) {
    Path p = checked_file(path);
    Table t = _read_dataframe(p);
    if (options.columns) {
        std::vector<std::string> missing;
        for (const std::string& name : *options.columns) {
            if (t.find(name)) continue;
            for (const auto& s : t.skipped)
                if (s.name == name)
                    throw InvalidValue("Unsupported Parquet feature: column " + quote(name) + " cannot be read: " +
                                       s.reason + " (" + format_path(p) + ")");
            missing.push_back(name);
        }
        if (!missing.empty())
            throw NameMissing("Requested columns not in file: " + format_list(missing) +
                              ". Available: " + format_list(every_column_name(t)));
        std::vector<Column> chosen;
        for (const std::string& name : *options.columns) {
            auto earlier = std::find_if(chosen.begin(), chosen.end(), [&](const Column& c) { return c.name == name; });
            if (earlier != chosen.end()) continue;  // a name requested twice is read once
            for (Column& c : t.columns)
                if (c.name == name) {
                    chosen.push_back(std::move(c));
                    break;
                }
        }
        t.columns = std::move(chosen);
    }
    check_record_budget(t);
    ParquetDataFile rec;
    rec.path = p;
    const std::size_t n_rows = t.num_rows();
    DataValue::Struct dtypes;
    for (Column& c : t.columns) {
        dtypes.set(c.name, DataValue(_column_dtype_name(c)));
        std::string name = c.name;
        rec.variables.set(name, _series_to_vector(std::move(c)));
        if (std::find(rec.variable_names.begin(), rec.variable_names.end(), name) == rec.variable_names.end())
            rec.variable_names.push_back(name);
    }
    rec.meta.set("n_rows", DataValue(static_cast<int64_t>(n_rows)));
    rec.meta.set("n_columns", DataValue(static_cast<int64_t>(rec.variable_names.size())));
    rec.meta.set("dtypes", DataValue(std::move(dtypes)));
    if (!options.columns && !t.skipped.empty()) {
        DataValue::Struct skipped;
        for (const auto& s : t.skipped) skipped.set(s.name, DataValue(s.reason));
        rec.meta.set("skipped_columns", DataValue(std::move(skipped)));
    }
    if (options.register_vectors) register_data_vectors(registry_key(p, options.store_key), rec.variables);
    return rec;
}

namespace {

parquet::WriteOptions write_options(const ParquetTableWriteOptions& options) {
    parquet::WriteOptions w;
    w.engine = options.engine;
    w.compression = options.compression.value_or("");
    w.progress = options.progress;
    w.overwrite = options.overwrite;
    w.into = options.into;
    return w;
}

// Rows [first, first + n) of the RangeIndex column.
Column index_column(std::size_t first, std::size_t n) {
    std::vector<int64_t> idx(n);
    for (std::size_t i = 0; i < n; ++i) idx[i] = static_cast<int64_t>(first + i);
    return Column::of("__index_level_0__", ColumnType::Int64, std::move(idx));
}

// The "pandas" metadata of columns whose last one is the RangeIndex column.
std::string index_metadata(const std::vector<Column>& columns) {
    std::ostringstream js;
    js << "{\"index_columns\": [\"__index_level_0__\"], \"column_indexes\": [], \"columns\": [";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Column& c = columns[i];
        bool is_index = i + 1 == columns.size();
        if (i) js << ", ";
        js << "{\"name\": ";
        if (is_index)
            js << "null";
        else
            json_string(js, c.name);
        js << ", \"field_name\": ";
        json_string(js, c.name);
        std::string dt = parquet::column_type_name(c.type);
        std::string pt = c.type == ColumnType::String        ? "unicode"
                         : c.type == ColumnType::Binary      ? "bytes"
                         : c.type == ColumnType::TimestampNs ? "datetime"
                                                             : dt;
        js << ", \"pandas_type\": \"" << pt << "\", \"numpy_type\": \"" << dt << "\", \"metadata\": null}";
    }
    js << "], \"creator\": {\"library\": \"quarnel\", \"version\": \"0.1.0\"}}";
    return js.str();
}

}  // namespace

void _write_parquet_table(const std::filesystem::path& output, const parquet::Table& table,
                          const ParquetTableWriteOptions& options) {
    parquet::check_engine(options.engine);
    const parquet::WriteOptions w = write_options(options);
    if (!options.index) {
        parquet::write_parquet_table(output, table, w);
        return;
    }
    // The index is a RangeIndex stored as the column "__index_level_0__".
    parquet::Table t;
    t.columns.reserve(table.columns.size() + 1);
    for (const Column& c : table.columns) {
        Column view = c;
        if (!c.borrowed && !c.is_constant() && !c.is_produced()) {
            // Borrow instead of copying large fixed-width columns.
            std::visit(
                [&](const auto& v) {
                    using V = std::decay_t<decltype(v)>;
                    if constexpr (!std::is_same_v<V, std::vector<std::string>>) {
                        view.values = V{};
                        view.borrowed = v.data();
                        view.borrowed_length = v.size();
                    }
                },
                c.values);
            if (!view.borrowed && c.size() == 0) view.values = c.values;
        }
        t.columns.push_back(std::move(view));
    }
    std::size_t n = table.num_rows();
    t.columns.push_back(index_column(0, n));
    t.key_value_metadata = table.key_value_metadata;
    t.key_value_metadata.emplace_back("pandas", index_metadata(t.columns));
    parquet::write_parquet_table(output, t, w);
}

ParquetTableStream::ParquetTableStream(const std::filesystem::path& output, const parquet::Table& schema,
                                       const std::vector<bool>& optional, const ParquetTableWriteOptions& options)
    : index_(options.index) {
    parquet::check_engine(options.engine);
    parquet::Table s;
    s.key_value_metadata = schema.key_value_metadata;
    for (const Column& c : schema.columns) {
        Column e;
        e.name = c.name;
        e.type = c.type;
        s.columns.push_back(std::move(e));
    }
    std::vector<bool> flags = optional;
    if (index_) {
        s.columns.push_back(index_column(0, 0));
        flags.push_back(false);
        s.key_value_metadata.emplace_back("pandas", index_metadata(s.columns));
    }
    writer_ = std::make_unique<parquet::TableStreamWriter>(output, s, flags, write_options(options));
}

ParquetTableStream::~ParquetTableStream() = default;

void ParquetTableStream::write_rows(parquet::Table& rows) {
    const std::size_t n = rows.num_rows();
    if (index_) {
        rows.columns.push_back(index_column(rows_, n));
        try {
            writer_->write_rows(rows);
        } catch (...) {
            rows.columns.pop_back();
            throw;
        }
        rows.columns.pop_back();
    } else {
        writer_->write_rows(rows);
    }
    rows_ += n;
}

void ParquetTableStream::finish() {
    writer_->finish();
}

}  // namespace Quarnel
