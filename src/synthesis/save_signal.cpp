#include "synthesis/save_signal.h"

#include "quarnel/atomic_file.h"
#include "quarnel/files.h"
#include "quarnel/formats.h"
#include "quarnel/printing.h"
#include "quarnel/signal/signal_file.h"
#include "quarnel/signal/signal_layouts.h"
#include "quarnel/wav/wav.h"
#include "quarnel/sample_chunks.h"
#include "quarnel/text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace ondrel {

namespace fs = std::filesystem;
using Quarnel::DataArray;
using Quarnel::DType;
using Quarnel::ElementType;
using Quarnel::InvalidValue;

namespace {

// The signal-file format a format text names, or null.
const Quarnel::FileFormat* signal_format(std::string_view file_format) {
    const Quarnel::FileFormat* f = Quarnel::format_named(file_format);
    return f != nullptr && f->signal_file ? f : nullptr;
}

[[noreturn]] void refuse_format(std::string_view file_format) {
    throw InvalidValue("Unsupported target format: " + Quarnel::quote(file_format));
}

const Quarnel::FileFormat& format_or_refuse(std::string_view file_format) {
    const Quarnel::FileFormat* f = signal_format(file_format);
    if (f == nullptr) refuse_format(file_format);
    return *f;
}

// Whether a destination names a file by its suffix (one of a signal-file
// format's own suffixes).
bool names_a_signal_file(const fs::path& destination) {
    const Quarnel::FileFormat* f = Quarnel::format_of_path(destination);
    return f != nullptr && f->signal_file;
}

// All samples of `samples` in one array of their stored type.
DataArray gathered(const Quarnel::SampleChunks& samples) {
    const std::size_t n = samples.size();
    // The array starts uninitialized, so the loop has to cover every sample. It does so in blocks
    // of 65536: 100000 samples are copied as 65536 and then 34464. An empty signal skips the loop.
    DataArray out = DataArray::uninitialized(samples.dtype(), Quarnel::Shape{n});
    auto* o = static_cast<unsigned char*>(out.raw_data());
    const std::size_t item = samples.item_size();
    constexpr std::size_t step = 1 << 16;
    std::vector<unsigned char> scratch;
    for (std::size_t first = 0; first < n; first += step) {
        const std::size_t count = std::min(step, n - first);
        // Offsets are in bytes, hence the item size. The same scratch buffer is handed to each
        // chunk call, so the data is copied out before the next one.
        std::memcpy(o + first * item, samples.chunk(first, count, scratch), count * item);
    }
    return out;
}

// The samples as the writers store them, narrowed chunk by chunk.
using ChunkMaker = Quarnel::SampleChunks (*)(const void* source, ElementType stored);

fs::path save_narrowed(ChunkMaker make, const void* source, std::string_view signal_name, std::string_view destination,
                       std::string_view file_format, double sampling_frequency, const SignalType& signal_type,
                       const SaveOptions& options) {
    // 1-2. Name and destination.
    std::string name(Quarnel::trim(signal_name));
    if (name.empty()) name = "sine";
    std::string dest(Quarnel::trim(destination));
    if (dest.empty()) throw InvalidValue("Destination path is empty");
    // Everything that can be refused is refused before anything is created.
    const Quarnel::FileFormat& format = format_or_refuse(file_format);
    const std::string canonical(format.canonical_word());
    const bool stream = is_stream_destination(dest);
    if (stream && format.id != Quarnel::Format::Wav) {
        throw InvalidValue("Only WAV is written to standard output or a device (" + Quarnel::quote(dest) + "); " +
                           std::string(format.shown) + " needs a file path");
    }
    check_signal_name(name, file_format, !stream && _signal_name_is_file_stem(dest));
    if (stream) {
        // Written as made: no temporary file, no fs pass (the header holds fs).
        const bool integer = generate_signal::_wants_integer(signal_type);
        const Quarnel::SampleChunks chunks = make(source, integer ? ElementType::Int16 : ElementType::Float32);
        std::optional<std::string> recipe_text;
        if (options.recipe) {
            Recipe r = *options.recipe;
            r.dtype = integer ? "int16" : "float32";
            r.n_samples = chunks.size();
            r.fs = sampling_frequency;
            r.signal_name = name;
            r.file_format = std::string(format.shown);
            r.written = utc_timestamp();
            recipe_text = recipe_to_json(r);
        }
        const DataArray all = gathered(chunks);
        if (dest == "-") {
#if defined(_WIN32)
            _setmode(_fileno(stdout), _O_BINARY);
#endif
            Quarnel::write_wav(std::cout, all, sampling_frequency, {.comment = recipe_text});
        } else {
            std::ofstream device(Quarnel::path_from_utf8(dest), std::ios::binary);
            if (!device) throw InvalidValue("Cannot write " + Quarnel::quote(dest));
            Quarnel::write_wav(device, all, sampling_frequency, {.comment = recipe_text});
        }
        if (options.progress) options.progress(1.0);
        return Quarnel::path_from_utf8(dest);
    }
    // 3. Output path (may create the destination folder).
    fs::path out = fs::absolute(_resolve_output_path(dest, name, file_format)).lexically_normal();
    // 4-5. The record; its path is the output file itself. Its samples are
    // narrowed a chunk at a time while the writer stores them, so no narrowed
    // copy of the whole record is made.
    bool integer = generate_signal::_wants_integer(signal_type);
    Quarnel::RawSignalChunks record;
    record.path = out;
    record.samples = make(source, integer ? ElementType::Int16 : ElementType::Float32);
    record.fs = sampling_frequency;
    record.dtype_name = integer ? "int16" : "float32";
    (void)record.dt();  // a zero fs is refused before any file is touched
    if (!options.overwrite && fs::exists(out)) {
        throw Quarnel::OutputExists("Output already exists: " + Quarnel::path_utf8(out));
    }

    // The recipe, completed with what only the saving knows.
    std::optional<std::string> recipe_text;
    if (options.recipe) {
        Recipe r = *options.recipe;
        r.dtype = record.dtype_name;
        r.n_samples = record.n_samples();
        r.fs = sampling_frequency;
        r.signal_name = name;
        r.file_format = std::string(format.shown);
        r.written = utc_timestamp();
        recipe_text = recipe_to_json(r);
    }

    // 6-7. Writer and fs pass (write_signal_file), both on one AtomicFile of
    // the output: the file is renamed into place once, complete, and never
    // over a file that appeared meanwhile when overwriting is off. The writer stores fs
    // everywhere the pass looks for it (HDF5: also the items the pass
    // attaches), so the pass, worked out from what was written, has nothing
    // left to change and the file is not opened again.
    if (!out.parent_path().empty()) fs::create_directories(out.parent_path());
    Quarnel::write_signal_file(record, name, recipe_text, format.id, out,
                               {.overwrite = options.overwrite, .progress = options.progress});
    // 8.
    return out;
}

// Windows reserves these names whatever their case or extension, so the test looks at the
// lowercased part before the first dot, without trailing spaces. "Con .txt" is reduced to "con"
// and matches.
bool is_reserved_device_name(std::string_view name) {
    std::string stem = Quarnel::lower(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    static const char* const devices[] = {"con", "prn", "aux", "nul"};
    for (const char* d : devices) {
        if (stem == d) return true;
    }
    // Matches com1 to com9 and lpt1 to lpt9. "com0" fails the digit range and "com10" the length
    // test, so both are allowed.
    if (stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' && stem[3] <= '9') {
        return true;
    }
    return false;
}

// The file-name rules of a name that becomes the file's stem.
void check_file_stem(std::string_view name, const std::string& shown);

}  // namespace

std::string canonical_format(std::string_view file_format) {
    const Quarnel::FileFormat* f = signal_format(file_format);
    return f != nullptr ? std::string(f->canonical_word()) : std::string();
}

bool is_stream_destination(std::string_view destination) {
    const std::string dest(Quarnel::trim(destination));
    if (dest == "-") return true;
    if (dest.empty()) return false;
    const fs::path p = Quarnel::path_from_utf8(dest);
    std::error_code ec;
    if (dest.starts_with("/dev/")) return !fs::is_directory(p, ec);
    const fs::file_status st = fs::status(p, ec);
    return !ec && fs::exists(st) && !fs::is_directory(st) && !fs::is_regular_file(st);
}

bool _signal_name_is_file_stem(std::string_view destination) {
    // The same decision as _resolve_output_path: a destination naming a file
    // of a known suffix, or not naming a folder, gives the file its own name.
    std::string dest(destination);
    fs::path p = Quarnel::path_from_utf8(dest);
    if (names_a_signal_file(p)) return false;
    std::error_code ec;
    if (!dest.empty() && fs::is_directory(p, ec)) return true;
    return !dest.empty() && (dest.back() == '/' || dest.back() == '\\');
}

void check_signal_name(std::string_view name, std::string_view file_format, bool names_the_file) {
    const Quarnel::FileFormat& format = format_or_refuse(file_format);
    const std::string shown = Quarnel::quote(name);
    if (names_the_file) check_file_stem(name, shown);  // otherwise it only names the variable inside the file
    if (format.id != Quarnel::Format::Wav && Quarnel::_raw_signal_name_is_reserved(name, format.canonical_word())) {
        throw InvalidValue("Signal name " + shown + " is reserved for a parameter of the " +
                           std::string(format.file_title) + "; choose another name");
    }
}

namespace {

void check_file_stem(std::string_view name, const std::string& shown) {
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            throw InvalidValue("Signal name " + shown +
                               " cannot be used as a file name: it contains a control character");
        }
        if (std::strchr("/\\:*?\"<>|", static_cast<char>(c)) != nullptr) {
            throw InvalidValue("Signal name " + shown + " cannot be used as a file name: it contains " +
                               Quarnel::quote(std::string(1, static_cast<char>(c))));
        }
    }
    if (name == "." || name == "..") {
        throw InvalidValue("Signal name " + shown + " cannot be used as a file name");
    }
    if (is_reserved_device_name(name)) {
        throw InvalidValue("Signal name " + shown + " cannot be used as a file name: it is a reserved device name");
    }
    if (name.size() > 200) {
        throw InvalidValue("Signal name " + shown + " cannot be used as a file name: it is longer than 200 bytes");
    }
}

}  // namespace

fs::path _resolve_output_path(std::string_view destination, std::string_view signal_name,
                              std::string_view file_format) {
    const std::string suffix(format_or_refuse(file_format).default_suffix());
    std::string dest(destination);
    fs::path p = Quarnel::path_from_utf8(dest);
    if (names_a_signal_file(p)) return Quarnel::_with_suffix(p, suffix);
    std::error_code ec;
    fs::path file_name = Quarnel::path_from_utf8(std::string(signal_name) + suffix);
    if (!dest.empty() && fs::is_directory(p, ec)) return p / file_name;
    if (!dest.empty() && (dest.back() == '/' || dest.back() == '\\')) {
        while (dest.size() > 1 && (dest.back() == '/' || dest.back() == '\\')) dest.pop_back();
        fs::path folder = Quarnel::path_from_utf8(dest);
        fs::create_directories(folder);
        return folder / file_name;
    }
    return Quarnel::_with_suffix(p, suffix);
}

void _attach_sampling_frequency(const fs::path& path, std::string_view file_format, double fs_hz,
                                std::string_view signal_name) {
    switch (format_or_refuse(file_format).id) {
        case Quarnel::Format::Hdf5:
            Quarnel::_attach_fs_to_hdf5(path, fs_hz, std::string(signal_name));
            return;
        case Quarnel::Format::Mat:
            Quarnel::_attach_fs_to_mat(path, fs_hz);
            return;
        case Quarnel::Format::Parquet:
            Quarnel::_attach_fs_to_parquet(path, fs_hz);
            return;
        default:
            return;  // WAV: the header's sample rate is fs
    }
}

fs::path save_signal(const SampleArray& samples, std::string_view signal_name, std::string_view destination,
                     std::string_view file_format, double sampling_frequency, const SignalType& signal_type,
                     const SaveOptions& options) {
    // The lambda captures nothing, so it converts to the plain function pointer ChunkMaker; the
    // samples reach it through the untyped pointer instead. It picks the integer or floating-point
    // storage of the source, independently of the type being stored.
    return save_narrowed(
        [](const void* src, ElementType stored) {
            const auto& s = *static_cast<const SampleArray*>(src);
            return s.is_integer() ? Quarnel::SampleChunks::narrowing(s.integers(), stored)
                                  : Quarnel::SampleChunks::narrowing(s.floats(), stored);
        },
        &samples, signal_name, destination, file_format, sampling_frequency, signal_type, options);
}

fs::path save_signal(const DataArray& samples, std::string_view signal_name, std::string_view destination,
                     std::string_view file_format, double sampling_frequency, const SignalType& signal_type,
                     const SaveOptions& options) {
    return save_narrowed(
        [](const void* src, ElementType stored) {
            return Quarnel::SampleChunks::narrowing(*static_cast<const DataArray*>(src), stored);
        },
        &samples, signal_name, destination, file_format, sampling_frequency, signal_type, options);
}

fs::path save_signal(std::span<const double> samples, std::string_view signal_name, std::string_view destination,
                     std::string_view file_format, double sampling_frequency, const SignalType& signal_type,
                     const SaveOptions& options) {
    // The pointer refers to the span parameter itself, not to the doubles, so the cast must name
    // the span type. The parameter lives until save_narrowed returns, which covers every use of
    // the pointer.
    return save_narrowed(
        [](const void* src, ElementType stored) {
            return Quarnel::SampleChunks::narrowing(*static_cast<const std::span<const double>*>(src), stored);
        },
        &samples, signal_name, destination, file_format, sampling_frequency, signal_type, options);
}

}  // namespace ondrel
