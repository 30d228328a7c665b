#include "cli/file_view.h"

#include "cli/hdf5_view.h"
#include "cli/mat_view.h"
#include "quarnel/errors.h"
#include "quarnel/formats.h"
#include "quarnel/parquet/parquet_io.h"
#include "quarnel/printing.h"
#include "quarnel/records.h"
#include "quarnel/text.h"

#include <cctype>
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

std::string file_format(const fs::path& path, const std::optional<std::string>& from) {
    if (from) {
        const std::string f = Quarnel::lower(*from);
        const Quarnel::FileFormat* named = Quarnel::format_named(f);
        return named != nullptr ? std::string(named->key) : f;
    }
    const Quarnel::FileFormat* f = Quarnel::format_of_path(path);
    return f != nullptr && f->readable ? std::string(f->key) : "csv";
}

void print_list(const fs::path& path, std::ostream& out, const ReadingOptions& options) {
    const std::string format = file_format(path, options.from);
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
    if (format == "hdf5") return hdf5_summary(path, hdf5_options(options), out);
    if (format == "mat") return mat_summary(path, out);
    Quarnel::print_file_summary(read_record(path, format, options), {}, out);
}

void print_json_dump(const fs::path& path, std::ostream& out, const ReadingOptions& options) {
    const std::string format = file_format(path, options.from);
    if (format == "hdf5") return hdf5_dump(path, hdf5_options(options), out);
    if (format == "mat") return mat_dump(path, out);
    Quarnel::dump_record_json(read_record(path, format, options), out);
    out << '\n';
}

}  // namespace ondrel::cli
