#include "cli/file_view.h"

#include "cli/csv_view.h"
#include "cli/hdf5_view.h"
#include "cli/mat_view.h"
#include "cli/value_json.h"
#include "quarnel/errors.h"
#include "quarnel/parquet/parquet_io.h"
#include "quarnel/printing.h"
#include "quarnel/records.h"
#include "quarnel/text.h"

#include <ostream>
#include <string>

namespace ondrel::cli {

namespace fs = std::filesystem;

namespace {

Hdf5ViewOptions hdf5_options(const ReadingOptions& o) {
    return {.columns = o.columns, .quantities = o.quantities, .names = o.names};
}

// The Parquet record of a file, or "not supported yet" for formats without a reader here.
Quarnel::ParquetDataFile read_record(const fs::path& path, const std::string& format, const ReadingOptions& o) {
    if (format == "parquet") {
        return Quarnel::read_parquet_file(path, {.columns = o.columns, .register_vectors = false});
    }
    throw Quarnel::InvalidValue("Reading " + format + " files is not supported yet: " + Quarnel::format_path(path));
}

}  // namespace

Quarnel::ReadCsvOptions ReadingOptions::csv() const {
    return {.has_header = has_header,
            .delimiter = delimiter,
            .columns = columns,
            .encoding = encoding,
            .register_vectors = false};
}

std::string format_of_extension(const fs::path& path) {
    const std::string s = Quarnel::lower(Quarnel::path_utf8(path.extension()));
    if (s == ".parquet" || s == ".pq") return "parquet";
    if (s == ".h5" || s == ".hdf5") return "hdf5";
    if (s == ".mat") return "mat";
    if (s == ".sig" || s == ".raw") return "raw";
    if (s == ".csv" || s == ".tsv" || s == ".txt" || s == ".psv" || s == ".dat") return "csv";
    return "";
}

std::string format_of_word(std::string_view word) {
    const std::string f = Quarnel::lower(Quarnel::trim(word));
    if (f == "parquet" || f == "pq") return "parquet";
    if (f == "hdf5" || f == "h5") return "hdf5";
    if (f == "mat" || f == "matlab") return "mat";
    if (f == "raw" || f == "sig") return "raw";
    if (f == "csv" || f == "tsv" || f == "txt" || f == "psv") return "csv";
    return "";
}

std::string file_format(const fs::path& path, const std::optional<std::string>& from) {
    if (from) return format_of_word(*from);
    const std::string known = format_of_extension(path);
    return known.empty() ? "csv" : known;
}

void print_list(const fs::path& path, std::ostream& out, const ReadingOptions& options) {
    const std::string format = file_format(path, options.from);
    if (format == "csv") return csv_view("list", path, options.csv(), out);
    if (format == "hdf5") return hdf5_list(path, hdf5_options(options), out);
    if (format == "mat") return mat_list(path, out);
    if (format == "parquet") {
        for (const auto& name : Quarnel::list_parquet_variables(path)) out << name << '\n';
        return;
    }
    for (const auto& name : read_record(path, format, options).variable_names) out << name << '\n';
}

void print_summary(const fs::path& path, std::ostream& out, const ReadingOptions& options) {
    const std::string format = file_format(path, options.from);
    if (format == "csv") return csv_view("summary", path, options.csv(), out);
    if (format == "hdf5") return hdf5_summary(path, hdf5_options(options), out);
    if (format == "mat") return mat_summary(path, out);
    Quarnel::print_file_summary(read_record(path, format, options), {}, out);
}

void print_summary_json(const fs::path& path, std::ostream& out, const ReadingOptions& options) {
    const std::string format = file_format(path, options.from);
    if (format == "csv") {
        const Quarnel::CsvDataFile r = Quarnel::read_csv_file(path, options.csv());
        return write_table_facts(out, r.path, format, r.variables, r.variable_names);
    }
    if (format == "hdf5") return hdf5_facts(path, hdf5_options(options), out);
    if (format == "mat") return mat_facts(path, out);
    const Quarnel::ParquetDataFile r = read_record(path, format, options);
    write_table_facts(out, r.path, format, r.variables, r.variable_names);
}

void print_json_dump(const fs::path& path, std::ostream& out, const ReadingOptions& options) {
    const std::string format = file_format(path, options.from);
    if (format == "csv") return csv_view("dump", path, options.csv(), out);
    if (format == "hdf5") return hdf5_dump(path, hdf5_options(options), out);
    if (format == "mat") return mat_dump(path, out);
    Quarnel::dump_record_json(read_record(path, format, options), out);
    out << '\n';
}

}  // namespace ondrel::cli
