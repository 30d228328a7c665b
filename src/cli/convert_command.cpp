/*
 * Runs the convert command: the typed options become one ConvertRequest, the source kind is
 * settled, and the source goes either to the signal route or to a function picked from a table of
 * source and target pairs. A single file is tried as a signal file first and falls back to the
 * table; a folder run makes that choice for each file. The route functions mostly copy the request
 * into the option struct of one library call and return the written paths. They dereference r.out,
 * so the request needs its report stream before a route runs.
 */
#include "cli/convert_command.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <system_error>

#include "quarnel/convert/csv_conversions.h"
#include "quarnel/convert/mat_conversions.h"
#include "quarnel/convert/parquet_hdf5.h"
#include "quarnel/convert/signal_files.h"
#include "quarnel/csv/csv_read.h"
#include "quarnel/convert/table_export.h"
#include "quarnel/hdf5/hdf5_reader.h"
#include "quarnel/mat/mat_reader.h"
#include "quarnel/parquet/parquet_io.h"
#include "quarnel/files.h"
#include "quarnel/formats.h"
#include "quarnel/hdf5/hdf5.h"
#include "quarnel/supervised.h"
#include "quarnel/printing.h"
#include "quarnel/raw/raw_files.h"
#include "quarnel/raw/sigmf.h"
#include "quarnel/text.h"
#include "cli/file_view.h"
#include "cli/quantities.h"

namespace fs = std::filesystem;

namespace ondrel::cli {

namespace {

using Paths = std::vector<fs::path>;

// Changes A to Z and nothing else, whatever the locale, so the bytes of UTF-8 letters outside
// ASCII pass through unharmed.
std::string lower_word(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// ---- raw sample files: --fs and --dtype ------------------------------------

Quarnel::Frequency raw_fs(const ConvertRequest& r) {
    // The rate is parsed in two steps: a plain integer is taken exactly as typed, and anything
    // else goes through parse_quantity, which knows units and prefixes. A missing option is a
    // usage error because headerless samples carry no rate.
    const auto text = r.option("fs");
    if (!text) throw UsageError{"raw signal files need --fs (the sampling frequency in hertz)"};
    const std::string t(Quarnel::trim(*text));
    std::int64_t i = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), i);
    // The integer counts when from_chars consumed the whole text. With 48k it stops at the k, so
    // the text falls through to parse_quantity; the trimming above matters because from_chars
    // accepts no leading blanks.
    if (ec == std::errc() && p == t.data() + t.size() && !t.empty()) return Quarnel::Frequency(i);
    const Quantity q = parse_quantity(t, "Hz");
    if (q.kind != Parsed::number) throw UsageError{"--fs needs a number of hertz (48000, 48k), got '" + *text + "'"};
    // A whole number of hertz is kept as an integer, so 48k gives the same Frequency as 48000,
    // while 44100.5 stays real. The limit lies just below 2^53 (about 9.007e15), up to which a
    // double holds each integer exactly, and it also keeps an infinity away from the cast.
    if (q.value == std::floor(q.value) && std::fabs(q.value) < 9.0e15)
        return Quarnel::Frequency(static_cast<std::int64_t>(q.value));
    return Quarnel::Frequency(q.value);
}

Quarnel::RawSampleType raw_dtype(const ConvertRequest& r) {
    return r.option("dtype").value_or("int16");
}

std::string raw_extension(const ConvertRequest& r) {
    return r.option("extension").value_or("sig");
}

// ---- routes ----------------------------------------------------------------

Paths parquet_file_to_hdf5(const ConvertRequest& r) {
    // The pattern of the route functions: a fresh option struct is filled from the request, the
    // destination falls back to default_destination(), and the one path a file conversion returns
    // is wrapped in a list so that file and folder routes share a signature.
    Quarnel::ConvertParquetToHdf5Options o;
    o.columns = r.columns;
    o.overwrite = r.overwrite;
    o.verbose = r.verbose;
    // Without --compression this is gzip; a typed none arrives as an empty optional, which is not
    // the same as an option left out. The level falls back to 4 on its own, independent of the
    // compression word.
    o.compression = r.compression_or("gzip");
    o.compression_opts = r.compression_level.value_or(4);
    return {Quarnel::convert_parquet_file_to_hdf5(r.source, r.dest.value_or(r.default_destination()), o, *r.out)};
}

Paths parquet_folder_to_hdf5(const ConvertRequest& r) {
    // Refused openly, because the options filled below carry no such setting and the user would
    // otherwise believe that bad files are being passed over.
    if (r.skip_invalid) throw UsageError{"--skip-invalid is not offered for Parquet folders"};
    Quarnel::ParquetDirectoryToHdf5Options o;
    o.pattern = r.pattern.value_or("*.parquet");
    o.recursive = r.recursive;
    o.columns = r.columns;
    o.overwrite = r.overwrite;
    // Set by convert_folder when signal files are possible: the folder run offers each file to
    // this function first, and a file it declines takes the table conversion.
    o.first_route = r.first_route;
    o.verbose = r.verbose;
    o.compression = r.compression_or("gzip");
    o.compression_opts = r.compression_level.value_or(4);
    return Quarnel::convert_parquet_directory_to_hdf5(r.source, r.dest.value_or(r.default_destination()), o, *r.out);
}

Paths hdf5_file_to_parquet(const ConvertRequest& r) {
    Quarnel::ConvertHdf5ToParquetOptions o;
    o.columns = r.columns;
    o.overwrite = r.overwrite;
    o.verbose = r.verbose;
    o.compression = r.compression_or("snappy");
    // The callback is put into the request by run_convert_command shortly before it calls a file
    // route; the folder counterpart below does not pass one on.
    o.progress = r.progress;
    return {Quarnel::convert_hdf5_file_to_parquet(r.source, r.dest.value_or(r.default_destination()), o, *r.out)};
}

Paths hdf5_folder_to_parquet(const ConvertRequest& r) {
    Quarnel::Hdf5DirectoryToParquetOptions o;
    o.pattern = r.pattern.value_or("*.h5");
    o.recursive = r.recursive;
    o.columns = r.columns;
    o.overwrite = r.overwrite;
    o.skip_invalid = r.skip_invalid;
    o.first_route = r.first_route;
    o.verbose = r.verbose;
    o.compression = r.compression_or("snappy");
    return Quarnel::convert_hdf5_directory_to_parquet(r.source, r.dest.value_or(r.default_destination()), o, *r.out);
}

Paths raw_file_to_hdf5(const ConvertRequest& r) {
    Quarnel::RawToHdf5Options o;
    o.dtype = raw_dtype(r);
    // Stays an empty optional when --name is not typed, which leaves the choice of the name to the
    // library.
    o.signal_name = r.option("name");
    o.overwrite = r.overwrite;
    o.compression = r.compression_or("gzip");
    o.compression_opts = r.compression_level.value_or(4);
    o.verbose = r.verbose;
    // raw_fs is evaluated as an argument, so a missing or malformed --fs throws before the library
    // call starts and nothing has been written by then.
    return {Quarnel::convert_raw_signal_file_to_hdf5(r.source, r.dest.value_or(r.default_destination()), raw_fs(r), o,
                                                     *r.out)};
}

Paths raw_folder_to_hdf5(const ConvertRequest& r) {
    Quarnel::RawDirectoryToHdf5Options o;
    o.dtype = raw_dtype(r);
    // Raw folders select their files by extension and not by --pattern, since sample files have no
    // fixed suffix; without --extension it is sig.
    o.extension = raw_extension(r);
    o.recursive = r.recursive;
    o.overwrite = r.overwrite;
    o.compression = r.compression_or("gzip");
    o.compression_opts = r.compression_level.value_or(4);
    o.skip_invalid = r.skip_invalid;
    o.first_route = r.first_route;
    o.verbose = r.verbose;
    return Quarnel::convert_raw_signal_directory_to_hdf5(r.source, r.dest.value_or(r.default_destination()), raw_fs(r),
                                                         o, *r.out);
}

Paths raw_file_to_parquet(const ConvertRequest& r) {
    Quarnel::RawToParquetOptions o;
    o.dtype = raw_dtype(r);
    o.signal_name = r.option("name");
    o.overwrite = r.overwrite;
    // This option struct takes a plain string, so the empty optional that means no compression is
    // passed as an empty text. Typing nothing gives snappy, typing none gives "".
    o.compression = r.compression_or("snappy").value_or("");
    o.verbose = r.verbose;
    return {Quarnel::convert_raw_signal_file_to_parquet(r.source, r.dest.value_or(r.default_destination()), raw_fs(r),
                                                        o, *r.out)};
}

Paths raw_folder_to_parquet(const ConvertRequest& r) {
    Quarnel::RawDirectoryToParquetOptions o;
    o.dtype = raw_dtype(r);
    o.extension = raw_extension(r);
    o.recursive = r.recursive;
    o.overwrite = r.overwrite;
    o.compression = r.compression_or("snappy").value_or("");
    o.skip_invalid = r.skip_invalid;
    o.first_route = r.first_route;
    o.verbose = r.verbose;
    return Quarnel::convert_raw_signal_directory_to_parquet(r.source, r.dest.value_or(r.default_destination()),
                                                            raw_fs(r), o, *r.out);
}

Paths raw_file_to_mat(const ConvertRequest& r) {
    Quarnel::RawToMatOptions o;
    o.dtype = raw_dtype(r);
    o.signal_name = r.option("name");
    o.overwrite = r.overwrite;
    // MAT output has compression either on or off, so the word itself is dropped: no option or
    // zlib gives true, while none, no, off or an empty word gives false.
    o.do_compression = r.compression_or("zlib").has_value();
    o.verbose = r.verbose;
    return {Quarnel::convert_raw_signal_file_to_mat(r.source, r.dest.value_or(r.default_destination()), raw_fs(r), o,
                                                    *r.out)};
}

Paths raw_folder_to_mat(const ConvertRequest& r) {
    Quarnel::RawDirectoryToMatOptions o;
    o.dtype = raw_dtype(r);
    o.extension = raw_extension(r);
    o.recursive = r.recursive;
    o.overwrite = r.overwrite;
    o.do_compression = r.compression_or("zlib").has_value();
    o.skip_invalid = r.skip_invalid;
    o.first_route = r.first_route;
    o.verbose = r.verbose;
    return Quarnel::convert_raw_signal_directory_to_mat(r.source, r.dest.value_or(r.default_destination()), raw_fs(r),
                                                        o, *r.out);
}

// ---- CSV sources: --delimiter, --header, --encoding ------------------------

Quarnel::CsvReading csv_reading(const ConvertRequest& r) {
    // The one place where the CSV options are gathered. The CSV routes and export_source both use
    // it, so a file is split and decoded alike whichever target it goes to; the encoding is utf-8
    // unless one is typed.
    Quarnel::CsvReading reading;
    reading.has_header = r.has_header;
    reading.delimiter = r.delimiter;
    reading.columns = r.columns;
    reading.encoding = r.encoding.value_or("utf-8");
    return reading;
}

Paths csv_file_to_mat(const ConvertRequest& r) {
    Quarnel::CsvFileToMatOptions o;
    o.reading = csv_reading(r);
    o.overwrite = r.overwrite;
    o.do_compression = r.compression_or("zlib").has_value();
    o.verbose = r.verbose;
    return {Quarnel::convert_csv_file_to_mat(r.source, r.dest.value_or(r.default_destination()), o, *r.out)};
}

Paths csv_folder_to_mat(const ConvertRequest& r) {
    Quarnel::CsvDirectoryToMatOptions o;
    o.pattern = r.pattern.value_or("*.csv");
    o.recursive = r.recursive;
    // The reading options are built once for the run and hold for each file in the folder, so
    // files with different delimiters or encodings need separate runs when these are typed.
    o.reading = csv_reading(r);
    o.overwrite = r.overwrite;
    o.do_compression = r.compression_or("zlib").has_value();
    o.skip_invalid = r.skip_invalid;
    o.first_route = r.first_route;
    o.verbose = r.verbose;
    return Quarnel::convert_csv_directory_to_mat(r.source, r.dest.value_or(r.default_destination()), o, *r.out);
}

Paths csv_file_to_hdf5(const ConvertRequest& r) {
    Quarnel::CsvFileToHdf5Options o;
    o.reading = csv_reading(r);
    o.overwrite = r.overwrite;
    o.compression = r.compression_or("gzip");
    o.compression_opts = r.compression_level.value_or(4);
    o.verbose = r.verbose;
    return {Quarnel::convert_csv_file_to_hdf5(r.source, r.dest.value_or(r.default_destination()), o, *r.out)};
}

Paths csv_folder_to_hdf5(const ConvertRequest& r) {
    Quarnel::CsvDirectoryToHdf5Options o;
    o.pattern = r.pattern.value_or("*.csv");
    o.recursive = r.recursive;
    o.reading = csv_reading(r);
    o.overwrite = r.overwrite;
    o.compression = r.compression_or("gzip");
    o.compression_opts = r.compression_level.value_or(4);
    o.skip_invalid = r.skip_invalid;
    o.first_route = r.first_route;
    o.verbose = r.verbose;
    return Quarnel::convert_csv_directory_to_hdf5(r.source, r.dest.value_or(r.default_destination()), o, *r.out);
}

Paths csv_file_to_parquet(const ConvertRequest& r) {
    Quarnel::CsvFileToParquetOptions o;
    o.reading = csv_reading(r);
    o.overwrite = r.overwrite;
    o.compression = r.compression_or("snappy");
    o.verbose = r.verbose;
    // Reports converted rows for a single file, through the callback the command sets up before
    // the route is called.
    o.progress = r.progress;
    return {Quarnel::convert_csv_file_to_parquet(r.source, r.dest.value_or(r.default_destination()), o, *r.out)};
}

Paths csv_folder_to_parquet(const ConvertRequest& r) {
    Quarnel::CsvDirectoryToParquetOptions o;
    o.pattern = r.pattern.value_or("*.csv");
    o.recursive = r.recursive;
    o.reading = csv_reading(r);
    o.overwrite = r.overwrite;
    o.compression = r.compression_or("snappy");
    o.skip_invalid = r.skip_invalid;
    o.first_route = r.first_route;
    o.verbose = r.verbose;
    return Quarnel::convert_csv_directory_to_parquet(r.source, r.dest.value_or(r.default_destination()), o, *r.out);
}

// ---- MAT sources ------------------------------------------------------------

Paths mat_file_to_hdf5(const ConvertRequest& r) {
    // Column selection is turned down before any work starts, since the MAT options filled here
    // have no field that could carry it.
    if (r.columns) throw UsageError{"--columns does not apply to MAT sources"};
    Quarnel::MatFileToHdf5Options o;
    o.overwrite = r.overwrite;
    o.verbose = r.verbose;
    o.compression = r.compression_or("gzip");
    o.compression_opts = r.compression_level.value_or(4);
    return {Quarnel::convert_mat_file_to_hdf5(r.source, r.dest.value_or(r.default_destination()), o, *r.out)};
}

Paths mat_file_to_parquet(const ConvertRequest& r) {
    if (r.columns) throw UsageError{"--columns does not apply to MAT sources"};
    Quarnel::MatFileToParquetOptions o;
    o.overwrite = r.overwrite;
    o.verbose = r.verbose;
    o.compression = r.compression_or("snappy");
    return {Quarnel::convert_mat_file_to_parquet(r.source, r.dest.value_or(r.default_destination()), o, *r.out)};
}

Paths mat_folder_to_parquet(const ConvertRequest& r) {
    if (r.columns) throw UsageError{"--columns does not apply to MAT sources"};
    Quarnel::MatDirectoryToParquetOptions o;
    o.pattern = r.pattern.value_or("*.mat");
    o.recursive = r.recursive;
    // Bound to --keep-tree, which the route table lists for MAT to Parquet; on other routes
    // find_route refuses the option before a function is called.
    o.keep_tree = r.keep_tree;
    o.overwrite = r.overwrite;
    o.skip_invalid = r.skip_invalid;
    o.first_route = r.first_route;
    o.verbose = r.verbose;
    o.compression = r.compression_or("snappy");
    return Quarnel::convert_mat_directory_to_parquet(r.source, r.dest.value_or(r.default_destination()), o, *r.out);
}

// ---- exports: CSV and WAV ---------------------------------------------------

// A MAT file as a table record for WAV export: its arrays and its single
// numbers (as one-element arrays), in file order.
Quarnel::ParquetDataFile mat_record(const fs::path& path) {
    Quarnel::ReadMatOptions ro;
    ro.register_vectors = false;
    const Quarnel::MatFile mat = Quarnel::read_mat_file(path, ro);
    Quarnel::ParquetDataFile rec;
    rec.path = mat.path;
    for (const auto& entry : mat.variables) {
        const Quarnel::DataValue& v = entry.value;
        if (v.is_array()) {
            rec.variables.set(entry.key, v.array());
        } else if (v.is_scalar() && !v.scalar().is_complex()) {
            // A real number becomes a one-element array of double, whatever numeric type it had,
            // so a rate stored as the scalar 48000 sits beside the sample arrays in the record.
            rec.variables.set(entry.key, Quarnel::DataArray::scalar(v.scalar().to_double()));
        } else {
            // Complex scalars and values that are neither array nor scalar are left out. Skipping
            // the push_back below keeps variable_names in step with variables, so a name in the
            // list has an entry behind it.
            continue;
        }
        rec.variable_names.push_back(entry.key);
    }
    return rec;
}

// A MAT file as its Parquet-compatible table (the columns a MAT-to-Parquet
// conversion writes), for CSV export.
Quarnel::ParquetDataFile mat_table_record(const fs::path& path) {
    Quarnel::ReadMatOptions ro;
    ro.register_vectors = false;
    const Quarnel::MatFile mat = Quarnel::read_mat_file(path, ro);
    Quarnel::ParquetDataFile rec;
    rec.path = mat.path;
    // The columns come from the library's own MAT-to-column mapping, and the name list is taken
    // from the result and not from the MAT variables, because the mapping decides which columns
    // exist.
    rec.variables = Quarnel::_mat_to_columns(mat);
    rec.variable_names = rec.variables.keys();
    return rec;
}

// Builds the reader an export uses for one source kind. Table kinds fill read_table and raw fills
// read_raw; export_folder_route tests which of the two is set. The readers capture copies of the
// settings they need and not the request, so they can be stored and called later. A kind not
// listed here leaves both empty, so a new export route in the table needs a branch here too.
Quarnel::ExportSource export_source(const ConvertRequest& r) {
    Quarnel::ExportSource s;
    if (r.source_kind == "parquet") {
        s.kind_name = "Parquet";
        s.not_found_prefix = "Parquet file not found: ";
        // A MAT file holds single-precision arrays: float32 columns stay float32 there.
        s.read_table = [columns = r.columns, keep_float32 = r.target == "mat"](const fs::path& p) {
            Quarnel::ReadParquetOptions o;
            o.columns = columns;
            o.register_vectors = false;
            o.keep_float32 = keep_float32;
            return Quarnel::read_parquet_file(p, o);
        };
    } else if (r.source_kind == "hdf5") {
        s.kind_name = "HDF5";
        s.not_found_prefix = "HDF5 file not found: ";
        s.read_table = [columns = r.columns](const fs::path& p) {
            Quarnel::ReadHdf5Options o;
            o.columns = columns;
            o.register_vectors = false;
            return Quarnel::read_hdf5_file(p, o);
        };
    } else if (r.source_kind == "mat") {
        s.kind_name = "MATLAB";
        s.not_found_prefix = "MAT file not found: ";
        // CSV output needs columns that fit into one table, so it takes the mapped form; the other
        // targets look for the variable that holds the samples and get the arrays as they are
        // stored.
        s.read_table = r.target == "csv" ? mat_table_record : mat_record;
    } else if (r.source_kind == "csv") {
        s.kind_name = "CSV";
        s.not_found_prefix = "CSV file not found: ";
        s.read_table = [reading = csv_reading(r)](const fs::path& p) {
            Quarnel::ReadCsvOptions o;
            o.has_header = reading.has_header;
            o.delimiter = reading.delimiter;
            o.columns = reading.columns;
            o.encoding = reading.encoding;
            o.register_vectors = false;
            const Quarnel::CsvDataFile csv = Quarnel::read_csv_file(p, o);
            // The CSV result is repacked because read_table has one return type for the four table
            // kinds; path, variables and names are what the export gets to see of it.
            Quarnel::ParquetDataFile rec;
            rec.path = csv.path;
            rec.variables = csv.variables;
            rec.variable_names = csv.variable_names;
            return rec;
        };
    } else if (r.source_kind == "raw") {
        s.kind_name = "raw signal";
        s.not_found_prefix = "Raw signal file not found: ";
        // Rate and type are worked out here and not inside the reader, so a bad --fs stops the
        // command before a file is opened, and a folder run parses it once.
        const Quarnel::Frequency rate = raw_fs(r);
        const Quarnel::RawSampleType dtype = raw_dtype(r);
        s.read_raw = [rate, dtype](const fs::path& p) {
            Quarnel::ReadRawSignalOptions o;
            o.dtype = dtype;
            o.register_vectors = false;
            return Quarnel::read_raw_signal_file(p, rate, o);
        };
    }
    return s;
}

Quarnel::ExportOptions export_options(const ConvertRequest& r) {
    Quarnel::ExportOptions o;
    o.overwrite = r.overwrite;
    o.verbose = r.verbose;
    o.skip_invalid = r.skip_invalid;
    o.signal = r.option("signal");
    // For tables a typed --fs supplies a rate; without it the field stays unset. Raw sources are
    // left out because their rate is already bound into read_raw.
    if (r.source_kind != "raw" && r.option("fs")) o.fs = raw_fs(r).value;
    o.do_compression = r.compression_or("zlib").has_value();
    o.first_route = r.first_route;
    return o;
}

Paths export_file_route(const ConvertRequest& r) {
    // Of the targets that come through the export functions, MAT is the one that can be
    // compressed. The check makes --compression gzip with a CSV target an error and not a setting
    // without effect.
    if (r.compression && r.target != "mat") throw UsageError{"--compression does not apply to " + r.target + " output"};
    // The destination goes on as the optional it is, without the default_destination() fallback
    // the conversion routes use, so export_file sees whether --dest was typed.
    return {Quarnel::export_file(export_source(r), r.source, r.dest, r.target, export_options(r), *r.out)};
}

// The files of a folder run: the selection rule of the source kind (its
// default pattern, or --pattern; raw files by --extension), and the message
// when nothing is selected.
struct FolderSelection {
    // Lists the files under a folder. It owns copies of pattern, extension and recursion flag, so
    // the selection can be used after the request has been read.
    std::function<Paths(const fs::path&)> select;
    std::string no_files;
};

FolderSelection folder_selection(const ConvertRequest& r) {
    const std::string kind = r.source_kind;
    const Quarnel::FileFormat* format = Quarnel::format_named(kind);
    // A typed --pattern wins, then the default of the kind's format; a kind with no entry in the
    // format list borrows the MAT pattern. The raw branch below does not use this text and goes by
    // extension.
    std::string pattern = r.pattern.value_or(
        (format != nullptr ? *format : Quarnel::format_info(Quarnel::Format::Mat)).default_pattern());
    const bool recursive = r.recursive;
    const std::string where = Quarnel::format_path(r.source);
    FolderSelection s;
    if (kind == "parquet") {
        s.select = [=](const fs::path& p) { return Quarnel::_iter_parquet_paths(p, pattern, recursive); };
        s.no_files = "No Parquet files matching " + Quarnel::quote(pattern) + " under " + where;
    } else if (kind == "hdf5") {
        s.select = [=](const fs::path& p) { return Quarnel::_iter_hdf5_paths(p, pattern, recursive); };
        s.no_files = "No HDF5 files matching " + Quarnel::quote(pattern) + " under " + where;
    } else if (kind == "csv") {
        s.select = [=](const fs::path& p) { return Quarnel::_iter_csv_paths(p, pattern, recursive); };
        s.no_files = "No CSV files matching " + Quarnel::quote(pattern) + " under " + where;
    } else if (kind == "mat") {
        s.select = [=](const fs::path& p) { return Quarnel::find_mat_files(p, pattern, recursive); };
        s.no_files = "No .mat files matching " + Quarnel::quote(pattern) + " under " + where;
    } else if (kind == "raw") {
        // One normalised extension serves both the search and the message, so the text for an
        // empty folder shows what was really looked for.
        const std::string ext = Quarnel::_normalize_raw_extension(raw_extension(r));
        s.select = [=](const fs::path& p) { return Quarnel::_iter_raw_signal_paths(p, ext, recursive); };
        s.no_files = "No raw signal files with extension " + Quarnel::quote(ext) + " under " + where;
    } else {
        // Kinds without a selection function of their own, WAV among them, go through a plain
        // wildcard search. The message uses the format's display name when there is one, else the
        // kind word as typed.
        s.select = [=](const fs::path& p) { return Quarnel::_glob_folder(p, pattern, recursive); };
        s.no_files = "No " + std::string(format != nullptr ? format->shown : kind) + " files matching " +
                     Quarnel::quote(pattern) + " under " + where;
    }
    return s;
}

// Whether the files of a folder run of this kind are read by a supervised
// child: HDF5 files, and MAT files of version 7.3 (HDF5 files too).
std::function<bool(const fs::path&)> read_under_supervision(const std::string& kind) {
    // The answer is given per file and not per run, because a MAT folder can mix both sorts: a
    // version 7.3 file goes to the child, an older one beside it is read directly.
    if (kind == "hdf5") return [](const fs::path&) { return true; };
    if (kind == "mat") return [](const fs::path& p) { return Quarnel::_is_v73_mat(p); };
    return [](const fs::path&) { return false; };
}

Paths export_folder_route(const ConvertRequest& r) {
    if (r.compression && r.target != "mat") throw UsageError{"--compression does not apply to " + r.target + " output"};
    Quarnel::ExportSource source = export_source(r);
    // Raw sources set read_raw and leave read_table empty, so they skip this wrapping. For the
    // table kinds the reader is replaced by one that goes through SupervisedReads, which asks
    // read_under_supervision about each path. The object is held by a shared_ptr because
    // std::function copies its callable, and the copies must share one child.
    if (source.read_table) {
        // The folder's HDF5 (and MAT v7.3) files are read by one supervised child for the run.
        auto reads = std::make_shared<Quarnel::SupervisedReads<Quarnel::ParquetDataFile>>(
            "HDF5",
            [read = source.read_table](const fs::path& p) {
                Quarnel::ParquetDataFile rec = read(p);
                // Runs after each file and before the record is handed back, so that the reading
                // process does not pile up library memory over a long folder.
                Quarnel::h5::release_kept_memory();
                return rec;
            },
            read_under_supervision(r.source_kind));
        source.read_table = [reads](const fs::path& p) {
            Quarnel::ParquetDataFile rec = (*reads)(p);
            // The record is labelled with the path the folder run asked for, whatever path the
            // reader put there.
            rec.path = p;
            return rec;
        };
    }
    const FolderSelection files = folder_selection(r);
    // The word the library uses for the folder argument in its messages: raw gives
    // signal_directory, hdf5 gives hdf5_directory.
    const std::string parameter = r.source_kind == "raw" ? "signal_directory" : r.source_kind + "_directory";
    return Quarnel::export_directory(source, r.source, r.dest.value_or(r.default_destination()), files.select,
                                     parameter, files.no_files, r.target, export_options(r), *r.out);
}

// ---- signal files ------------------------------------------------------------

// The format a target word names, when it is one a signal file converts to.
const Quarnel::FileFormat* signal_target(const std::string& target) {
    // A null result means the target is no signal format, either because the word is unknown or
    // because the format cannot be read back. Several functions below dereference the result, so
    // they depend on a caller having tested it first.
    const Quarnel::FileFormat* f = Quarnel::format_named(target);
    return f != nullptr && f->readable ? f : nullptr;
}

// Whether a raw file says what it holds: a SigMF metadata file beside it (or the metadata file itself).
bool described_raw_file(const fs::path& file) {
    // The error_code overload turns a path that cannot be examined into false, so the file counts
    // as undescribed and no exception escapes. The suffix is compared in lower case, which accepts
    // a metadata file written in capitals.
    std::error_code ec;
    return Quarnel::lower(Quarnel::_path_suffix(file)) == Quarnel::SIGMF_META_SUFFIX ||
           fs::is_regular_file(Quarnel::sigmf_meta_path(file), ec);
}

using SignalReader = std::function<std::optional<Quarnel::SignalFile>(const fs::path&)>;

// The one decision of every conversion, for a single file and for each file
// of a folder: the file as one of the program's signal files, which then takes
// the signal route to the target, or none, and the file takes the table
// routes. Not with --as-table, not for a target that is no format, and raw
// files only with their SigMF metadata file; the others are signal files when
// `read` (read_signal_file, or the folder run's supervised reading of it)
// finds the program's layout in them.
std::optional<Quarnel::SignalFile> signal_source(const ConvertRequest& r, const fs::path& file,
                                                 const SignalReader& read) {
    // The tests run from cheap to costly: two lookups, then a look for the metadata file, and the
    // read of the file itself comes last. A caller's reader is therefore reached with a known
    // source kind, which the reader in run_convert_command relies on when it dereferences
    // format_named.
    if (r.as_table || signal_target(r.target) == nullptr) return std::nullopt;
    const Quarnel::FileFormat* kind = Quarnel::format_named(r.source_kind);
    if (kind == nullptr) return std::nullopt;
    if (kind->id == Quarnel::Format::Raw && !described_raw_file(file)) return std::nullopt;
    return read(file);
}

// The writer's choices for a signal file; a single file refuses what its
// target does not take, a folder run leaves those to the table route's files.
Quarnel::SignalConversionOptions signal_options(const ConvertRequest& r, bool single) {
    // Needs a target that signal_target accepts. Callers get here after signal_source found a
    // signal or after convert_folder tested the target, so the dereference has something to point
    // at.
    const Quarnel::FileFormat& target = *signal_target(r.target);
    Quarnel::SignalConversionOptions o;
    o.overwrite = r.overwrite;
    // A folder run prints one line per file from the text of signal_note, so the converter's own
    // report is switched off there.
    o.verbose = r.verbose && single;
    o.signal_name = r.option("name");
    if (target.id == Quarnel::Format::Hdf5) {
        o.write.hdf5_compression = r.compression_or("gzip");
        o.write.hdf5_level = r.compression_level.value_or(4);
    } else if (target.id == Quarnel::Format::Parquet) {
        o.write.parquet_compression = r.compression_or("snappy").value_or("");
    } else if (single && (r.compression || r.compression_level)) {
        // Reached for a target such as wav. With single false the same options pass without an
        // error, because other files in the folder may still use them on the table route.
        throw UsageError{"--compression and --level apply to HDF5 and Parquet output"};
    }
    return o;
}

// A single signal file: the options it takes are --name and the writer's.
void check_signal_file_options(const ConvertRequest& r) {
    // The signal route does not go through find_route, so the typed options are checked here. The
    // map holds the words the user typed, including the ones finish_convert_request marks as
    // given, so --delimiter on a signal file is caught as well. Raw files get a message of their
    // own, since --fs and --dtype are valid for raw files that have no metadata.
    for (const auto& [word, value] : r.options) {
        (void)value;
        if (word == "name") continue;
        if (Quarnel::format_named(r.source_kind)->id == Quarnel::Format::Raw && (word == "fs" || word == "dtype"))
            throw UsageError{"--fs and --dtype are for raw files without a SigMF metadata file; " +
                             Quarnel::path_utf8(Quarnel::sigmf_meta_path(r.source).filename()) + " says both"};
        throw UsageError{"option --" + word + " does not apply to a signal file (" +
                         Quarnel::path_utf8(r.source.filename()) +
                         " holds one signal; --as-table reads it as a table)"};
    }
    if (r.columns) throw UsageError{"--columns does not apply to a signal file (--as-table reads it as a table)"};
}

// The note of a signal file's line in a folder run.
std::string signal_note(const Quarnel::SignalFile& s, const std::optional<std::string>& name) {
    // Shows the name that is written: the one from --name when typed, else the signal's own. The
    // text is appended to the file's line, hence the leading blank.
    return " (signal " + name.value_or(s.name) + ", " + std::to_string(s.record.n_samples()) + " samples, " +
           s.record.dtype_name + ", fs=" + Quarnel::format_real(s.record.fs) + ")";
}

// A folder run's signal files: read (HDF5 and MAT v7.3 ones by one supervised
// child for the run) and converted file by file through the signal route.
class FolderSignals {
public:
    // Takes the writer's choices and the target once, at construction, and keeps a reference to
    // the request, which must outlive this object. The target must already have passed
    // signal_target and the kind format_named, as both are dereferenced here. The reading function
    // captures the kind by value, so it does not depend on the request.
    explicit FolderSignals(const ConvertRequest& r)
        : r_(r),
          options_(signal_options(r, false)),
          target_(signal_target(r.target)->id),
          reads_(
              "HDF5",
              [kind = Quarnel::format_named(r.source_kind)->id](const fs::path& p) {
                  std::optional<Quarnel::SignalFile> s = Quarnel::read_signal_file(p, kind);
                  Quarnel::h5::release_kept_memory();
                  return s;
              },
              read_under_supervision(r.source_kind)) {}

    // The file's signal, when it is a signal file.
    std::optional<Quarnel::SignalFile> read(const fs::path& file) {
        // signal_source decides first whether the file is worth reading and calls reads_ after
        // that, so an undescribed raw file costs a look for its metadata and no read.
        std::optional<Quarnel::SignalFile> s = signal_source(r_, file, [this](const fs::path& p) { return reads_(p); });
        if (s) s->record.path = file;
        return s;
    }

    // The converter needs a stream to report to, so it gets one that is thrown away; the returned
    // note takes its place in the folder run's output.
    std::string convert(const Quarnel::SignalFile& s, const fs::path& output) {
        std::ostringstream none;
        (void)Quarnel::convert_signal_file(s, output, target_, options_, none);
        return signal_note(s, options_.signal_name);
    }

    // The route offered to the table route's folder run.
    Quarnel::FileRoute first_route() {
        // The function captures this, so it is valid as long as the FolderSignals object lives. It
        // answers with nullopt for a file that is no signal, which hands the file to the table
        // route, or with the note of a finished conversion.
        return [this](const fs::path& file, const fs::path& output) -> std::optional<std::string> {
            const std::optional<Quarnel::SignalFile> s = read(file);
            if (!s) return std::nullopt;
            // Tested per file and not up front, because --columns is meaningful for the table
            // files of the same folder. The exception concerns this one file and is therefore the
            // library's InvalidValue, not a UsageError about the command line.
            if (r_.columns)
                throw Quarnel::InvalidValue(
                    Quarnel::format_path(file) +
                    " is a signal file: --columns does not apply (--as-table reads it as a table)");
            return convert(*s, output);
        };
    }

private:
    const ConvertRequest& r_;
    Quarnel::SignalConversionOptions options_;
    Quarnel::Format target_;
    Quarnel::SupervisedReads<std::optional<Quarnel::SignalFile>> reads_;
};

// A folder whose kind has no table route to the target (WAV files, MAT files
// to HDF5, raw files with SigMF metadata and no --fs): its files convert as
// signal files only; any other file fails (or, with --skip-invalid, is skipped).
Paths signal_folder_route(const ConvertRequest& r, FolderSignals& signals) {
    // This route is taken without find_route, so it keeps its own list of options: name renames
    // the signals, and extension steers the selection of raw files in folder_selection.
    for (const auto& [word, value] : r.options) {
        (void)value;
        if (word != "name" && word != "extension")
            throw UsageError{"option --" + word + " does not apply to a folder of " + r.source_kind + " signal files"};
    }
    if (r.columns) throw UsageError{"--columns does not apply to signal files (--as-table reads them as tables)"};
    const Quarnel::FileFormat& target = *signal_target(r.target);
    const Quarnel::FileFormat* kind = Quarnel::format_named(r.source_kind);
    const FolderSelection files = folder_selection(r);
    const fs::path destination = r.dest.value_or(r.default_destination());
    // The callbacks set below capture local variables by reference. That holds because
    // run_directory_conversion is called at the end of this function, while they are still alive.
    Quarnel::DirectoryConversion c;
    c.parameter_name = r.source_kind == "raw" ? "signal_directory" : r.source_kind + "_directory";
    c.select = files.select;
    c.no_files_message = files.no_files;
    const auto label = [](std::string text) {
        // Pads short labels to 34 characters so that the values line up; taking the larger of both
        // sizes keeps a longer label whole, where a plain resize would cut it.
        text.resize(std::max<std::size_t>(text.size(), 34), ' ');
        return text + ": ";
    };
    c.header = [&](std::size_t n, std::ostream& os) {
        Quarnel::_report(
            os, label("Source " + std::string(kind->report_name) + " directory") + Quarnel::format_path(r.source));
        Quarnel::_report(os, label("Destination " + std::string(target.report_name) + " directory") +
                                 Quarnel::format_path(destination));
        Quarnel::_report(os, label("Signal files to convert") + std::to_string(n));
    };
    c.default_extension = std::string(target.default_suffix());
    c.convert = [&](const fs::path& file, const fs::path& output) {
        // The signal is read once and passed straight to the conversion, so the test of whether
        // the file qualifies costs no second read.
        const std::optional<Quarnel::SignalFile> s = signals.read(file);
        // With no table route to fall back on, a file without the signal layout is an error here,
        // where first_route would answer nullopt. The raw message points to --fs and --dtype, as
        // typing them makes the folder take the table route.
        if (!s)
            throw Quarnel::InvalidValue(Quarnel::format_path(file) + " is not a signal file of this program" +
                                        (kind->id == Quarnel::Format::Raw
                                             ? std::string(" (no SigMF metadata file beside it; give --fs and --dtype)")
                                             : "; " + r.source_kind + " files convert to " + r.target +
                                                   " only as signal files (--as-table: no such route)"));
        return signals.convert(*s, output);
    };
    c.format_name = std::string(target.report_name);
    c.source_kind = kind->id == Quarnel::Format::Raw ? std::string("raw signal") : std::string(kind->report_name);
    c.skip_invalid = r.skip_invalid;
    c.verbose = r.verbose;
    return Quarnel::run_directory_conversion(r.source, destination, c, *r.out);
}

// A folder run: the table route of the folder's kind with the signal route
// offered each file first, or, without a table route, the signal route alone.
Paths convert_folder(ConvertRequest& r) {
    // These three conditions are also what FolderSignals needs: its constructor dereferences the
    // target and the source kind without testing them, so it must not be built when this is false.
    const bool signals_possible =
        !r.as_table && signal_target(r.target) != nullptr && Quarnel::format_named(r.source_kind) != nullptr;
    // find_route tests the folder function before it returns a route for a folder source, so the
    // call cannot hit an empty std::function. The same holds for the call at the end.
    if (!signals_possible) return find_route(r, convert_routes()).folder(r);
    FolderSignals signals(r);
    // Raw files without --fs (and --dtype) are read as the SigMF metadata describes them.
    const bool raw_without_rate = r.source_kind == "raw" && !r.option("fs") && !r.option("dtype");
    const auto& routes = convert_routes();
    // The folder function is tested too, since a pair may be listed for single files alone: MAT to
    // HDF5 has an empty one, so a folder of MAT files takes the signal route.
    const bool table_route = std::any_of(routes.begin(), routes.end(), [&r](const ConvertRoute& route) {
        return route.source_kind == r.source_kind && route.target == r.target && route.folder;
    });
    // For raw folders a missing --fs and --dtype means the table route has no rate to work with,
    // so the files must describe themselves; typing either of the two keeps the table route.
    if (!table_route || raw_without_rate) return signal_folder_route(r, signals);
    const ConvertRoute& route = find_route(r, routes);
    // Must be set before the folder function runs, because that function copies it into its
    // options. It points into the local signals object, so it must not be called once this
    // function has returned. Looking up the route first means that a wrong option is reported
    // before any file is touched.
    r.first_route = signals.first_route();
    return route.folder(r);
}

Paths signal_file_route(const ConvertRequest& r, const Quarnel::SignalFile& signal,
                        const std::function<void(double)>& progress) {
    // Checked before the writer's options are built and before anything is written, so a refused
    // option leaves no output behind.
    check_signal_file_options(r);
    const Quarnel::FileFormat& target = *signal_target(r.target);
    Quarnel::SignalConversionOptions o = signal_options(r, true);
    // Receives the sample progress from the report; the file is already in memory at this point,
    // so it covers the writing.
    o.write.progress = progress;
    return {Quarnel::convert_signal_file(signal, r.dest.value_or(r.default_destination()), target.id, o, *r.out)};
}

std::string routes_footer(const std::vector<ConvertRoute>& routes, bool with_kinds) {
    std::string text =
        "A signal file the program wrote (HDF5, Parquet, MAT, WAV, CSV, or raw with NAME.sigmf-meta beside it)\n"
        "converts to hdf5, parquet, mat, wav, csv or raw in that format's signal layout: samples in their\n"
        "stored type, fs, the name (--name renames) and the recipe wherever the format holds them.\n"
        "A folder converts each such file so and its other files by the table routes below (a folder of WAV\n"
        "files as signal files only). --as-table reads it as a table instead. raw output is NAME.sig with\n"
        "NAME.sigmf-meta (SigMF).\n"
        "Other files take these routes (source kind -> target, what they take and their own options):\n";
    for (const ConvertRoute& r : routes) {
        // Builds lines such as raw -> csv file folder --fs --dtype --extension straight from the
        // route table, so the help follows when a route is added or changed. The file and folder
        // words appear for the functions the route really has, and with_kinds switches them off.
        text += "  " + r.source_kind + " -> " + r.target;
        if (with_kinds) text += std::string(r.file ? "  file" : "") + (r.folder ? "  folder" : "");
        for (const std::string& o : r.extra_options) text += "  --" + o;
        text += '\n';
    }
    return text;
}

}  // namespace

std::optional<std::string> ConvertRequest::option(const std::string& word) const {
    auto it = options.find(word);
    if (it == options.end()) return std::nullopt;
    return it->second;
}

// Gives three outcomes: nothing typed returns the caller's fallback, a word for no compression
// returns an empty optional, and anything else returns the word as typed. With the fallback gzip,
// None gives nullopt and zstd gives zstd. The word is not checked here, and the comparison ignores
// case while the returned text keeps it.
std::optional<std::string> ConvertRequest::compression_or(const std::string& fallback) const {
    if (!compression) return fallback;
    const std::string w = lower_word(*compression);
    if (w.empty() || w == "none" || w == "no" || w == "off") return std::nullopt;
    return *compression;
}

// A folder converts into itself and a file into its own folder. Standard input is tested before
// the parent is taken, because source then names the copy of the input and the result belongs in
// the current folder. For data/a.csv this gives data; a bare a.csv has an empty parent path and
// gives a dot.
fs::path ConvertRequest::default_destination() const {
    if (source_is_folder) return source;
    if (source_is_stdin) return fs::path(".");
    fs::path parent = source.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

std::string source_kind_of_extension(const fs::path& path) {
    return format_of_extension(path);
}

const std::vector<std::string>& route_options() {
    static const std::vector<std::string> words = {"fs",        "dtype",  "name",     "extension", "signal",
                                                   "delimiter", "header", "encoding", "keep-tree"};
    return words;
}

// The table that decides which conversions exist. A row holds source kind, target, the file
// function, the folder function and the extra options it accepts; an empty function means that
// form is not offered. The export functions appear in many rows because they read kind and target
// from the request. An option missing from a row is refused by find_route even if the function
// would read it. Row order shows in the help and in the list of targets in error messages.
const std::vector<ConvertRoute>& convert_routes() {
    static const std::vector<ConvertRoute> routes = {
        {"parquet", "hdf5", parquet_file_to_hdf5, parquet_folder_to_hdf5},
        {"hdf5", "parquet", hdf5_file_to_parquet, hdf5_folder_to_parquet},
        {"parquet", "mat", export_file_route, export_folder_route},
        {"hdf5", "mat", export_file_route, export_folder_route},
        {"raw", "hdf5", raw_file_to_hdf5, raw_folder_to_hdf5, {"fs", "dtype", "name", "extension"}},
        {"raw", "parquet", raw_file_to_parquet, raw_folder_to_parquet, {"fs", "dtype", "name", "extension"}},
        {"raw", "mat", raw_file_to_mat, raw_folder_to_mat, {"fs", "dtype", "name", "extension"}},
        {"parquet", "csv", export_file_route, export_folder_route},
        {"hdf5", "csv", export_file_route, export_folder_route},
        {"raw", "csv", export_file_route, export_folder_route, {"fs", "dtype", "extension"}},
        {"parquet", "wav", export_file_route, export_folder_route, {"signal", "fs"}},
        {"hdf5", "wav", export_file_route, export_folder_route, {"signal", "fs"}},
        {"mat", "wav", export_file_route, export_folder_route, {"signal", "fs"}},
        {"csv", "wav", export_file_route, export_folder_route, {"signal", "fs", "delimiter", "header", "encoding"}},
        {"parquet", "raw", export_file_route, export_folder_route, {"signal", "fs"}},
        {"hdf5", "raw", export_file_route, export_folder_route, {"signal", "fs"}},
        {"mat", "raw", export_file_route, export_folder_route, {"signal", "fs"}},
        {"csv", "raw", export_file_route, export_folder_route, {"signal", "fs", "delimiter", "header", "encoding"}},
        {"raw", "wav", export_file_route, export_folder_route, {"fs", "dtype", "extension"}},
        {"csv", "mat", csv_file_to_mat, csv_folder_to_mat, {"delimiter", "header", "encoding"}},
        {"csv", "hdf5", csv_file_to_hdf5, csv_folder_to_hdf5, {"delimiter", "header", "encoding"}},
        {"csv", "parquet", csv_file_to_parquet, csv_folder_to_parquet, {"delimiter", "header", "encoding"}},
        {"csv", "csv", export_file_route, export_folder_route, {"delimiter", "header", "encoding"}},
        {"mat", "hdf5", mat_file_to_hdf5, {}},
        {"mat", "parquet", mat_file_to_parquet, mat_folder_to_parquet, {"keep-tree"}},
        {"mat", "csv", export_file_route, export_folder_route},
    };
    return routes;
}

// Declares the command line for convert and, with merge set, for merging. The callbacks write
// through references into r, source and to, so these three must stay alive until the line has been
// parsed. Source and target are optionals so that finish_convert_request can tell a missing word
// and word the error itself.
void add_convert_options(CommandLine& line, ConvertRequest& r, std::optional<std::string>& source,
                         std::optional<std::string>& to, bool merge) {
    CLI::App& app = line.app();
    app.add_option_function<std::string>(
           "SRC", [&source](const std::string& v) { source = v; },
           merge ? "the folder whose files are merged"
                 : "a file, a folder (every matching file), or - for standard input")
        ->type_name(merge ? "SRC_DIR" : "SRC|-");
    // Trimmed and put into lower case on arrival, so HDF5 matches the hdf5 of the route table
    // without further care.
    app.add_option_function<std::string>(
           "--to", [&to](const std::string& v) { to = lower_word(std::string(Quarnel::trim(v))); },
           merge ? "the merged file's format (hdf5, parquet, mat)"
                 : "the target format (hdf5, parquet, mat, csv, wav, raw)")
        ->type_name("FORMAT");
    app.add_option_function<std::string>(
           "--dest", [&r](const std::string& v) { r.dest = Quarnel::path_from_utf8(v); },
           merge ? "the merged file, or a folder that receives all_files_<folder>_<kind>.<ext>"
                 : "the output folder (default: beside the source; the source folder itself)")
        ->type_name(merge ? "OUT" : "D");
    line.from(r.given.from);
    line.quiet(r.given.quiet);
    line.text("--pattern", r.pattern, "wildcard selecting the files of a folder (default: the source kind's own)")
        ->type_name("P");
    line.recursive(r.recursive);
    if (!merge) line.flag("--skip-invalid", r.skip_invalid, "skip files that cannot be converted, and say so");
    line.columns(r.columns);
    line.no_overwrite(r.given.no_overwrite);
    line.text("--compression", r.compression, "the writer's compression (gzip, snappy, zstd, ...; none)")
        ->type_name("C");
    line.level(r.compression_level);
    if (merge) {
        line.text("--layout", r.layout, "HDF5 merges: table (default) or nested")->type_name("table|nested");
        line.flag("--no-source-columns", r.given.no_source_columns,
                  "no source_file / source_path columns in the merged table");
    } else {
        // The inner callback copies word, because the parameter is gone by the time the line is
        // parsed, and refers to r. It runs for an option the user typed, so an entry in r.options
        // means typed, which the option checks of the routes depend on.
        auto route_text = [&line, &r](const std::string& word, const std::string& help, const std::string& type) {
            line.app()
                .add_option_function<std::string>(
                    "--" + word, [&r, word](const std::string& v) { r.options[word] = v; }, help)
                ->type_name(type);
        };
        route_text("fs", "raw sources, and WAV or raw output of a table without fs: the sampling frequency (48k)",
                   "HZ");
        route_text("dtype", "raw sources: the sample type, int16 (default) or float32", "T");
        route_text("name",
                   "raw sources and signal files: the signal's name (default: the file's stem, the signal's own)",
                   "NAME");
        route_text("extension", "raw folders: the extension of the sample files (default sig)", "EXT");
        route_text("signal", "WAV and raw output: the variable or column that holds the samples", "NAME");
        line.flag("--as-table", r.as_table, "read a signal file as a table (the table routes)");
        // These four write to fields of their own and not to r.options, which is why
        // finish_convert_request adds their words to the map afterwards.
        line.header(r.has_header);
        line.delimiter(r.delimiter);
        line.encoding(r.encoding);
        line.keep_tree(r.keep_tree);
    }
}

// Turns the parsed words into a usable request and must run after the parse. The flags are stored
// as the user types them, in the negative, and are turned round here: --no-overwrite makes
// overwrite false. Source and target are checked after that, so a missing one is reported by name
// with the command in front.
void finish_convert_request(const CommandLine& line, ConvertRequest& r, const std::optional<std::string>& source,
                            const std::optional<std::string>& to) {
    const std::string& command = line.command();
    r.verbose = !r.given.quiet;
    r.overwrite = !r.given.no_overwrite;
    r.add_source_columns = !r.given.no_source_columns;
    if (r.given.from) {
        const std::string kind = format_of_word(*r.given.from);
        // A word that names no known format is kept as typed, so that find_route can quote it in
        // its error message.
        r.source_kind = kind.empty() ? *r.given.from : kind;
    }
    // The typed route options, as given, for the route's check of its options.
    for (const char* word : {"header", "delimiter", "encoding", "keep-tree"})
        if (line.given(std::string("--") + word)) r.options[word] = "given";
    if (!source) throw UsageError{command + " needs a source (file or folder)"};
    if (!to || to->empty()) throw UsageError{command + " needs --to FORMAT"};
    r.target = *to;
    if (*source == "-") {
        r.source_is_stdin = true;
        // Standard input has no file name whose extension could tell the format, so the user has
        // to name it.
        if (r.source_kind.empty()) throw UsageError{command + ": - (standard input) needs --from FORMAT"};
        return;  // the caller copies standard input and sets r.source
    }
    r.source = Quarnel::path_from_utf8(*source);
    std::error_code ec;
    // With the error_code overload a path that does not exist counts as no folder and raises
    // nothing here; run_convert_command reports the missing source afterwards.
    r.source_is_folder = fs::is_directory(r.source, ec);
}

// Finds the source kind when --from was not typed, from the file itself or from what the folder
// holds. A folder must hold exactly one kind that can be read; guessing between several would
// convert some files and leave others without a word.
void settle_source_kind(ConvertRequest& r, const std::vector<ConvertRoute>& routes,
                        const std::vector<std::string>& more_kinds) {
    if (!r.source_kind.empty()) return;
    if (!r.source_is_folder) {
        r.source_kind = file_format(r.source, std::nullopt);
        return;
    }
    // A folder: the kinds of the files it holds that some route reads.
    std::set<std::string> known;
    for (const ConvertRoute& route : routes) known.insert(route.source_kind);
    // Adds kinds that have no row in the table, such as WAV, which convert as signal files.
    known.insert(more_kinds.begin(), more_kinds.end());
    // A set lists each kind once and in alphabetical order, so the error message does not depend
    // on the order in which the system returns the entries.
    std::set<std::string> kinds;
    std::error_code ec;
    auto consider = [&](const fs::directory_entry& e) {
        if (!e.is_regular_file(ec)) return;
        const std::string k = source_kind_of_extension(e.path());
        // Files of other kinds are ignored and not counted as a conflict, so a text file beside
        // the data does not force the user to type --from.
        if (!k.empty() && known.count(k)) kinds.insert(k);
    };
    // Subfolders are looked at when --recursive is typed, in line with the files the conversion
    // will select. The iterators report through ec and do not throw: a folder that cannot be
    // opened ends the walk. increment sets ec anew before the loop tests it, so one entry whose
    // status cannot be read does not stop the search.
    if (r.recursive) {
        for (auto it = fs::recursive_directory_iterator(r.source, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            consider(*it);
    } else {
        for (auto it = fs::directory_iterator(r.source, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            consider(*it);
    }
    if (kinds.size() == 1) {
        r.source_kind = *kinds.begin();
        return;
    }
    std::string list;
    for (const auto& k : kinds) list += (list.empty() ? "" : ", ") + k;
    throw UsageError{kinds.empty()
                         ? "no file of a known format in '" + Quarnel::path_utf8(r.source) + "'; give --from KIND"
                         : "the folder holds files of several formats (" + list + "); give --from KIND"};
}

// Looks up the row for the request and checks the typed options against it. The result refers into
// routes, so that vector must outlive its use; the table of convert_routes is static and does. It
// does not return without a match: an unknown kind, an unsupported target and an option foreign to
// the route each throw a UsageError.
const ConvertRoute& find_route(const ConvertRequest& r, const std::vector<ConvertRoute>& routes) {
    if (r.source_kind.empty() || std::none_of(routes.begin(), routes.end(), [&r](const ConvertRoute& route) {
            return route.source_kind == r.source_kind;
        })) {
        std::string kinds;
        for (const ConvertRoute& route : routes)
            if (kinds.find(route.source_kind) == std::string::npos)
                kinds += (kinds.empty() ? "" : ", ") + route.source_kind;
        throw UsageError{"no route reads '" + r.source_kind + "' sources (" + kinds + ")"};
    }
    std::string targets;
    for (const ConvertRoute& route : routes) {
        if (route.source_kind != r.source_kind) continue;
        // A row counts for this source when it has the function that will be called, folder or
        // file. Callers can therefore call that function without testing it.
        const bool usable = r.source_is_folder ? static_cast<bool>(route.folder) : static_cast<bool>(route.file);
        if (route.target == r.target && usable) {
            for (const auto& [word, value] : r.options) {
                (void)value;
                // One typed word that the row does not list is enough to refuse the run:
                // --delimiter with parquet -> csv is an error, as that row has no extra options.
                if (std::find(route.extra_options.begin(), route.extra_options.end(), word) ==
                    route.extra_options.end())
                    throw UsageError{"option --" + word + " does not apply to " + r.source_kind + " -> " + r.target};
            }
            return route;
        }
        // Gathered on the way for the error message, so the user sees targets that would work for
        // this form of the source.
        if (usable) targets += (targets.empty() ? "" : ", ") + route.target;
    }
    const std::string what = r.source_is_folder ? "a folder of " + r.source_kind + " files" : r.source_kind + " files";
    // A folder of MAT files with --as-table and the target hdf5 gives: cannot convert a folder of
    // mat files to 'hdf5' (targets: wav, raw, parquet, csv).
    throw UsageError{"cannot convert " + what + " to '" + r.target + "'" +
                     (targets.empty() ? std::string(" (no route)") : " (targets: " + targets + ")")};
}

// The order of the steps matters: parse, complete the request, copy standard input, attach the
// report, check that the source exists, settle the kind, then convert. Each step uses what the one
// before has put into the request, and errors pass through as exceptions to the caller.
int run_convert_command(const std::vector<std::string>& args, std::ostream& out) {
    CommandLine line("convert", "Converts a file, a folder of files or standard input into another format.");
    ConvertRequest r;
    std::optional<std::string> source, to;
    add_convert_options(line, r, source, to, false);
    line.app().footer(routes_footer(convert_routes(), true));
    if (!line.parse(args, out)) return kExitOk;
    finish_convert_request(line, r, source, to);
    // Declared at function level because r.source refers to the file it stands for until the
    // conversion has ended.
    std::optional<InputPath> input;
    if (r.source_is_stdin) {
        // The kind from --from becomes the extension, so the input gets a suffix that fits its
        // format; finish_convert_request has made sure that a kind is there.
        input.emplace("-", "." + r.source_kind);
        r.source = input->path();
    }
    ReportStream report(out, !r.verbose, "convert");
    // The report has the last word on whether anything is shown, so the flag is read back from it
    // before the routes copy it.
    r.verbose = report.verbose();
    r.out = &report;
    // A missing source is the library's failure (PathMissing), not a usage mistake.
    (void)Quarnel::_as_path(r.source);
    // Folders of signal files in formats no table route reads (WAV) convert too.
    std::vector<std::string> signal_kinds;
    // Under the same condition that signal_source sets for the target, the readable formats count
    // as known kinds. With --as-table they are left out, so a folder of nothing but WAV files then
    // ends in the error asking for --from.
    if (!r.as_table && signal_target(r.target) != nullptr)
        for (const Quarnel::FileFormat& f : Quarnel::file_formats())
            if (f.readable) signal_kinds.emplace_back(f.key);
    settle_source_kind(r, convert_routes(), signal_kinds);
    std::vector<fs::path> written;
    if (r.source_is_folder) {
        written = convert_folder(r);
    } else {
        // A large file shows its progress on a terminal: reading, then the samples written.
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(r.source, ec);
        // A size that cannot be read counts as small, so no progress is shown for it. The size is
        // in bytes, and the factor of 2 makes the limit that of kProgressSamples samples of 16
        // bits.
        const bool large = !ec && size >= 2 * kProgressSamples;
        const std::string name = input ? std::string("standard input") : Quarnel::path_utf8(r.source.filename());
        report.phase("reading " + name, large);
        // The signal route has the first choice; an empty result means the file is a plain table
        // or was not eligible, and the table route then reads it anew. The settled kind is needed
        // by now, since the reader looks it up.
        if (const std::optional<Quarnel::SignalFile> signal = signal_source(r, r.source, [&r](const fs::path& p) {
                return Quarnel::read_signal_file(p, Quarnel::format_named(r.source_kind)->id);
            })) {
            written = signal_file_route(r, *signal, report.samples(signal->record.n_samples()));
        } else {
            report.phase("converting " + name, large);
            // Must be in the request before the route is called, because the route functions copy
            // it into their options.
            r.progress = report.rows(large);
            written = find_route(r, convert_routes()).file(r);
        }
    }
    // The report is closed before the paths are printed. They go to out itself and not through the
    // report, so they also appear with --quiet, one per line, ready for another program to read.
    report.finish();
    for (const fs::path& p : written) out << Quarnel::path_utf8(p) << '\n';
    out.flush();
    return kExitOk;
}

}  // namespace ondrel::cli
