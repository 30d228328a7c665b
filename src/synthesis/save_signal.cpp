#include "synthesis/save_signal.h"

#include "quarnel/hdf5.h"
#include "quarnel/mat.h"
#include "quarnel/parquet/table.h"
#include "quarnel/parquet_io.h"
#include "quarnel/printing.h"
#include "quarnel/raw_signal.h"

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

std::string_view trim(std::string_view s) {
    const char* ws = " \t\n\r\f\v";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string suffix_of(const fs::path& p) {
    std::string name = p.filename().string();
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
    return name.substr(dot);
}

fs::path with_suffix(const fs::path& p, const std::string& suffix) {
    std::string name = p.filename().string();
    return p.parent_path() / (name.substr(0, name.size() - suffix_of(p).size()) + suffix);
}

const char* output_suffix(const std::string& canonical) {
    if (canonical == "hdf5") return ".h5";
    if (canonical == "parquet") return ".parquet";
    return ".mat";
}

const char* format_title(const std::string& canonical) {
    if (canonical == "hdf5") return "HDF5 file";
    if (canonical == "parquet") return "Parquet file";
    return "MAT-file";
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
        v = std::nearbyint(v);  // ties to even in the default rounding mode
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
                       const SignalType& signal_type) {
    // 1-2. Name and destination.
    std::string name(trim(signal_name));
    if (name.empty()) name = "sine";
    std::string dest(trim(destination));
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

    // 6-7. Writer and fs pass, both on a temporary file beside the output.
    if (!out.parent_path().empty()) fs::create_directories(out.parent_path());
    Quarnel::TemporaryFile temp(out);
    if (canonical == "hdf5") {
        Quarnel::write_raw_signal_to_hdf5(record, temp.path(), {.signal_name = name, .overwrite = true});
    } else if (canonical == "parquet") {
        Quarnel::write_raw_signal_to_parquet(record, temp.path(), {.signal_name = name, .overwrite = true});
    } else {
        Quarnel::write_raw_signal_to_mat(record, temp.path(), {.signal_name = name, .overwrite = true});
    }
    _attach_sampling_frequency(temp.path(), canonical, sampling_frequency, name);
    temp.commit();
    // 8.
    return out;
}

// ---- sampling-frequency pass ----------------------------------------------

void attach_hdf5(const fs::path& path, double fs_hz, const std::string& name) {
    namespace h5 = Quarnel::h5;
    h5::Id file = h5::open_file(path, /*writable=*/true);
    h5::set_attribute(file, "fs", fs_hz);
    h5::set_attribute(file, "sampling_frequency", fs_hz);

    if (h5::link_exists(file, "fs")) {
        bool written = false;
        try {
            h5::Id ds = h5::open_dataset(file, "fs");
            h5::overwrite_scalar(ds, fs_hz);
            written = true;
        } catch (const h5::Failure&) {}
        if (!written) {
            h5::delete_link(file, "fs");
            h5::write_scalar(file, "fs", fs_hz);
        }
    } else {
        h5::write_scalar(file, "fs", fs_hz);
    }

    {
        h5::Id vars = h5::link_exists(file, "variables") ? h5::open_group(file, "variables")
                                                         : h5::create_group(file, "variables");
        if (h5::link_exists(vars, "fs")) h5::delete_link(vars, "fs");
        h5::write_scalar(vars, "fs", fs_hz);
        h5::Id member = h5::open_dataset(vars, "fs");
        h5::set_attribute(member, "original_name", "fs");
    }

    std::vector<std::string> names;
    if (h5::link_exists(file, "variable_names")) {
        names = h5::read_string_list(file, "variable_names");
        h5::delete_link(file, "variable_names");
    }
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
        names.insert(names.begin(), name);
    }
    if (std::find(names.begin(), names.end(), "fs") == names.end()) names.emplace_back("fs");
    h5::write_string_list(file, "variable_names", names);
    h5::set_attribute(file, "n_variables", static_cast<std::int32_t>(names.size()));
    file.close("close file '" + path.string() + "'");
}

void attach_mat(const fs::path& path, double fs_hz) {
    namespace mat = Quarnel::mat;
    // Nothing changes when fs already holds this value as a 1x1 double.
    if (mat::Var current = mat::read_variable(path, "fs")) {
        if (current->class_type == MAT_C_DOUBLE && !current->isComplex && current->rank == 2 && current->dims[0] == 1 &&
            current->dims[1] == 1 && current->data != nullptr &&
            std::memcmp(current->data, &fs_hz, sizeof fs_hz) == 0) {
            return;
        }
    }
    std::vector<mat::Var> vars = mat::read_variables(path);
    mat::Var value = mat::scalar("fs", fs_hz);
    auto it = std::find_if(vars.begin(), vars.end(),
                           [](const mat::Var& v) { return v->name != nullptr && std::strcmp(v->name, "fs") == 0; });
    if (it != vars.end()) {
        *it = std::move(value);
    } else {
        vars.push_back(std::move(value));
    }
    Quarnel::TemporaryFile temp(path);
    {
        mat::Writer writer(temp.path(), /*compress=*/true);
        for (auto& v : vars) writer.write(*v);
        writer.close();
    }
    temp.commit();
}

void attach_parquet(const fs::path& path, double fs_hz) {
    namespace pq = Quarnel::parquet;
    pq::Table table = Quarnel::_read_dataframe(path);
    std::size_t n = table.num_rows();
    auto it =
        std::find_if(table.columns.begin(), table.columns.end(), [](const pq::Column& c) { return c.name == "fs"; });
    if (it != table.columns.end() && it->type == pq::ColumnType::Float64 && !it->has_nulls()) {
        const auto& v = it->get<double>();
        bool same = std::all_of(v.begin(), v.end(), [&](double x) { return std::memcmp(&x, &fs_hz, sizeof x) == 0; });
        if (same) return;  // nothing would change
    }
    pq::Column column = pq::Column::of("fs", pq::ColumnType::Float64, std::vector<double>(n, fs_hz));
    if (it != table.columns.end()) {
        *it = std::move(column);
    } else {
        table.columns.push_back(std::move(column));
    }
    // Written back without an index column, Snappy-compressed.
    Quarnel::_write_parquet_table(path, table, {});
}

bool is_reserved_device_name(std::string_view name) {
    std::string stem = lower(name.substr(0, name.find('.')));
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
    std::string w = lower(trim(file_format));
    if (w == "hdf5" || w == "h5") return "hdf5";
    if (w == "parquet" || w == "pq") return "parquet";
    if (w == "matlab" || w == "mat") return "matlab";
    return {};
}

void check_signal_name(std::string_view name, std::string_view file_format) {
    std::string canonical = canonical_or_refuse(file_format);
    const std::string shown = Quarnel::quote(name);
    for (unsigned char c : name) {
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
    bool collides = false;
    if (canonical == "hdf5") {
        collides = Quarnel::_safe_h5_name(name) == "fs";
    } else if (canonical == "parquet") {
        collides = name == "fs" || name == "dt" || name == "T";
    } else {
        std::string var = Quarnel::mat_variable_name(name);
        static const char* const params[] = {"fs", "dt", "T", "n_samples", "dtype", "source_name", "source_path"};
        collides = std::any_of(std::begin(params), std::end(params), [&](const char* p) { return var == p; });
    }
    if (collides) {
        throw InvalidValue("Signal name " + shown + " is reserved for a parameter of the " + format_title(canonical) +
                           "; choose another name");
    }
}

fs::path _resolve_output_path(std::string_view destination, std::string_view signal_name,
                              std::string_view file_format) {
    std::string canonical = canonical_or_refuse(file_format);
    std::string suffix = output_suffix(canonical);
    std::string dest(destination);
    fs::path p(dest);
    std::string s = lower(suffix_of(p));
    if (s == ".h5" || s == ".hdf5" || s == ".parquet" || s == ".pq" || s == ".mat") {
        return with_suffix(p, suffix);
    }
    std::error_code ec;
    std::string file_name = std::string(signal_name) + suffix;
    if (!dest.empty() && fs::is_directory(p, ec)) return p / file_name;
    if (!dest.empty() && (dest.back() == '/' || dest.back() == '\\')) {
        while (dest.size() > 1 && (dest.back() == '/' || dest.back() == '\\')) dest.pop_back();
        fs::path folder(dest);
        fs::create_directories(folder);
        return folder / file_name;
    }
    return with_suffix(p, suffix);
}

void _attach_sampling_frequency(const fs::path& path, std::string_view file_format, double fs_hz,
                                std::string_view signal_name) {
    std::string canonical = canonical_or_refuse(file_format);
    if (canonical == "hdf5") {
        attach_hdf5(path, fs_hz, std::string(signal_name));
    } else if (canonical == "matlab") {
        attach_mat(path, fs_hz);
    } else {
        attach_parquet(path, fs_hz);
    }
}

fs::path save_signal(const SampleArray& samples, std::string_view signal_name, std::string_view destination,
                     std::string_view file_format, double sampling_frequency, const SignalType& signal_type) {
    return save_narrowed(
        [](const void* src, bool integer) { return narrow(*static_cast<const SampleArray*>(src), integer); }, &samples,
        signal_name, destination, file_format, sampling_frequency, signal_type);
}

fs::path save_signal(const DataArray& samples, std::string_view signal_name, std::string_view destination,
                     std::string_view file_format, double sampling_frequency, const SignalType& signal_type) {
    return save_narrowed(
        [](const void* src, bool integer) { return narrow(*static_cast<const DataArray*>(src), integer); }, &samples,
        signal_name, destination, file_format, sampling_frequency, signal_type);
}

fs::path save_signal(std::span<const double> samples, std::string_view signal_name, std::string_view destination,
                     std::string_view file_format, double sampling_frequency, const SignalType& signal_type) {
    return save_narrowed(
        [](const void* src, bool integer) {
            return narrow(*static_cast<const std::span<const double>*>(src), integer);
        },
        &samples, signal_name, destination, file_format, sampling_frequency, signal_type);
}

}  // namespace ondrel
