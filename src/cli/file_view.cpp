#include "cli/file_view.h"

#include "cli/csv_view.h"
#include "cli/options.h"
#include "cli/hdf5_view.h"
#include "cli/mat_view.h"
#include "cli/value_json.h"
#include "quarnel/errors.h"
#include "quarnel/formats.h"
#include "quarnel/parquet/parquet_io.h"
#include "quarnel/json.h"
#include "quarnel/printing.h"
#include "quarnel/raw/raw_files.h"
#include "quarnel/signal/signal_file.h"
#include "quarnel/records.h"
#include "quarnel/text.h"

#include <ostream>
#include <string>
#include <variant>

namespace ondrel::cli {

namespace fs = std::filesystem;

namespace {

Hdf5ViewOptions hdf5_options(const ReadingOptions& o) {
    return {.columns = o.columns, .quantities = o.quantities, .names = o.names};
}

Quarnel::ReadCsvOptions csv_options(const ReadingOptions& o) {
    return {.has_header = o.has_header,
            .delimiter = o.delimiter,
            .columns = o.columns,
            .encoding = o.encoding,
            .register_vectors = false};
}

bool is_signal_format(const std::string& format) {
    return format == "raw" || format == "wav";
}

// --fs and --dtype describe raw sample files only; a raw file needs --fs.
void check_signal_options(const std::string& format, const ReadingOptions& o) {
    if (format == "wav" && (o.fs || o.dtype))
        throw UsageError{"--fs and --dtype are for raw sample files; a WAV file says both"};
    if (format == "raw" && !o.fs)
        throw UsageError{"a raw sample file needs --fs HZ (and --dtype int16|float32, default int16)"};
    if (!is_signal_format(format) && (o.fs || o.dtype))
        throw UsageError{"--fs and --dtype are for raw sample files (.sig, .raw), not " + format + " files"};
}

// The registry's view of a signal: the samples under "signal", then fs, dt and T.
Quarnel::ParquetDataFile signal_table(const Quarnel::RawSignalFile& s) {
    Quarnel::ParquetDataFile rec;
    rec.path = s.path;
    const auto scalar = [](double v) {
        Quarnel::DataArray a(Quarnel::DType(Quarnel::ElementType::Float64), Quarnel::Shape{});
        a.data<double>()[0] = v;
        return a;
    };
    rec.variables.set("signal", s.signal);
    rec.variables.set("fs", scalar(s.fs));
    rec.variables.set("dt", scalar(s.dt()));
    rec.variables.set("T", scalar(s.T()));
    rec.variable_names = {"signal", "fs", "dt", "T"};
    rec.meta = s.meta;
    rec.meta.set("dtype", Quarnel::DataValue(s.dtype_name));
    return rec;
}

template <class... F>
struct Visitor : F... {
    using F::operator()...;
};
template <class... F>
Visitor(F...) -> Visitor<F...>;

}  // namespace

std::string format_of_extension(const fs::path& path) {
    return Quarnel::reader_format_of_extension(path);
}

std::string format_of_word(std::string_view word) {
    return Quarnel::reader_format_of_word(word);
}

std::string file_format(const fs::path& path, const std::optional<std::string>& from) {
    return Quarnel::reader_format(path, from);
}

Quarnel::OpenedFile open_file(const fs::path& path, const ReadingOptions& options) {
    check_signal_options(file_format(path, options.from), options);
    return Quarnel::open_data_file(path, options);
}

void print_list(const fs::path& path, std::ostream& out, const ReadingOptions& options) {
    const std::string format = file_format(path, options.from);
    check_signal_options(format, options);
    if (format == "csv") return csv_list(path, csv_options(options), out);
    if (format == "hdf5") return hdf5_list(path, hdf5_options(options), out);
    if (format == "mat") return mat_list(path, out);
    if (format == "parquet") {
        for (const auto& name : Quarnel::list_parquet_variables(path)) out << name << '\n';
        return;
    }
    const Quarnel::OpenedFile file = open_file(path, options);
    for (const auto& name : signal_table(std::get<Quarnel::RawSignalFile>(file.record)).variable_names)
        out << name << '\n';
}

void print_summary(const fs::path& path, std::ostream& out, const ReadingOptions& options) {
    open_file(path, options).print_summary(out);
}

void print_summary_json(const fs::path& path, std::ostream& out, const ReadingOptions& options) {
    const Quarnel::OpenedFile file = open_file(path, options);
    const std::string& format = file.format;
    std::visit(Visitor{
                   [&](const Quarnel::ParquetDataFile& r) {
                       write_table_facts(out, r.path, format, r.variables, r.variable_names);
                   },
                   [&](const Quarnel::CsvDataFile& r) {
                       write_table_facts(out, r.path, format, r.variables, r.variable_names);
                   },
                   [&](const Quarnel::Hdf5Contents& r) { hdf5_facts(r, out); },
                   [&](const Quarnel::MatFile& r) { mat_facts(r, out); },
                   [&](const Quarnel::RawSignalFile& s) {
                       const Quarnel::ParquetDataFile r = signal_table(s);
                       write_table_facts(out, r.path, format, r.variables, r.variable_names);
                   },
               },
               file.record);
}

void print_json_dump(const fs::path& path, std::ostream& out, const ReadingOptions& options) {
    const Quarnel::OpenedFile file = open_file(path, options);
    std::visit(Visitor{
                   [&](const Quarnel::ParquetDataFile& r) {
                       Quarnel::dump_record_json(r, out);
                       out << '\n';
                   },
                   [&](const Quarnel::CsvDataFile& r) { csv_dump(r, out); },
                   [&](const Quarnel::Hdf5Contents& r) { hdf5_dump(r, out); },
                   [&](const Quarnel::MatFile& r) { mat_dump(r, out); },
                   [&](const Quarnel::RawSignalFile& s) {
                       Quarnel::dump_record_json(signal_table(s), out);
                       out << '\n';
                   },
               },
               file.record);
}

}  // namespace ondrel::cli
