/*
 * Turns CSV files into tables, records, name lists and printed summaries. There are two ways in:
 * OpenedCsv maps, decodes and inspects the whole text, after which _read_csv_dataframe parses it;
 * scan_csv_file reads in pieces and yields names or column facts without building a table. Both
 * check the path first and the encoding second, and both resolve a column request through
 * selected_columns. read_csv_file turns the parsed table into a record and may register its
 * vectors, and load_csv_files repeats that for each path found. Summaries come either from scanned
 * facts or from a record in memory, and share one printer.
 */
#include "quarnel/csv/csv_read.h"

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <utility>

#include "quarnel/csv/csv_core.h"
#include "quarnel/mapped_file.h"
#include "quarnel/errors.h"
#include "quarnel/files.h"
#include "quarnel/printing.h"
#include "quarnel/registry.h"

namespace Quarnel {

namespace {

// _as_path throws PathMissing for a path that does not exist, so the directory test runs on an
// existing path.
Path checked_csv_path(const std::filesystem::path& path) {
    Path p = _as_path(path);
    if (std::filesystem::is_directory(p)) throw PathIsFolder("Expected a CSV file, got a directory: " + format_path(p));
    return p;
}

// Moves the strings out of `in`, so callers must be done with the inspection. n_rows, n_columns
// and dtypes stay empty here; _read_csv_dataframe fills them after the parse.
CsvInspection to_public(csv::Inspection&& in) {
    CsvInspection r;
    r.comments = std::move(in.comments);
    r.delimiter = std::move(in.delimiter);
    r.has_header = in.has_header;
    r.header = std::move(in.header);
    r.n_content_lines = in.n_content_lines;
    return r;
}

// The mapped file, its decoded text and the inspection, kept together so the
// parser can run on the same text.
struct OpenedCsv {
    // Members are initialised in declaration order, and the initialiser of `file` reads `path`, so
    // `path` must stay first. `text` may be the mapped bytes themselves, so `file` has to be
    // declared before it and thus be destroyed after it.
    Path path;
    MappedFile file;
    csv::DecodedText text;
    csv::Inspection inspection;

    OpenedCsv(const std::filesystem::path& source, const CsvFormatOptions& options)
        : path(checked_csv_path(source)), file(check_encoding_first(options, path)) {
        // Decoding and inspection run in the body because each needs the step before it: the
        // mapped bytes, then the decoded text.
        text = csv::decode_text(file.bytes(), options.encoding);
        // An absent delimiter and the word "auto" mean the same thing to the inspection.
        std::string delimiter = options.delimiter.value_or("auto");
        inspection = csv::inspect_text(text.text(), delimiter, options.has_header, format_path(path));
    }

private:
    // An unknown encoding is refused before the file is touched.
    static const Path& check_encoding_first(const CsvFormatOptions& options, const Path& p) {
        (void)csv::parse_encoding(options.encoding);
        // Handing the path back lets the check sit inside the initialiser of `file`, ahead of the
        // mapping.
        return p;
    }
};

// A file's bytes for the streaming reader.
class FileSource final : public csv::ByteSource {
public:
    explicit FileSource(const Path& path) : file_(path) {}
    std::size_t read(char* to, std::size_t size) override { return file_.read(to, size); }
    void rewind() override { file_.rewind(); }

private:
    // Owned by the source, so the open file lives exactly as long as the FileSource that
    // scan_csv_file keeps on its stack.
    FileReader file_;
};

// The path checks, the encoding check and the inspection's options, then the
// file read in pieces (names only, or the facts of every column).
csv::TableFacts scan_csv_file(const std::filesystem::path& source, const CsvFormatOptions& options, bool names_only) {
    // Same order of refusals as OpenedCsv: a missing path or a folder is reported before an
    // unknown encoding.
    const Path path = checked_csv_path(source);
    (void)csv::parse_encoding(options.encoding);  // an unknown encoding is refused before the file is touched
    FileSource file(path);
    return csv::scan_table(file, {.encoding = options.encoding,
                                  .delimiter = options.delimiter.value_or("auto"),
                                  .has_header = options.has_header,
                                  .path_text = format_path(path),
                                  .names_only = names_only});
}

// The positions of the requested columns among `names`, in the requested
// order, a name repeated once; NameMissing for names that are not columns.
// Without a request, every column.
std::vector<std::size_t> selected_columns(const std::vector<std::string>& names,
                                          const std::optional<std::vector<std::string>>& columns) {
    std::vector<std::size_t> kept;
    // No request differs from an empty one: nullopt keeps every column, while an empty list passes
    // the checks below and keeps none.
    if (!columns) {
        for (std::size_t i = 0; i < names.size(); ++i) kept.push_back(i);
        return kept;
    }
    // All missing names are gathered before throwing, so one error lists them together.
    std::vector<std::string> missing;
    for (const std::string& name : *columns)
        if (std::find(names.begin(), names.end(), name) == names.end()) missing.push_back(name);
    if (!missing.empty()) {
        throw NameMissing("Requested columns not in file: " + format_list(missing) +
                          ". Available: " + format_list(names));
    }
    // With names {a, b, c} and a request {c, a, c}, `kept` becomes {2, 0}. The positions must be
    // distinct because _read_csv_dataframe moves each chosen column out of the parsed table, and a
    // second visit would find it emptied.
    for (const std::string& name : *columns) {
        // The search cannot fail here, since absent names have already thrown. If a name occurred
        // twice in `names`, the first position would win.
        const auto i = static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
        if (std::find(kept.begin(), kept.end(), i) == kept.end()) kept.push_back(i);
    }
    return kept;
}

// The record's header: the final column names when the file has a header row.
std::optional<std::vector<std::string>> record_header(bool has_header, std::vector<std::string> names) {
    // nullopt tells callers that the names were generated rather than read from a header row.
    if (!has_header) return std::nullopt;
    return names;
}

// Moves the value buffers into the Column instead of copying them, which leaves `c` spent. An
// empty validity mask stands for a column without missing entries, so a mask is passed along only
// when some entry is missing.
Column to_column(csv::ParsedColumn&& c) {
    switch (c.kind) {
        case csv::Kind::Int64:
            return Column::of(std::move(c.name), ColumnType::Int64, std::move(c.ints));
        case csv::Kind::Float64:
            return Column::of(std::move(c.name), ColumnType::Float64, std::move(c.reals));
        case csv::Kind::Bool: {
            std::vector<std::uint8_t> valid;
            // A parsed bool is 0, 1 or 2, where 2 marks a missing entry. The values {1, 2, 0}
            // become the mask {1, 0, 1} and the values {1, 0, 0}, so no 2 reaches the Bool column.
            if (c.bool_missing) {
                valid.resize(c.bools.size());
                for (std::size_t i = 0; i < c.bools.size(); ++i) {
                    valid[i] = c.bools[i] != 2;
                    if (c.bools[i] == 2) c.bools[i] = 0;
                }
            }
            return Column::of(std::move(c.name), ColumnType::Bool, std::move(c.bools), std::move(valid));
        }
        case csv::Kind::Text: {
            std::vector<std::uint8_t> valid;
            // A mask without a single 0 carries no information and is dropped.
            if (std::find(c.text_valid.begin(), c.text_valid.end(), 0) != c.text_valid.end())
                valid = std::move(c.text_valid);
            return Column::of(std::move(c.name), ColumnType::String, std::move(c.texts), std::move(valid));
        }
    }
    // Reached only by a kind outside the four cases, each of which returns.
    throw WrongKind("Unknown CSV column kind");
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives one per code
// point: "é" is C3 A9 and counts once.
std::size_t code_points(std::string_view s) {
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// The first `count` code points of a valid UTF-8 text.
std::string first_code_points(std::string_view s, std::size_t count) {
    // The cut falls on the lead byte after the last wanted code point, so a character is not
    // split. For "aéb" and count 2, the loop passes 61, C3 and A9, stops at "b" with i = 3, and
    // returns "aé". A shorter text comes back whole, and count 0 gives an empty string.
    std::size_t i = 0, seen = 0;
    for (; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (seen == count) break;
            ++seen;
        }
    }
    return std::string(s.substr(0, i));
}

}  // namespace

// This function and the next three forward to the csv layer, where the rules live; change them
// there.
std::string _guess_csv_delimiter(std::string_view sample) {
    return csv::guess_delimiter(sample);
}

bool _csv_token_is_numeric(std::string_view token) {
    return csv::token_is_numeric(token);
}

std::vector<std::string> _split_csv_line(std::string_view line, std::string_view delimiter) {
    return csv::split_line(line, delimiter);
}

bool _csv_row_looks_like_header(const std::vector<std::string>& fields) {
    return csv::row_looks_like_header(fields);
}

// Stops after the inspection, so no table is parsed and the row, column and dtype fields stay
// unset.
CsvInspection _inspect_csv_file(const std::filesystem::path& path, const CsvFormatOptions& options) {
    OpenedCsv opened(path, options);
    return to_public(std::move(opened.inspection));
}

CsvFrame _read_csv_dataframe(const std::filesystem::path& path, const CsvFormatOptions& options,
                             const std::optional<std::vector<std::string>>& columns) {
    OpenedCsv opened(path, options);
    csv::ParseOptions parse;
    // The parser counts from the start of the text, and `skip` turns that into a file offset: with
    // skip 3, passing 4096 releases the file before 4099. A transcoded text has its own offsets,
    // which do not correspond to file bytes, so no callback is set for it.
    if (!opened.text.transcoded) {
        // The text is the mapped file: the rows parsed give their pages
        // back, so the file and its columns are not held together.
        parse.passed = [&opened](std::size_t passed) { opened.file.release_before(passed + opened.text.skip); };
    }
    csv::ParsedTable parsed = csv::parse_table(opened.text.text(), opened.inspection, parse);
    CsvFrame frame;
    // Must follow parse_table, which still reads the inspection that is emptied here.
    frame.inspection = to_public(std::move(opened.inspection));
    // The names are copied because selected_columns needs the full list while the columns
    // themselves are being moved out.
    std::vector<std::string> names;
    names.reserve(parsed.columns.size());
    for (const auto& c : parsed.columns) names.push_back(c.name);
    // Replaces the first-row fields with the final column names. All columns of the file are
    // listed, even when a request keeps fewer; n_columns below counts the kept ones.
    frame.inspection.header = record_header(frame.inspection.has_header, names);

    std::vector<csv::ParsedColumn> kept;
    for (std::size_t i : selected_columns(names, columns)) kept.push_back(std::move(parsed.columns[i]));
    frame.inspection.n_rows = parsed.n_rows;
    frame.inspection.n_columns = kept.size();
    frame.table.columns.reserve(kept.size());
    for (auto& c : kept) {
        // The name and type are read before the next line moves the column away.
        frame.inspection.dtypes.set(c.name, c.type_name());
        frame.table.columns.push_back(to_column(std::move(c)));
    }
    return frame;
}

// Scans for names only, then applies the same selection as _read_csv_dataframe, so a request gives
// the same order and the same NameMissing error.
std::vector<std::string> list_csv_variables(const std::filesystem::path& path, const CsvFormatOptions& options,
                                            const std::optional<std::vector<std::string>>& columns) {
    csv::TableFacts first = scan_csv_file(path, options, true);
    std::vector<std::string> names;
    for (auto& c : first.columns) names.push_back(std::move(c.name));
    std::vector<std::string> kept;
    for (std::size_t i : selected_columns(names, columns)) kept.push_back(names[i]);
    return kept;
}

// Uses the inspection without a parse, so the result lacks the final names that
// _read_csv_dataframe would put in the header.
std::optional<std::vector<std::string>> list_csv_header(const std::filesystem::path& path,
                                                        const CsvFormatOptions& options) {
    return _inspect_csv_file(path, options).header;
}

CsvDataFile read_csv_file(const std::filesystem::path& path, const ReadCsvOptions& options) {
    CsvFormatOptions format{
        .has_header = options.has_header, .delimiter = options.delimiter, .encoding = options.encoding};
    Path p = checked_csv_path(path);
    // Receives the checked path and checks it again on opening; the record and the registry key
    // use `p` as well.
    CsvFrame frame = _read_csv_dataframe(p, format, options.columns);
    CsvDataFile rec;
    rec.path = p;
    for (Column& c : frame.table.columns) {
        // The name is copied first because the next line moves the column, name included.
        // variable_names then keeps the table's column order, which summarize_csv_record follows.
        std::string name = c.name;
        rec.variables.set(name, _series_to_vector(std::move(c)));
        rec.variable_names.push_back(std::move(name));
    }
    CsvInspection& in = frame.inspection;
    if (in.has_header) rec.header = in.header;
    rec.has_header = in.has_header;
    rec.comments = in.comments;
    rec.delimiter = in.delimiter;
    DataValue::Struct dtypes;
    for (const auto& [name, type] : in.dtypes) dtypes.set(name, DataValue(type));
    // _read_csv_dataframe sets both counts, so the 0 is just a fallback for the optional type.
    rec.meta.set("n_rows", DataValue(static_cast<std::int64_t>(in.n_rows.value_or(0))));
    rec.meta.set("n_columns", DataValue(static_cast<std::int64_t>(in.n_columns.value_or(0))));
    rec.meta.set("dtypes", DataValue(std::move(dtypes)));
    rec.meta.set("delimiter", DataValue(in.delimiter));
    rec.meta.set("has_header", DataValue(in.has_header));
    rec.meta.set("n_comments", DataValue(static_cast<std::int64_t>(in.comments.size())));
    // Registration comes last, so a file that fails to read or convert adds nothing to the
    // registry.
    if (options.register_vectors) register_data_vectors(registry_key(p, options.store_key), rec.variables);
    return rec;
}

namespace {
constexpr std::string_view NO_CSV_DATA = "No CSV data in memory. Call read_csv_file(...) first.";
}

DataValue get_csv_variable(std::string_view name) {
    return _lookup_data_vector(name, std::nullopt, NO_CSV_DATA);
}

DataValue get_csv_variable(std::string_view name, const std::string& store_key) {
    return _lookup_data_vector(name, store_key, NO_CSV_DATA);
}

// A null key means "no key given". The test is needed because building a std::string from a null
// pointer is undefined.
DataValue get_csv_variable(std::string_view name, const char* store_key) {
    if (!store_key) return get_csv_variable(name);
    return get_csv_variable(name, std::string(store_key));
}

// Reads from the given record and does not consult the registry.
DataValue get_csv_variable(std::string_view name, const CsvDataFile& source) {
    return DataValue(source.get(name));
}

namespace {

// The summary of a column from its facts, as summarize_csv_record finds it
// from the column read back as an array.
CsvColumnSummary column_summary(const csv::ColumnFacts& f) {
    CsvColumnSummary c;
    c.name = f.name;
    c.size = f.rows;
    switch (f.kind) {
        case csv::Kind::Int64: {
            c.dtype = "int64";
            // The smallest and largest values are enough for integer statistics, since integers
            // have no NaN. A column 5, -2, 9 is represented by {-2, 9}, and array_stats then
            // reports it in the same form as a full array.
            DataArray extremes(DType(ElementType::Int64), Shape{2});
            extremes.data<std::int64_t>()[0] = f.int_min;
            extremes.data<std::int64_t>()[1] = f.int_max;
            c.stats = array_stats(extremes, true);
            break;
        }
        case csv::Kind::Float64:
            c.dtype = "float64";
            c.stats = f.reals.result(true);
            break;
        case csv::Kind::Bool:
            c.dtype = f.bool_missing ? "float64" : "bool";  // missing entries make reals of 0, 1 and NaN
            if (f.bool_missing) c.stats = f.reals.result(true);
            break;
        case csv::Kind::Text:
            c.dtype = "object";
            break;
    }
    // Decided from dtype and not from the kind, because a Bool column with missing entries has
    // become float64 and counts as numeric.
    c.numeric = c.dtype != "bool" && c.dtype != "object";
    if (c.numeric) {
        c.range = f.range;
        c.first = f.first;
    }
    return c;
}

}  // namespace

CsvSummary summarize_csv_file(const std::filesystem::path& path, const ReadCsvOptions& options) {
    const Path p = checked_csv_path(path);
    csv::TableFacts facts = scan_csv_file(
        p, {.has_header = options.has_header, .delimiter = options.delimiter, .encoding = options.encoding}, false);
    CsvSummary s;
    s.path = p;
    // The names are copied, as column_summary still reads them from the facts below.
    std::vector<std::string> names;
    for (const auto& c : facts.columns) names.push_back(c.name);
    for (std::size_t i : selected_columns(names, options.columns)) {
        s.columns.push_back(column_summary(facts.columns[i]));
        // Overrides the column's own count with the table's row count, so all columns report the
        // same size.
        s.columns.back().size = facts.n_rows;
    }
    // With an empty column request there is no variable to measure, so the sample count is 0
    // whatever the file holds.
    s.n_samples = s.columns.empty() ? 0 : facts.n_rows;
    s.delimiter = facts.inspection.delimiter;
    s.has_header = facts.inspection.has_header;
    // Moved only now because selected_columns needed the names above. The header covers all
    // columns, including those not requested.
    s.header = record_header(s.has_header, std::move(names));
    s.comments = std::move(facts.inspection.comments);
    return s;
}

CsvSummary summarize_csv_record(const CsvDataFile& item) {
    CsvSummary s;
    s.path = item.path;
    s.n_samples = item.n_samples();
    s.delimiter = item.delimiter;
    s.has_header = item.has_header;
    if (item.has_header) s.header = item.header;
    s.comments = item.comments;
    for (const std::string& name : item.variable_names) {
        const DataArray& a = item.get(name);
        // `range` and `first` stay unset on this route; summarize_csv_file is the one that fills
        // them.
        CsvColumnSummary c;
        c.name = name;
        c.dtype = a.dtype().name();
        c.size = a.size();
        c.numeric = a.is_numeric();
        if (c.numeric) c.stats = array_stats(a, true);
        s.columns.push_back(std::move(c));
    }
    return s;
}

void print_csv_summary(const CsvDataFile& item, const CsvSummaryOptions& options, std::ostream& out) {
    print_csv_summary(summarize_csv_record(item), options, out);
}

void print_csv_summary(const CsvSummary& item, const CsvSummaryOptions& options, std::ostream& out) {
    out << "File: " << format_path(item.path) << '\n';
    out << "  samples     : " << item.n_samples << '\n';
    out << "  variables   : " << item.columns.size() << '\n';
    out << "  delimiter   : " << quote(item.delimiter) << '\n';
    out << "  has_header  : " << format_bool(item.has_header) << '\n';
    // A header that is flagged but absent or empty is printed like a missing one.
    if (item.has_header && item.header && !item.header->empty()) {
        out << "  header      : " << format_list(*item.header) << '\n';
    } else {
        out << "  header      : (none - using generated column names)\n";
    }
    if (!item.comments.empty()) {
        out << "  comments    : " << item.comments.size() << " leading line(s)\n";
        std::size_t number = 1;
        for (const std::string& text : item.comments) {
            out << "    [" << number++ << "] ";
            if (code_points(text) > options.max_comment_chars) {
                // The three dots count towards the limit: at 160, a comment of 200 code points
                // keeps 157. Limits under 3 keep nothing and print the dots alone; the test also
                // stops the unsigned subtraction from wrapping.
                std::size_t keep = options.max_comment_chars >= 3 ? options.max_comment_chars - 3 : 0;
                out << first_code_points(text, keep) << "...";
            } else {
                out << text;
            }
            out << '\n';
        }
    } else {
        out << "  comments    : (none)\n";
    }
    out << "  names       :\n";
    const std::size_t total = item.columns.size();
    // Without max_names every column is shown; a larger max_names is capped at the total, which
    // keeps the loop in range and the "more" count from wrapping. With 12 columns and a limit of
    // 10, the last line says 2 more.
    const std::size_t shown = options.max_names ? std::min(*options.max_names, total) : total;
    for (std::size_t i = 0; i < shown; ++i) {
        const CsvColumnSummary& c = item.columns[i];
        out << "    - " << c.name << ": shape=" << format_shape(Shape{c.size}) << ", dtype=" << c.dtype;
        if (options.include_stats && c.numeric && c.stats.found)
            out << ", min=" << c.stats.min << ", max=" << c.stats.max << ", nan=" << c.stats.nan_count;
        out << '\n';
    }
    if (shown < total) out << "    ... (" << total - shown << " more)\n";
}

std::vector<CsvDataFile> load_csv_files(const std::filesystem::path& source, const LoadCsvOptions& options) {
    std::vector<Path> paths = _iter_csv_paths(source, options.pattern, options.recursive);
    // A source that does not exist has already thrown in _iter_csv_paths, and a single file is
    // returned without matching, so an empty list means a folder without matches.
    if (paths.empty()) {
        throw PathMissing("No CSV files matching " + quote(options.pattern) + " under " + format_path(source));
    }
    // The first file that fails ends the whole load. The records read so far are dropped, but
    // vectors they registered stay in the registry.
    std::vector<CsvDataFile> out;
    out.reserve(paths.size());
    for (const Path& p : paths) {
        // store_key stays absent, so each file registers under the default that registry_key
        // derives from its path.
        out.push_back(read_csv_file(p, {.has_header = options.has_header,
                                        .delimiter = options.delimiter,
                                        .columns = options.columns,
                                        .encoding = options.encoding,
                                        .register_vectors = options.register_vectors}));
    }
    return out;
}

}  // namespace Quarnel
