#include "synthesis/save_signal.h"

#include "quarnel/files.h"
#include "quarnel/printing.h"
#include "quarnel/raw/raw_signal.h"
#include "quarnel/raw/wav.h"
#include "quarnel/text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

namespace ondrel {

namespace fs = std::filesystem;
using Quarnel::DataArray;
using Quarnel::DType;
using Quarnel::ElementType;
using Quarnel::InvalidValue;

namespace {

const char* output_suffix(const std::string& canonical) {
    if (canonical == "hdf5") return ".h5";
    if (canonical == "parquet") return ".parquet";
    if (canonical == "wav") return ".wav";
    return ".mat";
}

const char* format_title(const std::string& canonical) {
    if (canonical == "hdf5") return "HDF5 file";
    if (canonical == "parquet") return "Parquet file";
    if (canonical == "wav") return "WAV file";
    return "MAT-file";
}

// The format as the recipe names it.
const char* format_word(const std::string& canonical) {
    if (canonical == "hdf5") return "HDF5";
    if (canonical == "parquet") return "Parquet";
    if (canonical == "wav") return "WAV";
    return "Matlab";
}

[[noreturn]] void refuse_format(std::string_view file_format) {
    throw InvalidValue("Unsupported target format: " + Quarnel::quote(file_format));
}

std::string canonical_or_refuse(std::string_view file_format) {
    std::string c = canonical_format(file_format);
    if (c.empty()) refuse_format(file_format);
    return c;
}

DataArray narrow_int16(std::size_t n, auto&& value_at) {
    DataArray out = DataArray::uninitialized(DType(ElementType::Int16), Quarnel::Shape{n});
    std::int16_t* o = out.data<std::int16_t>();
    for (std::size_t i = 0; i < n; ++i) {
        double v = value_at(i);
        if (std::isnan(v)) {
            o[i] = 0;
            continue;
        }
        v = Quarnel::round_half_even(v);
        v = std::clamp(v, -32768.0, 32767.0);
        o[i] = static_cast<std::int16_t>(v);
    }
    return out;
}

DataArray narrow_float32(std::size_t n, auto&& value_at) {
    DataArray out = DataArray::uninitialized(DType(ElementType::Float32), Quarnel::Shape{n});
    float* o = out.data<float>();
    for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<float>(value_at(i));
    return out;
}

DataArray narrow(const SampleArray& samples, bool integer) {
    std::size_t n = samples.size();
    if (samples.is_integer()) {
        const std::int32_t* s = samples.integers().data();
        if (integer) {
            DataArray out = DataArray::uninitialized(DType(ElementType::Int16), Quarnel::Shape{n});
            std::int16_t* o = out.data<std::int16_t>();
            for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<std::int16_t>(std::clamp(s[i], -32768, 32767));
            return out;
        }
        return narrow_float32(n, [s](std::size_t i) { return static_cast<double>(s[i]); });
    }
    const double* s = samples.floats().data();
    auto at = [s](std::size_t i) { return s[i]; };
    return integer ? narrow_int16(n, at) : narrow_float32(n, at);
}

DataArray narrow(std::span<const double> samples, bool integer) {
    auto at = [&](std::size_t i) { return samples[i]; };
    return integer ? narrow_int16(samples.size(), at) : narrow_float32(samples.size(), at);
}

DataArray narrow(const DataArray& samples, bool integer) {
    if (!samples.is_numeric() && samples.element_type() != ElementType::Bool) {
        throw Quarnel::WrongKind("Cannot save samples of type " + samples.dtype().name() + "; numbers are needed");
    }
    if (samples.element_type() == ElementType::Float64) {
        const double* s = samples.data<double>();
        return narrow(std::span<const double>(s, samples.size()), integer);
    }
    auto at = [&](std::size_t i) { return samples.as_double(i); };
    return integer ? narrow_int16(samples.size(), at) : narrow_float32(samples.size(), at);
}

fs::path save_narrowed(DataArray (*make)(const void*, bool), const void* source, std::string_view signal_name,
                       std::string_view destination, std::string_view file_format, double sampling_frequency,
                       const SignalType& signal_type, const SaveOptions& options) {
    // 1-2. Name and destination.
    std::string name(Quarnel::trim(signal_name));
    if (name.empty()) name = "sine";
    std::string dest(Quarnel::trim(destination));
    if (dest.empty()) throw InvalidValue("Destination path is empty");
    // Everything that can be refused is refused before anything is created.
    std::string canonical = canonical_or_refuse(file_format);
    check_signal_name(name, file_format);
    // 3. Output path (may create the destination folder).
    fs::path out = fs::absolute(_resolve_output_path(dest, name, file_format)).lexically_normal();
    // 4-5. Narrowed record; its path is the output file itself.
    bool integer = generate_signal::_wants_integer(signal_type);
    Quarnel::RawSignalFile record;
    record.path = out;
    record.signal = make(source, integer);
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
        r.file_format = format_word(canonical);
        r.written = utc_timestamp();
        recipe_text = recipe_to_json(r);
    }

    // 6-7. Writer and fs pass, both on a temporary file beside the output.
    if (!out.parent_path().empty()) fs::create_directories(out.parent_path());
    Quarnel::TemporaryFile temp(out);
    if (canonical == "wav") {
        Quarnel::write_wav(temp.path(), record.signal, sampling_frequency, {.comment = recipe_text});
        temp.commit();
        return out;
    }
    if (canonical == "hdf5") {
        Quarnel::write_raw_signal_to_hdf5(record, temp.path(),
                                          {.signal_name = name, .overwrite = true, .recipe = recipe_text});
    } else if (canonical == "parquet") {
        Quarnel::write_raw_signal_to_parquet(record, temp.path(),
                                             {.signal_name = name, .overwrite = true, .recipe = recipe_text});
    } else {
        Quarnel::write_raw_signal_to_mat(record, temp.path(), {.signal_name = name, .overwrite = true});
    }
    _attach_sampling_frequency(temp.path(), canonical, sampling_frequency, name);
    temp.commit();
    // 8.
    return out;
}

bool is_reserved_device_name(std::string_view name) {
    std::string stem = Quarnel::lower(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    static const char* const devices[] = {"con", "prn", "aux", "nul"};
    for (const char* d : devices) {
        if (stem == d) return true;
    }
    if (stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' && stem[3] <= '9') {
        return true;
    }
    return false;
}

}  // namespace

std::string canonical_format(std::string_view file_format) {
    std::string w = Quarnel::lower(Quarnel::trim(file_format));
    if (w == "hdf5" || w == "h5") return "hdf5";
    if (w == "parquet" || w == "pq") return "parquet";
    if (w == "matlab" || w == "mat") return "matlab";
    if (w == "wav") return "wav";
    return {};
}

void check_signal_name(std::string_view name, std::string_view file_format) {
    std::string canonical = canonical_or_refuse(file_format);
    const std::string shown = Quarnel::quote(name);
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
    if (canonical != "wav" && Quarnel::_raw_signal_name_is_reserved(name, canonical)) {
        throw InvalidValue("Signal name " + shown + " is reserved for a parameter of the " + format_title(canonical) +
                           "; choose another name");
    }
}

fs::path _resolve_output_path(std::string_view destination, std::string_view signal_name,
                              std::string_view file_format) {
    std::string canonical = canonical_or_refuse(file_format);
    std::string suffix = output_suffix(canonical);
    std::string dest(destination);
    fs::path p = Quarnel::path_from_utf8(dest);
    std::string s = Quarnel::lower(Quarnel::_path_suffix(p));
    if (s == ".h5" || s == ".hdf5" || s == ".parquet" || s == ".pq" || s == ".mat" || s == ".wav") {
        return Quarnel::_with_suffix(p, suffix);
    }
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
    std::string canonical = canonical_or_refuse(file_format);
    if (canonical == "wav") return;  // the header's sample rate is fs
    if (canonical == "hdf5") {
        Quarnel::_attach_fs_to_hdf5(path, fs_hz, std::string(signal_name));
    } else if (canonical == "matlab") {
        Quarnel::_attach_fs_to_mat(path, fs_hz);
    } else {
        Quarnel::_attach_fs_to_parquet(path, fs_hz);
    }
}

fs::path save_signal(const SampleArray& samples, std::string_view signal_name, std::string_view destination,
                     std::string_view file_format, double sampling_frequency, const SignalType& signal_type,
                     const SaveOptions& options) {
    return save_narrowed(
        [](const void* src, bool integer) { return narrow(*static_cast<const SampleArray*>(src), integer); }, &samples,
        signal_name, destination, file_format, sampling_frequency, signal_type, options);
}

fs::path save_signal(const DataArray& samples, std::string_view signal_name, std::string_view destination,
                     std::string_view file_format, double sampling_frequency, const SignalType& signal_type,
                     const SaveOptions& options) {
    return save_narrowed(
        [](const void* src, bool integer) { return narrow(*static_cast<const DataArray*>(src), integer); }, &samples,
        signal_name, destination, file_format, sampling_frequency, signal_type, options);
}

fs::path save_signal(std::span<const double> samples, std::string_view signal_name, std::string_view destination,
                     std::string_view file_format, double sampling_frequency, const SignalType& signal_type,
                     const SaveOptions& options) {
    return save_narrowed(
        [](const void* src, bool integer) {
            return narrow(*static_cast<const std::span<const double>*>(src), integer);
        },
        &samples, signal_name, destination, file_format, sampling_frequency, signal_type, options);
}

}  // namespace ondrel
