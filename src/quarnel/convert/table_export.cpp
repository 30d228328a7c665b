/*
 * Turns table records and raw signals into CSV, WAV, MAT or raw signal files. A record becomes a
 * table of equal-length columns for CSV, or one signal with its sampling frequency for WAV. The
 * destination is then worked out from the record's path and the caller's choice, and a format
 * writer produces the file. Single-file and directory exports share one dispatcher, which reads
 * the source, calls the matching writer and returns the report lines and progress note. Columns
 * may borrow arrays from the record or from the table holder, so both must stay alive until the
 * write has finished.
 */
#include "quarnel/convert/table_export.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <utility>

#include "quarnel/atomic_file.h"
#include "quarnel/conversion.h"
#include "quarnel/convert/cells.h"
#include "quarnel/convert/parquet_hdf5.h"
#include "quarnel/convert/signal_files.h"
#include "quarnel/raw/sigmf.h"
#include "quarnel/errors.h"
#include "quarnel/files.h"
#include "quarnel/formats.h"
#include "quarnel/printing.h"
#include "quarnel/wav/wav.h"

namespace fs = std::filesystem;

namespace Quarnel {

namespace {

// A table and the arrays its columns borrow.
struct ExportTable {
    // Holds just the repeated one-element columns. Full-length columns are built straight on the
    // record's own arrays, so the record has to outlive this table too.
    std::vector<DataArray> keep;
    Table table;
};

// Finds the longest variable first, then accepts a variable only if it has that length or exactly
// one element. Sizes 5, 1 and 5 give five rows, with the single value repeated; sizes 5 and 3 are
// refused, and so are 5 and 0. A record without variables is refused before that.
ExportTable export_table(const ParquetDataFile& item) {
    if (item.variable_names.empty()) throw InvalidValue("No variables to write from " + format_path(item.path));
    std::size_t longest = 0;
    for (const std::string& name : item.variable_names) longest = std::max(longest, item.get(name).size());
    ExportTable out;
    bool refuse = false;
    for (const std::string& name : item.variable_names) {
        const std::size_t n = item.get(name).size();
        refuse = refuse || (n != longest && n != 1);
    }
    // The size list is built only on failure, and it names every variable rather than the first
    // odd one, so the user can see which lengths disagree.
    if (refuse) {
        std::vector<std::pair<std::string, std::size_t>> sizes;
        for (const std::string& name : item.variable_names) sizes.emplace_back(name, item.get(name).size());
        throw InvalidValue("Variables have unequal lengths in " + format_path(item.path) + ": " + format_map(sizes) +
                           ". Parquet requires equal-length columns.");
    }
    // Needed for correctness, not only speed: the columns borrow the arrays in keep, and a
    // reallocation while later ones are added would move arrays that earlier columns already refer
    // to. The count of variables is an upper bound on what is pushed.
    out.keep.reserve(item.variable_names.size());
    for (const std::string& name : item.variable_names) {
        const DataArray& a = item.get(name);
        // When every variable has one element, longest is 1 and they all take this branch, so
        // nothing is repeated.
        if (a.size() == longest) {
            out.table.columns.push_back(_vector_to_column(name, a));
            continue;
        }
        // One element beside longer vectors: repeated on every row.
        DataArray repeated;
        // Object elements are C++ values with their own copy rules, so they are duplicated through
        // the vector constructor. The byte copy in the other branch suits plain fixed-size
        // elements only.
        if (a.element_type() == ElementType::Object) {
            std::vector<DataValue> values(longest, a.data<DataValue>()[0]);
            repeated = DataArray::from_values(std::move(values));
        } else {
            repeated = DataArray::uninitialized(a.dtype(), {longest});
            const std::size_t item_size = a.item_size();
            auto* dst = static_cast<unsigned char*>(repeated.raw_data());
            const auto* src = static_cast<const unsigned char*>(a.raw_data());
            // Row i starts at byte i * item_size. With 8-byte elements and three rows, the same
            // source bytes land at offsets 0, 8 and 16.
            for (std::size_t i = 0; i < longest; ++i) std::memcpy(dst + i * item_size, src, item_size);
        }
        out.keep.push_back(std::move(repeated));
        out.table.columns.push_back(_vector_to_column(name, out.keep.back()));
    }
    return out;
}

// Without an output the file goes beside the record under the format's default suffix, so
// run1.parquet exported as CSV gives run1.csv. A given output is left to resolve_destination.
fs::path export_output(const fs::path& record_path, const std::optional<fs::path>& output, Format format) {
    if (!output) return _with_suffix(record_path, format_info(format).default_suffix());
    return resolve_destination(record_path, *output, format);
}

// Reads each element as a double and narrows it, so digits beyond float precision are lost. The
// result is a new one-dimensional array whatever the input's shape; the input is not changed.
DataArray to_float32(const DataArray& a) {
    DataArray out = DataArray::uninitialized(DType(ElementType::Float32), {a.size()});
    float* dst = out.data<float>();
    for (std::size_t i = 0; i < a.size(); ++i) dst[i] = static_cast<float>(a.as_double(i));
    return out;
}

bool blank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

// Quotes only when a reader would otherwise split or trim the text: a"b becomes "a""b", and a
// leading or trailing blank also forces quotes. Empty text comes back empty, so a caller that must
// tell it from a missing value has to write the quotes itself.
std::string _csv_field(std::string_view text) {
    const bool quote_it = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                          (!text.empty() && (blank(text.front()) || blank(text.back())));
    if (!quote_it) return std::string(text);
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (char c : text) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

void _write_csv_table(const fs::path& output, const Table& table, bool overwrite,
                      const std::vector<std::string>& comments) {
    std::vector<ColumnCells> cells;
    cells.reserve(table.columns.size());
    for (const Column& c : table.columns) cells.emplace_back(c);
    const std::size_t rows = table.num_rows();
    // All writing goes to the path handed to the callback, while the error messages name the final
    // output, which is the path the user knows.
    write_atomically(output, overwrite, [&](const fs::path& into) {
        std::ofstream out(into, std::ios::binary | std::ios::trunc);
        if (!out) throw InvalidValue("Cannot write " + format_path(output));
        std::string buffer;
        buffer.reserve(1 << 20);
        for (const std::string& line : comments) buffer += "# " + line + "\r\n";
        for (std::size_t k = 0; k < table.columns.size(); ++k) {
            if (k) buffer.push_back(',');
            buffer += _csv_field(table.columns[k].name);
        }
        buffer += "\r\n";
        for (std::size_t r = 0; r < rows; ++r) {
            for (std::size_t k = 0; k < cells.size(); ++k) {
                // The separator is written before the cell is looked at. The later continue
                // statements therefore leave an empty field and keep the column count: 1, missing,
                // 3 becomes 1,,3.
                if (k) buffer.push_back(',');
                const ColumnCells& c = cells[k];
                if (!c.valid(r)) continue;
                const ColumnType t = c.type();
                if (t == ColumnType::Float64 || t == ColumnType::Float32) {
                    const double v = c.real(r);
                    if (std::isnan(v)) continue;  // a missing number
                    buffer += c.text(r);
                } else if (t == ColumnType::TimestampNs) {
                    // The smallest 64-bit integer marks a missing timestamp even when the cell
                    // counts as valid, so it is left empty like NaN.
                    if (static_cast<std::int64_t>(c.integer(r)) == std::numeric_limits<std::int64_t>::min()) continue;
                    buffer += c.text(r);
                } else if (t == ColumnType::String || t == ColumnType::Binary) {
                    const std::string s = c.text(r);
                    // An empty string is written as a pair of quotes, which keeps it distinct from
                    // a missing value, whose field has nothing between the commas.
                    buffer += s.empty() ? std::string("\"\"") : _csv_field(s);
                } else {
                    buffer += c.text(r);
                }
            }
            buffer += "\r\n";
            // Text is handed to the stream in pieces of about 1 MiB, tested after whole rows, so a
            // long row can push the buffer past that size. The remainder goes out after the loop.
            if (buffer.size() >= (1u << 20)) {
                out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                buffer.clear();
            }
        }
        out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        out.close();
        // Stream errors stay set once they occur, so this single test after closing covers all the
        // earlier writes as well as the final flush.
        if (!out) throw InvalidValue("Cannot write " + format_path(output) + " (disk full?)");
    });
}

fs::path write_table_to_csv(const ParquetDataFile& item, const std::optional<fs::path>& output,
                            const CsvExportOptions& options) {
    // Built before the destination is touched, so a record with unequal lengths fails before a
    // parent folder is prepared.
    const ExportTable t = export_table(item);
    const fs::path out = export_output(item.path, output, Format::Csv);
    _check_overwrite(out, options.overwrite);
    _ensure_parent(out);
    _write_csv_table(out, t.table, options.overwrite);
    return out;
}

fs::path write_raw_signal_to_csv(const RawSignalFile& item, const std::optional<fs::path>& output,
                                 const CsvExportOptions& options) {
    SignalFile signal;
    signal.record = item;
    signal.name = _path_stem(item.path);
    const fs::path out = export_output(item.path, output, Format::Csv);
    _check_overwrite(out, options.overwrite);
    _ensure_parent(out);
    write_signal_csv(signal, out, options.overwrite);
    return out;
}

// Settles the sampling frequency first, then the signal. A variable "fs" in the record takes
// precedence, and the argument may only repeat its value. An explicitly named signal skips the
// search through the candidates but must still have an accepted element type.
SignalAndRate _signal_for_wav(const ParquetDataFile& item, const std::optional<std::string>& signal,
                              std::optional<double> fs) {
    const DataArray* fs_array = item.variables.find("fs");
    if (!fs_array && !fs)
        throw InvalidValue("A signal needs the sampling frequency: " + format_path(item.path) +
                           " holds no variable 'fs' (give --fs HZ)");
    // The 0.0 never survives: with no argument the check above guarantees a variable "fs", and the
    // block below overwrites the rate.
    double rate = fs.value_or(0.0);
    if (fs_array) {
        if (!fs_array->is_numeric() || fs_array->size() == 0)
            throw InvalidValue("The variable 'fs' of " + format_path(item.path) + " is not a number");
        rate = fs_array->as_double(0);
        bool one_value = true;
        // Compares exactly and stops at the first difference. A column of 1000, 1000, 1000 gives
        // 1000, while 1000, 1000, 1000.5 is refused. This accepts tables in which the frequency
        // was repeated on every row.
        for (std::size_t i = 1; i < fs_array->size() && one_value; ++i) one_value = fs_array->as_double(i) == rate;
        if (!one_value)
            throw InvalidValue("The variable 'fs' of " + format_path(item.path) + " does not hold one value");
        if (fs && *fs != rate)
            throw InvalidValue(format_path(item.path) + " holds fs = " + format_real(rate) + "; --fs " +
                               format_real(*fs) + " is for files without one");
    }

    SignalAndRate out;
    out.fs = rate;
    if (signal) {
        out.name = *signal;
    } else {
        // Names that describe a recording rather than hold its samples. Without this list, a
        // record with "time" and one measured channel would have two numeric candidates and be
        // refused as ambiguous.
        static const char* const parameters[] = {"fs",   "dt",    "T",           "n_samples",
                                                 "time", "dtype", "source_name", "source_path"};
        std::vector<std::string> candidates;
        for (const std::string& name : item.variable_names) {
            if (std::find(std::begin(parameters), std::end(parameters), name) != std::end(parameters)) continue;
            if (item.get(name).is_numeric()) candidates.push_back(name);
        }
        if (candidates.size() != 1)
            throw InvalidValue("A WAV file holds one signal; " + format_path(item.path) +
                               (candidates.empty() ? std::string(" holds none")
                                                   : " holds " + format_list(candidates) + " (choose one)"));
        out.name = candidates.front();
    }
    const DataArray& a = item.get(out.name);
    switch (a.element_type()) {
        case ElementType::Int16:
        case ElementType::Float32:
            out.signal = a;
            break;
        // Narrowed to float32 here, since only int16 and float32 go on to the writer. Other types,
        // int32 for example, are refused instead of being rescaled.
        case ElementType::Float64:
            out.signal = to_float32(a);
            break;
        default:
            throw InvalidValue("A WAV file holds int16 or floating-point samples; " + quote(out.name) + " holds " +
                               a.dtype().name());
    }
    // A column stored with shape (1000, 1) becomes a plain vector of 1000 samples.
    if (out.signal.ndim() != 1) out.signal = out.signal.reshaped({out.signal.size()});
    return out;
}

fs::path write_record_to_wav(const ParquetDataFile& item, const std::optional<fs::path>& output,
                             const WavExportOptions& options) {
    const SignalAndRate s = _signal_for_wav(item, options.signal, options.fs);
    const fs::path out = export_output(item.path, output, Format::Wav);
    WavOptions w;
    w.overwrite = options.overwrite;
    return write_wav(out, s.signal, s.fs, w);
}

fs::path write_raw_signal_to_wav(const RawSignalFile& item, const std::optional<fs::path>& output,
                                 const WavExportOptions& options) {
    const fs::path out = export_output(item.path, output, Format::Wav);
    WavOptions w;
    w.overwrite = options.overwrite;
    DataArray samples = item.signal;
    // Only the local variable is replaced, so the caller's record keeps its float64 samples.
    if (samples.element_type() == ElementType::Float64) samples = to_float32(samples);
    return write_wav(out, samples, item.fs, w);
}

namespace {

struct ExportResult {
    fs::path written;
    std::vector<std::string> lines;  // the report lines after the destination line
    std::string note;                // the directory progress note
};

bool is_export_target(const std::string& target) {
    return target == "csv" || target == "wav" || target == "mat" || target == "raw";
}

[[noreturn]] void refuse_target(const std::string& target) {
    throw InvalidValue("Unknown export target " + quote(target) + ". Use 'csv', 'wav', 'mat' or 'raw'.");
}

// Unknown targets would come out as "CSV", so callers check the target first; export_file relies
// on export_one having done so.
std::string upper_name(const std::string& target) {
    if (target == "mat") return "MATLAB";
    if (target == "raw") return "raw signal";
    return target == "wav" ? "WAV" : "CSV";
}

// The source kind decides the path: when read_raw is set the file is read as a raw signal and
// read_table is not used. Raw signals go to WAV or CSV only; tables reach all four targets. An
// unknown target is refused before any file is read.
ExportResult export_one(const ExportSource& source, const fs::path& file, const std::optional<fs::path>& destination,
                        const std::string& target, const ExportOptions& o) {
    ExportResult r;
    const bool wav = target == "wav";
    if (!is_export_target(target)) refuse_target(target);
    if (source.read_raw) {
        const RawSignalFile rec = source.read_raw(file);
        if (wav) {
            WavExportOptions w;
            w.overwrite = o.overwrite;
            r.written = write_raw_signal_to_wav(rec, destination, w);
            r.lines = {"  samples   : " + std::to_string(rec.n_samples()),
                       "  fs        : " + format_real(rec.fs) + " Hz"};
            r.note = " (" + std::to_string(rec.n_samples()) + " samples, fs=" + format_real(rec.fs) + ")";
        } else if (target == "csv") {
            CsvExportOptions c;
            c.overwrite = o.overwrite;
            r.written = write_raw_signal_to_csv(rec, destination, c);
            r.lines = {"  variables : 4", "  samples   : " + std::to_string(rec.n_samples())};
            r.note = " (4 vars, " + std::to_string(rec.n_samples()) + " samples)";
        } else {
            throw InvalidValue("Raw signal files convert to " + upper_name(target) + " with their own routes");
        }
        return r;
    }
    const ParquetDataFile rec = source.read_table(file);
    if (wav || target == "raw") {
        SignalFile s = signal_of_table(rec, o.signal, o.fs);
        if (wav) {
            WavExportOptions w;
            w.overwrite = o.overwrite;
            // Passes on the name that signal_of_table settled on, so the samples written and the
            // name reported belong to the same variable.
            w.signal = s.name;
            w.fs = o.fs;
            r.written = write_record_to_wav(rec, destination, w);
        } else {
            const fs::path out = export_output(rec.path, destination, Format::Raw);
            r.written = write_sigmf_signal_file(s, out, o.overwrite);
        }
        const std::size_t n = s.record.n_samples();
        r.lines = {"  signal    : " + s.name, "  samples   : " + std::to_string(n),
                   "  fs        : " + format_real(s.record.fs) + " Hz"};
        r.note = " (" + s.name + ", " + std::to_string(n) + " samples, fs=" + format_real(s.record.fs) + ")";
    } else {
        if (target == "mat") {
            const fs::path out = export_output(rec.path, destination, Format::Mat);
            r.written = write_table_to_mat(rec, out, o.overwrite, o.do_compression);
        } else {
            CsvExportOptions c;
            c.overwrite = o.overwrite;
            r.written = write_table_to_csv(rec, destination, c);
        }
        r.lines = {"  variables : " + std::to_string(rec.n_variables()),
                   "  samples   : " + std::to_string(rec.n_samples())};
        r.note = " (" + std::to_string(rec.n_variables()) + " vars, " + std::to_string(rec.n_samples()) + " samples)";
    }
    return r;
}

// Pads but never cuts. At width 26, "Source Parquet file" (19 characters) gets seven blanks, while
// "Destination raw signal file" (27) stays whole and its colon sits one place further right.
std::string padded(std::string label, std::size_t width) {
    if (label.size() < width) label.append(width - label.size(), ' ');
    return label + ": ";
}

}  // namespace

fs::path export_file(const ExportSource& source, const fs::path& file, const std::optional<fs::path>& destination,
                     const std::string& target, const ExportOptions& options, std::ostream& out) {
    const fs::path src = _require_source_file(file, source.not_found_prefix);
    const ExportResult r = export_one(source, src, destination, target, options);
    // Reporting comes after the export has returned, so a failed export prints none of these
    // lines.
    if (options.verbose) {
        const std::string upper = upper_name(target);
        _report(out, padded("Source " + source.kind_name + " file", 26) + format_path(src));
        _report(out, padded("Destination " + upper + " file", 26) + format_path(r.written));
        for (const std::string& line : r.lines) _report(out, line);
    }
    return r.written;
}

std::vector<fs::path> export_directory(const ExportSource& source, const fs::path& folder, const fs::path& destination,
                                       const std::function<std::vector<fs::path>(const fs::path&)>& selection,
                                       const std::string& parameter_name, const std::string& no_files_message,
                                       const std::string& target, const ExportOptions& o, std::ostream& out) {
    // Checked up front so that a wrong target stops the whole run once, instead of failing
    // separately for each file.
    if (!is_export_target(target)) refuse_target(target);
    const std::string upper = upper_name(target);
    DirectoryConversion c;
    c.parameter_name = parameter_name;
    c.select = selection;
    c.no_files_message = no_files_message;
    // This callback and the convert one capture by reference. That holds because
    // run_directory_conversion is called before this function returns; they must not be kept
    // beyond it.
    c.header = [&](std::size_t n, std::ostream& os) {
        _report(os, padded("Source " + source.kind_name + " directory", 30) + format_path(folder));
        _report(os, padded("Destination " + upper + " directory", 30) + format_path(destination));
        _report(os, padded("Files to convert", 30) + std::to_string(n));
    };
    // The other targets double as file extensions, giving ".csv", ".wav" and ".mat". "raw" does
    // not, so its suffix comes from the format table.
    c.default_extension = target == "raw" ? std::string(format_info(Format::Raw).default_suffix()) : "." + target;
    c.convert = [&](const fs::path& file, const fs::path& output) {
        return export_one(source, file, output, target, o).note;
    };
    c.first_route = o.first_route;
    c.format_name = upper;
    c.source_kind = source.kind_name;
    c.skip_invalid = o.skip_invalid;
    c.verbose = o.verbose;
    return run_directory_conversion(folder, destination, c, out);
}

}  // namespace Quarnel
