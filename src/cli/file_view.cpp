/*
 * Prints data files for list, summary and dump, and opens them for commands that work on the
 * record itself. Each printer settles the format word first, then hands the file to the CSV, HDF5
 * or MAT views, the signal reader or the Parquet functions; whatever is left falls through to
 * read_record, which refuses it. Where a table is needed, a raw or WAV signal is recast as one
 * with four variables. ReadingOptionSet fills a ReadingOptions while the command line is parsed,
 * and its apply() must run before those options are used.
 */
#include "cli/file_view.h"

#include "cli/quantities.h"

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
#include "quarnel/raw/sigmf.h"
#include "quarnel/signal/signal_file.h"
#include "quarnel/records.h"
#include "quarnel/text.h"

#include <ostream>
#include <system_error>
#include <variant>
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
    // Reached for every word but parquet, including the empty format that an unknown --from word
    // gives, so such a file ends in an error instead of an empty result.
    throw Quarnel::InvalidValue("Reading " + format + " files is not supported yet: " + Quarnel::format_path(path));
}

// The registry's view of a signal: the samples under "signal", then fs, dt and T.
Quarnel::ParquetDataFile signal_table(const Quarnel::RawSignalFile& s) {
    Quarnel::ParquetDataFile rec;
    rec.path = s.path;
    // An empty shape makes an array of rank 0, which holds exactly one element; that is why index
    // 0 can be written.
    const auto scalar = [](double v) {
        Quarnel::DataArray a(Quarnel::DType(Quarnel::ElementType::Float64), Quarnel::Shape{});
        a.data<double>()[0] = v;
        return a;
    };
    rec.variables.set("signal", s.signal);
    rec.variables.set("fs", scalar(s.fs));
    rec.variables.set("dt", scalar(s.dt()));
    rec.variables.set("T", scalar(s.T()));
    // print_list walks this list rather than the variables, so the two must be changed together.
    rec.variable_names = {"signal", "fs", "dt", "T"};
    rec.meta = s.meta;
    // Set after the metadata is copied, since the assignment would otherwise wipe it out.
    rec.meta.set("dtype", Quarnel::DataValue(s.dtype_name));
    return rec;
}

}  // namespace

bool is_signal_format(const std::string& format) {
    return format == "raw" || format == "wav";
}

// The command line's checks of the options of a raw or WAV file: --fs and
// --dtype for raw files without a SigMF metadata file only, which need --fs.
static void check_signal_options(const fs::path& path, const std::string& format, const ReadingOptions& o) {
    if (format == "wav") {
        if (o.fs || o.dtype) throw UsageError{"--fs and --dtype are for raw sample files; a WAV file says both"};
        return;
    }
    // With an error code is_regular_file returns false on a failure instead of throwing, so a
    // metadata path that cannot be examined counts as absent and --fs is then required.
    std::error_code ec;
    if (fs::is_regular_file(Quarnel::sigmf_meta_path(path), ec)) {
        if (o.fs || o.dtype)
            throw UsageError{"--fs and --dtype are for raw files without a SigMF metadata file; " +
                             Quarnel::path_utf8(Quarnel::sigmf_meta_path(path).filename()) + " says both"};
        return;
    }
    // Only the rate is demanded. A missing --dtype passes, because int16 is the default.
    if (!o.fs)
        throw UsageError{
            "a raw sample file needs --fs HZ (and --dtype int16|float32, default int16), or a SigMF "
            "metadata file NAME.sigmf-meta beside it"};
}

// A raw sample file (the caller gives fs and the sample type, or its SigMF
// metadata does) or a WAV file as a signal record, through the opener.
Quarnel::RawSignalFile read_signal(const fs::path& path, const std::string& format, const ReadingOptions& o) {
    check_signal_options(path, format, o);
    Quarnel::OpenOptions open = o.open();
    // The format is already settled, so it replaces the --from word as typed. The opener must then
    // yield a signal record: with any other kind std::get throws std::bad_variant_access.
    open.from = format;
    return std::get<Quarnel::RawSignalFile>(Quarnel::open_data_file(path, open).record);
}

// --fs and --dtype describe raw sample files only.
void refuse_signal_options(const std::string& format, const ReadingOptions& o) {
    if (!is_signal_format(format) && (o.fs || o.dtype))
        throw UsageError{"--fs and --dtype are for raw sample files (.sig, .raw), not " + format + " files"};
}

std::optional<double> raw_fs_value(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const Quantity q = parse_quantity(*text, "Hz");
    // Written as "not above zero" so that a NaN fails as well. 48k passes as 48000, while 0 and
    // -48000 are refused like text that is no number.
    if (q.kind != Parsed::number || !(q.value > 0.0))
        throw UsageError{"--fs needs a positive number of hertz (48000, 48k), got '" + *text + "'"};
    return q.value;
}

Quarnel::ReadCsvOptions ReadingOptions::csv() const {
    return {.has_header = has_header,
            .delimiter = delimiter,
            .columns = columns,
            .encoding = encoding,
            .register_vectors = false};
}

Quarnel::OpenOptions ReadingOptions::open() const {
    // Designated initializers have to follow the member order of OpenOptions, so a new option goes
    // in at its place there, not simply at the end.
    return {.from = from,
            .columns = columns,
            .quantities = quantities,
            .names = names,
            .fs = fs,
            .dtype = dtype,
            .has_header = has_header,
            .delimiter = delimiter,
            .encoding = encoding};
}

// Binds the options to fields that are filled during the parse. The --names callback keeps this
// object's address and --encoding is read into a member, so the set has to stay alive and in place
// until parsing is over.
ReadingOptionSet::ReadingOptionSet(CommandLine& line, ReadingOptions& options) : options_(options) {
    CLI::App& app = line.app();
    line.from(options.from);
    line.columns(options.columns);
    app.add_flag("--quantities", options.quantities, "HDF5: the any-layout reader, also for files of the table layout");
    // The option takes one comma-separated word, which name_list splits. Without
    // allow_extra_args(false) a vector option would go on to swallow the words after it, such as
    // the file name.
    app.add_option_function<std::vector<std::string>>(
           "--names", [this](const std::vector<std::string>& v) { names_ = name_list(v); },
           "HDF5: only these quantities: a,grp/x")
        ->type_name("a,b")
        ->allow_extra_args(false);
    line.header(options.has_header);
    line.delimiter(options.delimiter);
    // Read into an optional member because options.encoding is a plain string: only an optional
    // can tell "not given" from a value, and the utf-8 default must survive when it was not given.
    line.encoding(encoding_);
    line.text("--dtype", options.dtype, "raw sample files: the sample type, int16 (the default) or float32")
        ->type_name("int16|float32");
}

void ReadingOptionSet::apply() {
    // Unconditional, so names that were not given clear whatever the options held before; the
    // encoding below is replaced only when one was typed.
    options_.names = names_;
    if (encoding_) options_.encoding = *encoding_;
}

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
    const std::string format = file_format(path, options.from);
    refuse_signal_options(format, options);
    // This function goes to the opener directly and not through read_signal, so the raw and WAV
    // checks have to be made here. refuse_signal_options covers the other formats, so at most one
    // of the two can object to a file.
    if (is_signal_format(format)) check_signal_options(path, format, options);
    return Quarnel::open_data_file(path, options.open());
}

void print_list(const fs::path& path, std::ostream& out, const ReadingOptions& options) {
    const std::string format = file_format(path, options.from);
    refuse_signal_options(format, options);
    if (format == "csv") return csv_view("list", path, options.csv(), out);
    if (format == "hdf5") return hdf5_list(path, hdf5_options(options), out);
    if (format == "mat") return mat_list(path, out);
    if (is_signal_format(format)) {
        // The names are the same for every signal, but reading the file first means that a missing
        // --fs or a file that cannot be opened ends in an error and not in a list.
        for (const auto& name : signal_table(read_signal(path, format, options)).variable_names) out << name << '\n';
        return;
    }
    if (format == "parquet") {
        for (const auto& name : Quarnel::list_parquet_variables(path)) out << name << '\n';
        return;
    }
    for (const auto& name : read_record(path, format, options).variable_names) out << name << '\n';
}

void print_summary(const fs::path& path, std::ostream& out, const ReadingOptions& options) {
    const std::string format = file_format(path, options.from);
    refuse_signal_options(format, options);
    if (format == "csv") return csv_view("summary", path, options.csv(), out);
    if (format == "hdf5") return hdf5_summary(path, hdf5_options(options), out);
    if (format == "mat") return mat_summary(path, out);
    if (is_signal_format(format)) {
        const Quarnel::RawSignalFile signal = read_signal(path, format, options);
        Quarnel::print_raw_signal_summary(signal, out);
        // The comment follows the library's summary only when the metadata has one; in a WAV file
        // written by Ondrel it holds the recipe.
        if (const auto* comment = signal.meta.find("comment"))
            out << "  comment : " << Quarnel::format_value(*comment) << '\n';
        return;
    }
    if (format == "parquet") return Quarnel::print_parquet_summary(path, options.columns, {}, out);
    Quarnel::print_file_summary(read_record(path, format, options), {}, out);
}

void print_summary_json(const fs::path& path, std::ostream& out, const ReadingOptions& options) {
    const std::string format = file_format(path, options.from);
    if (format == "csv") return csv_summary_json(path, options.csv(), out);
    if (format == "hdf5") return hdf5_facts(path, hdf5_options(options), out);
    if (format == "mat") return mat_facts(path, out);
    if (is_signal_format(format)) {
        const Quarnel::ParquetDataFile r = signal_table(read_signal(path, format, options));
        return write_table_facts(out, r.path, format, r.variables, r.variable_names);
    }
    // Parquet has no branch of its own here: it is read as a record, limited to --columns, and its
    // facts are taken from the arrays. Other words end in read_record's error.
    const Quarnel::ParquetDataFile r = read_record(path, format, options);
    write_table_facts(out, r.path, format, r.variables, r.variable_names);
}

void print_json_dump(const fs::path& path, std::ostream& out, const ReadingOptions& options) {
    const std::string format = file_format(path, options.from);
    refuse_signal_options(format, options);
    if (format == "csv") return csv_view("dump", path, options.csv(), out);
    if (format == "hdf5") return hdf5_dump(path, hdf5_options(options), out);
    if (format == "mat") return mat_dump(path, out);
    if (is_signal_format(format)) {
        Quarnel::dump_record_json(signal_table(read_signal(path, format, options)), out);
        out << '\n';
        return;
    }
    if (format == "parquet") {
        Quarnel::dump_parquet_json(path, options.columns, out);  // as the values are read
        out << '\n';
        return;
    }
    Quarnel::dump_record_json(read_record(path, format, options), out);
    out << '\n';
}

}  // namespace ondrel::cli
