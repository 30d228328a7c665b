/*
 * Moves sampled signals between file formats by way of one in-memory SignalFile, which holds the
 * samples, rate, name and optional recipe. Reading is dispatched on the format; the CSV reader
 * here accepts a file only if its JSON comment line and its header both fit the signal layout.
 * Conversion checks the samples and resolves the destination, then writes CSV and SigMF through
 * their own writers and the other targets through the chunked writer. Two further functions start
 * from a table record: one writes its columns to a MAT-file, the other picks one signal out of it
 * as a SignalFile.
 */
#include "quarnel/convert/signal_files.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "quarnel/conversion.h"
#include "quarnel/convert/payload_support.h"
#include "quarnel/convert/table_export.h"
#include "quarnel/csv/csv_read.h"
#include "quarnel/errors.h"
#include "quarnel/files.h"
#include "quarnel/json.h"
#include "quarnel/mat/mat_writer.h"
#include "quarnel/printing.h"
#include "quarnel/raw/sigmf.h"
#include "quarnel/text.h"

namespace fs = std::filesystem;

namespace Quarnel {

namespace {

// The first line of a file, when it is short enough to be a comment line.
std::optional<std::string> first_line(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string line;
    // Stops at 1 MiB (1 << 20 bytes), so a large file without line breaks isn't pulled into memory
    // just to look for a comment. A line that reaches the limit counts as no line at all.
    constexpr std::size_t limit = 1u << 20;
    char c = 0;
    while (line.size() < limit && in.get(c) && c != '\n') line.push_back(c);
    if (line.size() >= limit) return std::nullopt;
    // The file is opened in binary mode, so a CRLF line still carries its carriage return here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// The JSON object of the CSV layout's comment line, without its "#".
std::optional<Json> csv_signal_comment(const fs::path& path) {
    std::optional<std::string> line = first_line(path);
    if (!line || line->empty() || line->front() != '#') return std::nullopt;
    const std::string_view text = trim(std::string_view(*line).substr(line->find_first_not_of('#')));
    if (text.empty() || text.front() != '{') return std::nullopt;
    try {
        Json j = parse_json(text);
        const Json* dtype = j.get("dtype");
        // The dtype member is what marks the comment as a signal's. Later code relies on this
        // check: read_csv_signal_file dereferences the member without testing it again.
        if (dtype == nullptr || dtype->kind != Json::String || (dtype->str != "int16" && dtype->str != "float32"))
            return std::nullopt;
        return j;
    } catch (const InvalidValue&) {
        // A comment that merely looks like JSON means an ordinary CSV file, not an error, so the
        // caller gets an empty result.
        return std::nullopt;
    }
}

// The column's values in `type`, each of which must be one of that type.
DataArray narrowed_exactly(const DataArray& column, ElementType type, const std::string& what) {
    const std::size_t n = column.size();
    DataArray out = DataArray::uninitialized(DType(type), Shape{n});
    for (std::size_t i = 0; i < n; ++i) {
        const double v = column.as_double(i);
        if (type == ElementType::Int16) {
            // The range test is written as a negation so that NaN, which fails every comparison,
            // is refused too. It also has to come before the cast, since converting an
            // out-of-range double to an integer is undefined. For example, 32767 passes, while
            // 32768 and 1.5 throw.
            if (!(v >= -32768.0 && v <= 32767.0) || v != std::floor(v))
                throw InvalidValue(what + " row " + std::to_string(i + 1) + " holds " + format_real(v) +
                                   ", which is not an int16 sample");
            out.data<std::int16_t>()[i] = static_cast<std::int16_t>(v);
        } else {
            // The text of a float32 sample reads as the double nearest to it, which narrows back to the sample.
            const auto f = static_cast<float>(v);
            // Only a finite value that overflows is refused, such as 1e39. An infinity or NaN
            // already in the column is a valid float32 sample and passes through.
            if (std::isinf(f) && std::isfinite(v))
                throw InvalidValue(what + " row " + std::to_string(i + 1) + " holds " + format_real(v) +
                                   ", which is beyond the float32 range");
            out.data<float>()[i] = f;
        }
    }
    return out;
}

// Pads the label before adding the colon, so colons line up across report lines: at width 26, a
// label of 20 characters gets 6 spaces. A longer label is kept whole.
std::string padded(std::string label, std::size_t width) {
    if (label.size() < width) label.append(width - label.size(), ' ');
    return label + ": ";
}

std::string kind_name(Format f) {
    return std::string(format_info(f).report_name);
}

}  // namespace

// An empty result means the file is not in the signal layout, so it is no error. Once comment and
// header both match, bad content throws InvalidValue instead.
std::optional<SignalFile> read_csv_signal_file(const fs::path& path) {
    const fs::path src = _as_path(path);
    std::optional<Json> comment = csv_signal_comment(src);
    if (!comment) return std::nullopt;
    const CsvDataFile csv = read_csv_file(src, {.register_vectors = false});
    const std::vector<std::string>& names = csv.variable_names;
    // The first column may have any name, since it names the signal. "x,fs" and "x,fs,dt,T" are
    // accepted and "x,fs,dt" is not. The dt and T columns are matched by name only; their values
    // aren't used.
    const bool layout = csv.has_header && (names.size() == 2 || names.size() == 4) && names[1] == "fs" &&
                        (names.size() == 2 || (names[2] == "dt" && names[3] == "T"));
    if (!layout) return std::nullopt;
    const DataArray& rates = csv.get("fs");
    const std::string where = format_path(src);
    // The row count is tested here because the rate is taken from row 0 just below. A layout file
    // without data rows therefore throws.
    if (!rates.is_numeric() || rates.size() == 0)
        throw InvalidValue("The column 'fs' of " + where + " does not hold the sampling frequency");
    const double rate = rates.as_double(0);
    // The rate is repeated on each row, and one SignalFile holds a single rate, so every row must
    // equal the first exactly.
    for (std::size_t i = 1; i < rates.size(); ++i)
        if (rates.as_double(i) != rate) throw InvalidValue("The column 'fs' of " + where + " does not hold one value");
    const DataArray& column = csv.get(names[0]);
    if (!column.is_numeric()) throw InvalidValue("The column " + quote(names[0]) + " of " + where + " is not numeric");
    // CSV text carries no sample type, so the comment's dtype decides what the column is narrowed
    // to.
    const ElementType type = comment->get("dtype")->str == "int16" ? ElementType::Int16 : ElementType::Float32;
    SignalFile s;
    s.record.path = src;
    s.record.signal = narrowed_exactly(column, type, "The column " + quote(names[0]) + " of " + where);
    s.record.fs = rate;
    s.record.dtype_name = s.record.signal.dtype().name();
    s.name = names[0];
    // With this member present, the whole comment object becomes the recipe, not just the member's
    // value. Without it, the comment only states facts about the signal and the recipe stays
    // empty.
    if (comment->get("ondrel_recipe") != nullptr) {
        std::ostringstream text;
        json_write(text, *comment);
        s.recipe = text.str();
    }
    s.format = Format::Csv;
    return s;
}

void write_signal_csv(const SignalFile& signal, const fs::path& output, bool overwrite) {
    check_signal_samples(signal.record.signal, quote(signal.name));
    std::string comment;
    if (signal.recipe) {
        // The recipe itself serves as the comment line, compacted because csv_signal_comment reads
        // just one line. That reader also looks for dtype at the top level, so the recipe must
        // carry it for the file to be recognised as a signal again.
        comment = compact_json(*signal.recipe);
    } else {
        std::ostringstream facts;
        facts << "{\"dtype\":";
        json_string(facts, signal.record.dtype_name);
        // Of these facts, read_csv_signal_file uses only dtype. It takes the rate from the fs
        // column and the name from the header.
        facts << ",\"n_samples\":" << signal.record.n_samples() << ",\"fs\":";
        Json rate;
        rate.kind = Json::Number;
        rate.num = signal.record.fs;
        json_write(facts, rate);
        facts << ",\"signal_name\":";
        json_string(facts, signal.name);
        facts << '}';
        comment = facts.str();
    }
    const Table table = _raw_signal_to_dataframe(signal.record, signal.name);
    _write_csv_table(output, table, overwrite, {comment});
}

std::optional<SignalFile> read_signal_file(const fs::path& path, Format format) {
    switch (format) {
        case Format::Hdf5:
            return read_hdf5_signal_file(path);
        case Format::Parquet:
            return read_parquet_signal_file(path);
        case Format::Mat:
            return read_mat_signal_file(path);
        case Format::Wav:
            return read_wav_signal_file(path);
        case Format::Csv:
            return read_csv_signal_file(path);
        case Format::Raw:
            return read_sigmf_signal_file(path);
    }
    return std::nullopt;
}

fs::path convert_signal_file(const SignalFile& source, const fs::path& destination, Format target,
                             const SignalConversionOptions& options, std::ostream& out) {
    // Works on a copy, so a new signal name doesn't alter the caller's SignalFile.
    SignalFile signal = source;
    if (options.signal_name) signal.name = *options.signal_name;
    check_signal_samples(signal.record.signal, quote(signal.name));
    const fs::path output = resolve_destination(signal.record.path, destination, target);
    // Runs before any progress call or writing, on the resolved path rather than the destination
    // as given.
    _check_overwrite(output, options.overwrite);
    const WriteProgress& progress = options.write.progress;
    if (progress) progress(0.0);
    // The CSV and SigMF writers take no progress callback, so for them progress goes straight from
    // 0 to 1. The chunked writer receives the callback through the copied write options.
    if (target == Format::Csv) {
        write_signal_csv(signal, output, options.overwrite);
        if (progress) progress(1.0);
    } else if (target == Format::Raw) {
        write_sigmf_signal_file(signal, output, options.overwrite);
        if (progress) progress(1.0);
    } else {
        RawSignalChunks chunks;
        chunks.path = output;
        chunks.samples = SampleChunks::of(signal.record.signal);
        chunks.fs = signal.record.fs;
        chunks.dtype_name = signal.record.dtype_name;
        SignalFileWriteOptions w = options.write;
        // The outer overwrite option replaces the one inside options.write, and any into value set
        // by the caller is dropped.
        w.overwrite = options.overwrite;
        w.into = nullptr;
        write_signal_file(chunks, signal.name, signal.recipe, target, output, w);
    }
    if (options.verbose) {
        _report(out,
                padded("Source " + kind_name(source.format) + " signal file", 26) + format_path(source.record.path));
        _report(out, padded("Destination " + kind_name(target) + " file", 26) + format_path(output));
        if (target == Format::Raw) _report(out, "  metadata  : " + format_path(sigmf_meta_path(output)));
        _report(out, "  signal    : " + signal.name);
        _report(out, "  dtype     : " + signal.record.dtype_name);
        _report(out, "  samples   : " + std::to_string(signal.record.n_samples()));
        _report(out, "  fs        : " + format_real(signal.record.fs) + " Hz");
        // A missing recipe is reported as "none" for every target. Only an existing recipe can be
        // reported as not kept, and only for MAT.
        _report(out,
                std::string("  recipe    : ") + (!signal.recipe          ? "none"
                                                 : target == Format::Mat ? "not kept (a MAT-file has no place for it)"
                                                                         : "kept"));
    }
    return output;
}

fs::path write_table_to_mat(const ParquetDataFile& item, const fs::path& output, bool overwrite, bool do_compression) {
    if (item.variable_names.empty()) throw InvalidValue("No variables to write from " + format_path(item.path));
    // Different column names can turn into the same MAT name; the allocator keeps their payload
    // keys apart.
    MatNameAllocator names;
    ValueMap payload;
    for (const std::string& name : item.variable_names)
        payload.set(names.take(name), _to_mat_compatible(DataValue(item.get(name))));
    // The payload is complete by now, so a column that fails to convert does so before the parent
    // folder is created.
    _check_overwrite(output, overwrite);
    _ensure_parent(output);
    write_mat_payload(output, payload, do_compression, overwrite);
    return output;
}

// Fills in neither the recipe nor the format. A caller that passes the result to
// convert_signal_file should set the format first, because the report prints it.
SignalFile signal_of_table(const ParquetDataFile& item, const std::optional<std::string>& signal,
                           std::optional<double> fs) {
    const SignalAndRate s = _signal_for_wav(item, signal, fs);
    SignalFile out;
    out.record.path = item.path;
    out.record.signal = s.signal;
    out.record.fs = s.fs;
    out.record.dtype_name = s.signal.dtype().name();
    out.name = s.name;
    return out;
}

}  // namespace Quarnel
