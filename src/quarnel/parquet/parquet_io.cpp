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
    // The strict size test demands at least one digit and keeps the subtraction below from
    // wrapping when head and tail overlap. "__index_level_0__" has 17 characters against 14 + 2,
    // so one digit remains; all_of alone would accept an empty digit string.
    if (name.size() <= head.size() + tail.size() || !name.starts_with(head) || !name.ends_with(tail)) return false;
    const std::string_view digits = name.substr(head.size(), name.size() - head.size() - tail.size());
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Where each column of the table read goes: the file's columns (by their
// place in t) in the order of the record, with the names they take there.
struct Placed {
    std::size_t column;
    std::string name;
};

std::vector<Placed> index_plan(const Table& t) {
    std::vector<Placed> identity;
    for (std::size_t i = 0; i < t.columns.size(); ++i) identity.push_back({i, t.columns[i].name});
    const std::string* meta = t.metadata("pandas");
    if (!meta) return identity;
    Json doc;
    try {
        doc = parse_json(*meta);
    } catch (const std::exception&) {
        return identity;  // unreadable metadata is ignored
    }
    const Json* index_columns = doc.get("index_columns");
    if (!index_columns || index_columns->kind != Json::Array) return identity;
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
    if (levels.empty()) return identity;

    std::vector<bool> is_index(t.columns.size(), false);
    for (const Level& l : levels) is_index[l.column] = true;
    auto data_has = [&](const std::string& name) {
        for (std::size_t i = 0; i < t.columns.size(); ++i)
            if (!is_index[i] && t.columns[i].name == name) return true;
        return false;
    };
    std::vector<Placed> out;
    for (const Level& l : levels) {
        const Column& c = t.columns[l.column];
        if (l.name) {
            if (!data_has(*l.name)) out.push_back({l.column, *l.name});
        } else if (c.type == ColumnType::TimestampNs && !c.is_list() && !data_has("timestamp")) {
            out.push_back({l.column, "timestamp"});
        }
    }
    for (std::size_t i = 0; i < t.columns.size(); ++i)
        if (!is_index[i]) out.push_back({i, t.columns[i].name});
    return out;
}

void apply_index_rules(Table& t) {
    const std::vector<Placed> plan = index_plan(t);
    std::vector<Column> placed;
    placed.reserve(plan.size());
    for (const Placed& p : plan) {
        placed.push_back(std::move(t.columns[p.column]));
        placed.back().name = p.name;
    }
    t.columns = std::move(placed);
}

// ---------------------------------------------------------------- helpers

// The vectors of a record take more than the table's columns: one generic
// value per text, a float64 copy of integers with missing entries and of
// 32-bit reals. The table and the vectors together must fit the read budget.
void check_record_budget(const Table& t) {
    uint64_t in_use = 0, more = 0;
    for (const Column& c : t.columns) {
        const uint64_t rows = c.size();
        if (c.is_list()) {
            // The elements as they are, and again in one array per row (a generic value and its header each).
            const uint64_t elements = c.list_offsets.back(), item = std::max<uint64_t>(column_item_size(c.type), 8);
            in_use +=
                rows * 9 +
                elements *
                    (item + (c.type == ColumnType::String || c.type == ColumnType::Binary ? sizeof(std::string) : 0)) +
                c.valid.size();
            more += rows * (sizeof(DataValue) + 128) +
                    elements *
                        (c.type == ColumnType::String || c.type == ColumnType::Binary ? 2 * sizeof(DataValue) : item);
            continue;
        }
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
    // Only directories are refused here. A path that does not exist passes through and is left to
    // the reader.
    Path p = _as_path(path);
    if (std::filesystem::is_directory(p))
        throw PathIsFolder("Expected a Parquet file, got a directory: " + format_path(p));
    return p;
}

}  // namespace

// ---------------------------------------------------------------- public

Table _read_dataframe(const std::filesystem::path& path, bool lists, bool widen_float32) {
    Path p = checked_file(path);
    parquet::ReadOptions opt;
    opt.widen_float32 = widen_float32;  // vectors of reals are float64: convert while decoding
    opt.lists = lists;
    Table t = parquet::read_parquet_table(p, opt);
    apply_index_rules(t);
    return t;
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

namespace {

// The columns of t (read, with or without rows) that make the record, as
// places in t in the order their values are set: every column without
// `columns` (a name read twice keeps its first place and its last column),
// else the first column of each requested name, a name requested twice
// once. A requested name that is not a column fails; one that the read left
// out fails with its reason.
std::vector<std::size_t> record_columns(const Table& t, const std::optional<std::vector<std::string>>& columns,
                                        const Path& p) {
    std::vector<std::size_t> out;
    if (!columns) {
        for (std::size_t i = 0; i < t.columns.size(); ++i) out.push_back(i);
        return out;
    }
    std::vector<std::string> missing;
    for (const std::string& name : *columns) {
        if (t.find(name)) continue;
        for (const auto& s : t.skipped)
            if (s.name == name)
                throw InvalidValue("Unsupported Parquet feature: column " + quote(name) +
                                   " cannot be read: " + s.reason + " (" + format_path(p) + ")");
        missing.push_back(name);
    }
    if (!missing.empty())
        throw NameMissing("Requested columns not in file: " + format_list(missing) +
                          ". Available: " + format_list(every_column_name(t)));
    std::vector<std::string> seen;
    for (const std::string& name : *columns) {
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;  // a name requested twice is read once
        seen.push_back(name);
        for (std::size_t i = 0; i < t.columns.size(); ++i)
            if (t.columns[i].name == name) {
                out.push_back(i);
                break;
            }
    }
    return out;
}

// The table of a file without its values: the columns of the read in the
// record's order and names (index rules applied), each with the place of its
// column in the scanner's layout.
struct Layout {
    Table table;
    std::vector<std::size_t> source;
};

Layout scanned_layout(const parquet::ColumnScanner& scan) {
    Layout out;
    const Table& t = scan.layout();
    for (const Placed& p : index_plan(t)) {
        out.table.columns.push_back(t.columns[p.column]);
        out.table.columns.back().name = p.name;
        out.source.push_back(p.column);
    }
    out.table.skipped = t.skipped;
    out.table.key_value_metadata = t.key_value_metadata;
    return out;
}

parquet::ReadOptions record_read_options() {
    parquet::ReadOptions opt;
    opt.widen_float32 = true;  // vectors of reals are float64: convert while decoding
    return opt;
}

// One variable of a streamed record: its name, the column (in the layout)
// that holds its values, and whether that column holds a missing value where
// that changes the vector's type (integers and booleans, also in lists).
struct StreamedVariable {
    std::string name;
    std::size_t column = 0;
    bool nulls = false;
    bool scanned_nulls = false;  // `nulls` is the column's (else each batch says its own)
};

std::vector<StreamedVariable> streamed_variables(parquet::ColumnScanner& scan, const Layout& layout,
                                                 const std::vector<std::size_t>& chosen) {
    std::vector<StreamedVariable> out;
    for (std::size_t i : chosen) {
        const Column& c = layout.table.columns[i];
        auto at = std::find_if(out.begin(), out.end(), [&](const StreamedVariable& v) { return v.name == c.name; });
        if (at == out.end()) at = out.insert(out.end(), StreamedVariable{c.name});
        at->column = i;  // the last column of a name gives its values
    }
    for (StreamedVariable& v : out) {
        const Column& c = layout.table.columns[v.column];
        const bool typed_by_nulls = c.type != ColumnType::Float32 && c.type != ColumnType::Float64 &&
                                    c.type != ColumnType::String && c.type != ColumnType::Binary &&
                                    c.type != ColumnType::TimestampNs;
        if (typed_by_nulls) {
            v.nulls = scan.has_nulls(layout.source[v.column]);
            v.scanned_nulls = true;
        }
    }
    return out;
}

constexpr std::size_t kBatchRows = 65536;

// The vectors of one variable, a batch of rows at a time.
template <class F>
void scan_variable(parquet::ColumnScanner& scan, const Layout& layout, const StreamedVariable& v, F&& each) {
    scan.scan(layout.source[v.column], kBatchRows, [&](const Column& batch) {
        each(_series_to_vector(batch, v.scanned_nulls ? v.nulls : batch.has_nulls()));
    });
}

// Decodes every page of the variables' columns (their batches dropped as
// they come): a damaged page is refused before anything is printed.
void check_every_page(parquet::ColumnScanner& scan, const Layout& layout, const std::vector<StreamedVariable>& vars) {
    for (const StreamedVariable& v : vars) scan.scan(layout.source[v.column], kBatchRows, [](const Column&) {});
}

}  // namespace

DataframeLayout _read_dataframe_layout(const std::filesystem::path& path, bool lists) {
    Path p = checked_file(path);
    parquet::ReadOptions opt = record_read_options();
    opt.lists = lists;
    parquet::ColumnScanner scan(p, opt);
    Layout layout = scanned_layout(scan);
    DataframeLayout out;
    out.rows = scan.num_rows();
    for (std::size_t i : layout.source) out.has_nulls.push_back(scan.has_nulls(i));
    out.table = std::move(layout.table);
    return out;
}

std::vector<std::string> list_parquet_variables(const std::filesystem::path& path) {
    Path p = checked_file(path);
    // A file of nested columns only cannot be read, but its columns can be named.
    const std::vector<std::string> in_file = parquet::read_parquet_column_names(p);
    try {
        parquet::ColumnScanner scan(p, record_read_options());
        return every_column_name(scanned_layout(scan).table);
    } catch (const InvalidValue&) {
        if (in_file.empty()) throw;
        return in_file;
    }
}

namespace {

// A float32 column as a float32 vector, missing values as NaN.
DataArray float32_vector(const Column& c) {
    const std::vector<float>& v = c.get<float>();
    DataArray out = DataArray::uninitialized(DType(ElementType::Float32), Shape{v.size()});
    float* to = out.data<float>();
    for (std::size_t i = 0; i < v.size(); ++i) to[i] = c.is_null(i) ? std::numeric_limits<float>::quiet_NaN() : v[i];
    return out;
}

}  // namespace

ParquetDataFile read_parquet_file(const std::filesystem::path& path, const ReadParquetOptions& options) {
    Path p = checked_file(path);
    Table t = _read_dataframe(p, true, !options.keep_float32);
    {
        const std::vector<std::size_t> chosen = record_columns(t, options.columns, p);
        std::vector<Column> kept;
        kept.reserve(chosen.size());
        for (std::size_t i : chosen) kept.push_back(std::move(t.columns[i]));
        t.columns = std::move(kept);
    }
    check_record_budget(t);
    ParquetDataFile rec;
    rec.path = p;
    const std::size_t n_rows = t.num_rows();
    DataValue::Struct dtypes;
    for (Column& c : t.columns) {
        dtypes.set(c.name, DataValue(_column_dtype_name(c)));
        std::string name = c.name;
        rec.variables.set(name, options.keep_float32 && c.type == ColumnType::Float32 && !c.is_list()
                                    ? float32_vector(c)
                                    : _series_to_vector(std::move(c)));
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

void dump_parquet_json(const std::filesystem::path& path, const std::optional<std::vector<std::string>>& columns,
                       std::ostream& os) {
    Path p = checked_file(path);
    parquet::ColumnScanner scan(p, record_read_options());
    const Layout layout = scanned_layout(scan);
    const std::vector<StreamedVariable> vars =
        streamed_variables(scan, layout, record_columns(layout.table, columns, p));
    const std::size_t rows = vars.empty() ? 0 : scan.num_rows();
    check_every_page(scan, layout, vars);  // the values are read twice, and no dump stops halfway
    os << "{\"path\": ";
    json_string(os, format_path(p));
    os << ", \"variables\": [";
    DataValue::Struct dtypes;
    for (std::size_t k = 0; k < vars.size(); ++k) {
        const StreamedVariable& v = vars[k];
        const Column& c = layout.table.columns[v.column];
        dtypes.set(v.name, DataValue(_column_dtype_name(c, v.nulls)));
        if (k) os << ", ";
        os << "{\"name\": ";
        json_string(os, v.name);
        os << ", \"dtype\": ";
        json_string(os, _series_to_vector(c, v.nulls).dtype().name());  // c holds no rows
        os << ", \"shape\": [" << rows << "], \"values\": [";
        bool first = true;
        scan_variable(scan, layout, v, [&](const DataArray& part) { json_array_items(os, part, first); });
        os << "]}";
    }
    DataValue::Struct meta;
    meta.set("n_rows", DataValue(static_cast<int64_t>(rows)));
    meta.set("n_columns", DataValue(static_cast<int64_t>(vars.size())));
    meta.set("dtypes", DataValue(std::move(dtypes)));
    if (!columns && !layout.table.skipped.empty()) {
        DataValue::Struct skipped;
        for (const auto& s : layout.table.skipped) skipped.set(s.name, DataValue(s.reason));
        meta.set("skipped_columns", DataValue(std::move(skipped)));
    }
    os << "], \"meta\": ";
    json_value(os, DataValue(std::move(meta)));
    os << '}';
}

void print_parquet_summary(const std::filesystem::path& path, const std::optional<std::vector<std::string>>& columns,
                           const FileSummaryOptions& options, std::ostream& out) {
    Path p = checked_file(path);
    parquet::ColumnScanner scan(p, record_read_options());
    const Layout layout = scanned_layout(scan);
    const std::vector<StreamedVariable> vars =
        streamed_variables(scan, layout, record_columns(layout.table, columns, p));
    const std::size_t rows = vars.empty() ? 0 : scan.num_rows();
    const std::size_t shown = options.max_names ? std::min(*options.max_names, vars.size()) : vars.size();
    check_every_page(scan, layout, vars);  // a summary of a damaged file is refused as its record is
    std::vector<SummaryLine> lines;
    for (std::size_t k = 0; k < shown; ++k) {
        const StreamedVariable& v = vars[k];
        SummaryLine line;
        line.name = v.name;
        line.shape = Shape{rows};
        line.dtype = _series_to_vector(layout.table.columns[v.column], v.nulls).dtype();
        if (options.include_stats && line.dtype.is_numeric()) {
            StatsAccumulator acc;
            scan_variable(scan, layout, v, [&](const DataArray& part) { acc.add(part); });
            const ArrayStats st = acc.result();
            if (st.found && st.any_finite)
                line.stats = ", min=" + st.min + ", max=" + st.max + ", nan=" + std::to_string(st.nan_count);
        }
        lines.push_back(std::move(line));
    }
    DataValue skipped;
    if (!columns && !layout.table.skipped.empty()) {
        DataValue::Struct s;
        for (const auto& sk : layout.table.skipped) s.set(sk.name, DataValue(sk.reason));
        skipped = DataValue(std::move(s));
    }
    _print_table_summary(p, rows, vars.size(), lines, skipped.is_absent() ? nullptr : &skipped, out);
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
    t.columns.push_back(index_column(0, table.num_rows()));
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
