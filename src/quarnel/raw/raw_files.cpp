/*
 * Loads files that hold nothing but little-endian samples into one-dimensional arrays and converts
 * them, singly or by directory, to MAT, HDF5 or Parquet. Both routes get their record from
 * read_raw_signal_file, which checks the arguments and the file size before it allocates, and then
 * hand it to the writer of the target format. Directory conversions differ only in labels and in
 * that last write step, so they share one template that fills in the callbacks of
 * run_directory_conversion. The sampling frequency travels beside the record as a Frequency,
 * because the record keeps its numeric value but not whether it was given as an integer.
 */
#include "quarnel/raw/raw_files.h"

#include <algorithm>
#include <cerrno>
#include <bit>
#include <cmath>
#include <fstream>
#include <set>
#include <system_error>

#include "quarnel/conversion.h"
#include "quarnel/files.h"
#include "quarnel/printing.h"
#include "quarnel/registry.h"

namespace fs = std::filesystem;

namespace Quarnel {

namespace {

// Accepts a sample type given as text or as a DType and returns the DType paired with its
// canonical name, which is the spelling used in messages, reports and metadata.
std::pair<DType, std::string> normalize_dtype(const RawSampleType& dtype) {
    if (const auto* word = std::get_if<std::string>(&dtype))
        return _normalize_raw_signal_dtype(std::string_view(*word));
    return _normalize_raw_signal_dtype(std::get<DType>(dtype));
}

// Callers run this before 1.0 / fs and n / fs are computed, so neither division meets a zero or
// negative frequency.
void check_fs(const Frequency& fs) {
    // NaN is not positive either.
    if (!(fs.value > 0.0)) throw InvalidValue("fs must be positive, got " + fs.text());
}

// Example: 0x1234 becomes 0x3412; the cast drops the bits that the promoted left shift pushes
// above bit 15. Its one caller sits in a branch that is discarded on little-endian hosts, hence
// maybe_unused.
[[maybe_unused]] std::uint16_t swap16(std::uint16_t v) {
    return static_cast<std::uint16_t>((v >> 8) | (v << 8));
}
// The masks keep the two middle bytes apart: 0x12345678 gives 0x12 | 0x3400 | 0x560000 |
// 0x78000000 = 0x78563412.
[[maybe_unused]] std::uint32_t swap32(std::uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Reads `n_bytes` from the file straight into the array's storage.
void read_samples(const fs::path& path, DataArray& signal, std::uintmax_t n_bytes) {
    // Binary mode matters on Windows, where text mode would translate line-ending bytes that occur
    // inside samples.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw fs::filesystem_error("Could not open the raw signal file", path,
                                   std::error_code(errno, std::generic_category()));
    std::uintmax_t done = 0;
    char* dst = static_cast<char*>(signal.raw_data());
    // 2^26 bytes (64 MiB) per read, which keeps each request well inside streamsize. A 100 MiB
    // file takes two reads, of 67108864 and 37748736 bytes.
    constexpr std::uintmax_t CHUNK = std::uintmax_t{1} << 26;
    while (done < n_bytes) {
        const auto want = static_cast<std::streamsize>(std::min(CHUNK, n_bytes - done));
        in.read(dst + done, want);
        const auto got = in.gcount();
        // A short read still counts what it delivered; the stream is then in a failed state, so
        // the next pass gets 0 bytes and leaves the loop.
        if (got <= 0) break;
        done += static_cast<std::uintmax_t>(got);
    }
    // Catches a file that shrank after its size was taken, or a read error. Without it the tail of
    // the uninitialized array would pass for samples.
    if (done != n_bytes)
        throw InvalidValue("Could not read " + std::to_string(n_bytes) + " bytes from " + format_path(path) + " (got " +
                           std::to_string(done) + ")");
    // The samples are stored little-endian, so only a big-endian host has to reverse the bytes of
    // each element, in place. Every type other than Int16 is handled as a 32-bit real, so a
    // further sample type would need its own branch here.
    if constexpr (std::endian::native == std::endian::big) {
        if (signal.element_type() == ElementType::Int16) {
            for (auto& v : signal.span<std::int16_t>())
                v = static_cast<std::int16_t>(swap16(static_cast<std::uint16_t>(v)));
        } else {
            // bit_cast moves the bit pattern unchanged; an ordinary conversion would round the
            // value to an integer instead.
            for (auto& v : signal.span<float>()) v = std::bit_cast<float>(swap32(std::bit_cast<std::uint32_t>(v)));
        }
    }
}

std::string samples_line(const RawSignalFile& r) {
    return std::to_string(r.n_samples());
}

// The report lines every single-file converter prints.
void report_single(std::ostream& out, const fs::path& source, std::string_view destination_label,
                   const fs::path& output, const RawSignalFile& record, const Frequency& fs) {
    _report(out, "Source raw signal file    : " + format_path(source));
    _report(out, std::string(destination_label) + format_path(output));
    _report(out, "  dtype     : " + record.dtype_name);
    _report(out, "  samples   : " + samples_line(record));
    // Taken from the caller's Frequency and not from the record, so that a frequency given as the
    // integer 1000 prints as 1000 and not as 1000.0.
    _report(out, "  fs        : " + fs.text() + " Hz");
    _report(out, "  dt        : " + format_real(record.dt()) + " s");
    _report(out, "  T         : " + format_real(record.T()) + " s");
}

// The arguments common to the three directory converters, plus the texts in which they differ. The
// reference members own nothing, so the caller's arguments must outlive the run.
struct DirectoryRun {
    const fs::path& source;
    const fs::path& destination;
    const Frequency& fs;
    const RawSampleType& dtype;
    const std::string& extension;
    bool recursive;
    bool skip_invalid;
    bool verbose;
    const char* destination_label;  // "Destination MATLAB directory: "
    const char* format_name;        // "MATLAB"
    const char* default_extension;  // ".mat"
};

// Builds the callbacks for run_directory_conversion: select finds the inputs, before_files checks
// the arguments, and convert reads one file and passes the record to `write`, the only
// format-specific step. The callbacks capture locals of this function by reference, so they are
// valid only while it runs.
template <class Write>
std::vector<fs::path> run_raw_directory(const DirectoryRun& r, const FileRoute& first_route, std::ostream& out,
                                        Write write) {
    // Done first, so a blank extension throws before any folder is searched; the normalized form
    // also appears in the messages below.
    const std::string ext = _normalize_raw_extension(r.extension);
    DirectoryConversion c;
    c.parameter_name = "signal_directory";
    c.select = [&](const fs::path& src) { return _iter_raw_signal_paths(src, ext, r.recursive); };
    c.no_files_message = "No raw signal files with extension " + quote(ext) + " under " + format_path(r.source);
    // Lives outside the callbacks because both header and before_files assign it; they derive the
    // same name from the same sample type.
    std::string canonical;
    c.header = [&](std::size_t n, std::ostream& o) {
        _report(o, "Source raw-signal directory : " + format_path(r.source));
        _report(o, std::string(r.destination_label) + format_path(r.destination));
        canonical = normalize_dtype(r.dtype).second;  // an unknown sample type stops here
        _report(o, "Extension / dtype / fs      : " + ext + " / " + canonical + " / " + r.fs.text());
        _report(o, "Files to convert            : " + std::to_string(n));
    };
    c.before_files = [&] {
        // Wrong arguments stop the run instead of failing (and skipping) every file.
        canonical = normalize_dtype(r.dtype).second;
        check_fs(r.fs);
    };
    c.default_extension = r.default_extension;
    c.convert = [&](const fs::path& file, const fs::path& output) {
        ReadRawSignalOptions read;
        read.dtype = r.dtype;
        // A directory run leaves no entries in the data registry, so the signals of a large folder
        // are not all kept there.
        read.register_vectors = false;
        const RawSignalFile record = read_raw_signal_file(file, r.fs, read);
        write(record, output);
        // The returned text is the note for this one file, giving the sample count and canonical
        // type actually read.
        return " (" + std::to_string(record.n_samples()) + " samples, dtype=" + record.dtype_name + ")";
    };
    c.first_route = first_route;
    c.format_name = r.format_name;
    c.source_kind = "raw signal";
    c.skip_invalid = r.skip_invalid;
    c.verbose = r.verbose;
    return run_directory_conversion(r.source, r.destination, c, out);
}

}  // namespace

// Prints an integral frequency without a decimal part: 1000 gives "1000" when the integral flag is
// set and "1000.0" when it is not. The bound 9.2e18 lies just under 2^63 (about 9.223e18), so the
// cast to int64 cannot overflow; larger or non-finite values take the real form.
std::string Frequency::text() const {
    if (integral && std::isfinite(value) && std::abs(value) < 9.2e18)
        return format_int(static_cast<std::int64_t>(value));
    return format_real(value);
}

// Checks run from cheap to costly: file present, frequency positive, sample type known, size
// divisible. The array is allocated only after all of them pass, and the registry is touched only
// after the whole file has been read. An empty file is valid and gives 0 samples with T = 0.
RawSignalFile read_raw_signal_file(const fs::path& path, Frequency fs, const ReadRawSignalOptions& options) {
    const fs::path src = _as_path(path);
    std::error_code ec;
    // With the error_code overload a failed status query yields false and does not throw, so an
    // unreachable path is reported as not found too.
    if (!fs::is_regular_file(src, ec)) throw PathMissing("Raw signal file not found: " + format_path(src));
    check_fs(fs);
    const auto [dtype, canonical] = normalize_dtype(options.dtype);
    const std::size_t item = dtype.item_size();
    const std::uintmax_t n_bytes = fs::file_size(src);
    // A remainder means a truncated file or the wrong sample type. With 4-byte samples, 10 bytes
    // leave 2 over and are refused, while 12 bytes give 3 samples.
    if (n_bytes % item != 0)
        throw InvalidValue("File size (" + std::to_string(n_bytes) + " bytes) is not a multiple of " + canonical +
                           " sample size (" + std::to_string(item) + " bytes): " + format_path(src));
    const std::size_t n = static_cast<std::size_t>(n_bytes / item);

    // Skips clearing memory that is about to be overwritten: read_samples either fills all
    // n_bytes, which equal n * item after the check above, or throws.
    DataArray signal = DataArray::uninitialized(dtype, {n});
    read_samples(src, signal, n_bytes);

    RawSignalFile record;
    record.path = src;
    record.signal = signal;
    // Only the number is kept here; whether it was an integer survives in the "fs" metadata entry.
    record.fs = fs.value;
    record.dtype_name = canonical;
    record.meta.set("n_samples", DataValue(static_cast<std::int64_t>(n)));
    record.meta.set("n_bytes", DataValue(static_cast<std::int64_t>(n_bytes)));
    record.meta.set("dtype", DataValue(canonical));
    record.meta.set("fs", fs.integral ? DataValue(static_cast<std::int64_t>(fs.value)) : DataValue(fs.value));
    // Both in seconds: 500 samples at 1000 Hz give dt = 0.001 and T = 0.5. T is the sample count
    // times dt, not the time of the last sample, which is one dt earlier.
    record.meta.set("dt", DataValue(1.0 / fs.value));
    record.meta.set("T", DataValue(static_cast<double>(n) / fs.value));
    // Describes the byte order in the file; the array in memory is in the host's own order.
    record.meta.set("byteorder", DataValue("little"));

    // Registers the signal together with fs, dt and T as zero-dimensional arrays, so that every
    // value in the entry is an array, unlike the plain numbers in the metadata.
    if (options.register_vectors) {
        ValueMap entry;
        entry.set("signal", DataValue(record.signal));
        entry.set("fs", DataValue(DataArray::scalar(record.fs)));
        entry.set("dt", DataValue(DataArray::scalar(record.dt())));
        entry.set("T", DataValue(DataArray::scalar(record.T())));
        register_data_vectors(registry_key(src, options.store_key), std::move(entry));
    }
    return record;
}

void print_raw_signal_summary(const RawSignalFile& item, std::ostream& out) {
    _report(out, "File      : " + format_path(item.path));
    _report(out, "  dtype   : " + item.dtype_name);
    _report(out, "  samples : " + std::to_string(item.n_samples()));
    // The record holds a plain real, so 1000 prints as "1000.0 Hz" here, whereas the converters'
    // report prints an integral frequency as "1000 Hz".
    _report(out, "  fs      : " + format_real(item.fs) + " Hz");
    _report(out, "  dt      : " + format_real(item.dt()) + " s");
    _report(out, "  T       : " + format_real(item.T()) + " s");
    std::string line =
        "  signal  : shape=" + format_shape(item.signal.shape()) + ", dtype=" + item.signal.dtype().name();
    // An empty signal has no extremes, so its line stops after shape and dtype. Otherwise NaN
    // elements are ignored and infinities count towards the range.
    if (item.signal.is_numeric() && item.signal.size() > 0) {
        const ArrayStats st = array_stats(item.signal, false);
        // A signal of NaN only has no ordered element: its range is nan.
        line +=
            ", min=" + (st.found ? st.min : std::string("nan")) + ", max=" + (st.found ? st.max : std::string("nan"));
    }
    _report(out, line);
}

// Trims white space, lowers the case and makes sure of a leading dot, so " SIG ", "sig" and ".Sig"
// all become ".sig". Applying it to its own result changes nothing, which lets run_raw_directory
// and _iter_raw_signal_paths both call it.
std::string _normalize_raw_extension(std::string_view extension) {
    const auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!extension.empty() && is_space(extension.front())) extension.remove_prefix(1);
    while (!extension.empty() && is_space(extension.back())) extension.remove_suffix(1);
    // Tested after trimming, so text of blanks alone is refused as well; it also guarantees that
    // out.front() below has a character to look at.
    if (extension.empty()) throw InvalidValue("Raw-signal extension must be non-empty (e.g. 'sig').");
    std::string out = lower(extension);
    if (out.front() != '.') out.insert(out.begin(), '.');
    return out;
}

// Lists the raw files under a folder, sorted and without duplicates. A path that is itself a
// regular file is returned alone, whatever its extension.
std::vector<fs::path> _iter_raw_signal_paths(const fs::path& source, std::string_view extension, bool recursive) {
    const std::string ext = _normalize_raw_extension(extension);
    const fs::path src = _as_path(source);
    std::error_code ec;
    if (fs::is_regular_file(src, ec)) return {src};
    if (!fs::is_directory(src, ec)) throw PathNotFolder("Not a directory: " + format_path(src));

    // Searches for the lower-case and the all-capitals spelling, as a glob may be case-sensitive.
    // Where it is not, or where the extension has no letters (".001"), both searches find the same
    // files and the set below removes the repeats.
    std::string upper = ext;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    std::vector<fs::path> candidates = _glob_folder(src, "*" + ext, recursive);
    for (auto& p : _glob_folder(src, "*" + upper, recursive)) candidates.push_back(std::move(p));

    std::vector<fs::path> out;
    std::set<fs::path> seen;
    for (auto& p : candidates) {
        // A folder may be named like a signal file, for example "run.sig"; only regular files go
        // on.
        if (!fs::is_regular_file(p, ec)) continue;
        // Compares the real extension with case folded. A file called just ".sig" matches the
        // pattern but has no extension by the rules of std::filesystem, so it is dropped.
        if (lower(path_utf8(p.extension())) != ext) continue;
        // The canonical path resolves symbolic links, so two names for one file count once and the
        // first one found is kept, in its own spelling. If resolving fails, the path as found
        // serves as the key.
        const fs::path key = fs::weakly_canonical(p, ec);
        if (!seen.insert(ec ? p : key).second) continue;
        out.push_back(std::move(p));
    }
    // Directory listings come in no fixed order; sorting makes the order of conversion and of the
    // returned paths repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

// Reads the whole signal before the writer is called, so a missing source, a bad frequency or a
// size mismatch throws before any output is written. The path returned and reported is the one the
// writer gives back.
fs::path convert_raw_signal_file_to_mat(const fs::path& raw_file, const fs::path& destination, Frequency fs,
                                        const RawToMatOptions& options, std::ostream& out) {
    const fs::path src = _require_source_file(raw_file, "Raw signal file not found: ");
    const fs::path output = _resolve_raw_signal_mat_destination(src, destination);
    ReadRawSignalOptions read;
    read.dtype = options.dtype;
    read.register_vectors = options.register_vectors;
    const RawSignalFile record = read_raw_signal_file(src, fs, read);
    RawSignalMatOptions write;
    write.signal_name = options.signal_name;
    write.overwrite = options.overwrite;
    write.do_compression = options.do_compression;
    const fs::path written = write_raw_signal_to_mat(record, output, write);
    if (options.verbose) report_single(out, src, "Destination MATLAB file   : ", written, record, fs);
    return written;
}

// Same sequence as the MAT converter; compression and compression_opts go to the HDF5 writer
// unchanged. With register_vectors set, the signal is registered during the read, so it stays in
// the registry even if the write then fails.
fs::path convert_raw_signal_file_to_hdf5(const fs::path& raw_file, const fs::path& destination, Frequency fs,
                                         const RawToHdf5Options& options, std::ostream& out) {
    const fs::path src = _require_source_file(raw_file, "Raw signal file not found: ");
    const fs::path output = _resolve_raw_signal_hdf5_destination(src, destination);
    ReadRawSignalOptions read;
    read.dtype = options.dtype;
    read.register_vectors = options.register_vectors;
    const RawSignalFile record = read_raw_signal_file(src, fs, read);
    RawSignalHdf5Options write;
    write.signal_name = options.signal_name;
    write.overwrite = options.overwrite;
    write.compression = options.compression;
    write.compression_opts = options.compression_opts;
    const fs::path written = write_raw_signal_to_hdf5(record, output, write);
    if (options.verbose) report_single(out, src, "Destination HDF5 file     : ", written, record, fs);
    return written;
}

// Same sequence again, with the engine and compression choice passed through to the Parquet
// writer.
fs::path convert_raw_signal_file_to_parquet(const fs::path& raw_file, const fs::path& destination, Frequency fs,
                                            const RawToParquetOptions& options, std::ostream& out) {
    const fs::path src = _require_source_file(raw_file, "Raw signal file not found: ");
    const fs::path output = _resolve_raw_signal_parquet_destination(src, destination);
    ReadRawSignalOptions read;
    read.dtype = options.dtype;
    read.register_vectors = options.register_vectors;
    const RawSignalFile record = read_raw_signal_file(src, fs, read);
    RawSignalParquetOptions write;
    write.signal_name = options.signal_name;
    write.overwrite = options.overwrite;
    write.engine = options.engine;
    write.compression = options.compression;
    const fs::path written = write_raw_signal_to_parquet(record, output, write);
    if (options.verbose) report_single(out, src, "Destination Parquet file  : ", written, record, fs);
    return written;
}

std::vector<fs::path> convert_raw_signal_directory_to_mat(const fs::path& signal_directory, const fs::path& destination,
                                                          Frequency fs, const RawDirectoryToMatOptions& o,
                                                          std::ostream& out) {
    // Filled by position, so the values must follow the member order of DirectoryRun; the three
    // adjacent bools would swap silently. The references point at this function's parameters and
    // the caller's options, which outlive the call below.
    const DirectoryRun run{signal_directory, destination, fs,
                           o.dtype,          o.extension, o.recursive,
                           o.skip_invalid,   o.verbose,   "Destination MATLAB directory: ",
                           "MATLAB",         ".mat"};
    return run_raw_directory(run, o.first_route, out, [&](const RawSignalFile& record, const fs::path& output) {
        // No signal_name is set, so every file of a directory run uses the writer's default; only
        // the single-file converter offers a name.
        RawSignalMatOptions write;
        write.overwrite = o.overwrite;
        write.do_compression = o.do_compression;
        (void)write_raw_signal_to_mat(record, output, write);
    });
}

std::vector<fs::path> convert_raw_signal_directory_to_hdf5(const fs::path& signal_directory,
                                                           const fs::path& destination, Frequency fs,
                                                           const RawDirectoryToHdf5Options& o, std::ostream& out) {
    const DirectoryRun run{signal_directory, destination, fs,
                           o.dtype,          o.extension, o.recursive,
                           o.skip_invalid,   o.verbose,   "Destination HDF5 directory  : ",
                           "HDF5",           ".h5"};
    // The lambda is called once per converted file and builds fresh write options each time, so
    // nothing carries over from one file to the next.
    return run_raw_directory(run, o.first_route, out, [&](const RawSignalFile& record, const fs::path& output) {
        RawSignalHdf5Options write;
        write.overwrite = o.overwrite;
        write.compression = o.compression;
        write.compression_opts = o.compression_opts;
        (void)write_raw_signal_to_hdf5(record, output, write);
    });
}

std::vector<fs::path> convert_raw_signal_directory_to_parquet(const fs::path& signal_directory,
                                                              const fs::path& destination, Frequency fs,
                                                              const RawDirectoryToParquetOptions& o,
                                                              std::ostream& out) {
    // The default extension ".parquet" and the two labels are all that set this run apart from the
    // other two before the write step.
    const DirectoryRun run{signal_directory, destination, fs,
                           o.dtype,          o.extension, o.recursive,
                           o.skip_invalid,   o.verbose,   "Destination Parquet directory: ",
                           "Parquet",        ".parquet"};
    return run_raw_directory(run, o.first_route, out, [&](const RawSignalFile& record, const fs::path& output) {
        RawSignalParquetOptions write;
        write.overwrite = o.overwrite;
        write.engine = o.engine;
        write.compression = o.compression;
        (void)write_raw_signal_to_parquet(record, output, write);
    });
}

}  // namespace Quarnel
