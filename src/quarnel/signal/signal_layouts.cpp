/*
 * Turns HDF5, Parquet, MAT and WAV files into one SignalFile shape and writes a chunked record
 * back out in any of those formats. The HDF5, Parquet and MAT readers test the layout first, then
 * the stored sample type, and return nothing at the first mismatch; the WAV reader throws instead.
 * HDF5 is probed in a supervised read that can hand back only strings, so its facts travel as text
 * and are parsed again by the caller. Writing goes through a single AtomicFile, either the
 * caller's or a local one, and the sampling-frequency pass runs on it before the commit.
 */
#include "quarnel/signal/signal_layouts.h"

#include "quarnel/errors.h"
#include "quarnel/files.h"
#include "quarnel/hdf5/hdf5.h"
#include "quarnel/hdf5/hdf5_reader.h"
#include "quarnel/supervised.h"
#include "quarnel/json.h"
#include "quarnel/mat/mat_reader.h"
#include "quarnel/parquet/codec.h"
#include "quarnel/parquet/parquet_io.h"
#include "quarnel/printing.h"
#include "quarnel/signal/recipe_text.h"
#include "quarnel/wav/wav.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <sstream>

namespace Quarnel {

namespace fs = std::filesystem;

namespace {

bool is_signal_type(ElementType t) {
    return t == ElementType::Int16 || t == ElementType::Float32;
}

// A numeric value of one element (a scalar, or an array of one element).
std::optional<double> single_number(const DataValue& v) {
    // A complex value is passed over rather than reduced to its real part, so it ends as no
    // number.
    if (const Scalar* s = v.if_scalar(); s != nullptr && !s->is_complex()) return s->to_double();
    if (const DataArray* a = v.if_array();
        a != nullptr && a->size() == 1 && a->is_numeric() && !is_complex(a->element_type()))
        return a->as_double(0);
    return std::nullopt;
}

// The array as a one-dimensional vector when it is one (N, N x 1 or 1 x N).
std::optional<DataArray> as_vector(const DataArray& a) {
    // A 1 x 5 or 5 x 1 array becomes 5 elements and a 1 x 1 array becomes one; a 2 x 3 array gives
    // nothing.
    if (a.ndim() == 1) return a;
    if (a.ndim() == 2 && (a.shape()[0] == 1 || a.shape()[1] == 1)) return a.reshaped({a.size()});
    return std::nullopt;
}

}  // namespace

// Only the presence of the member is tested, not its value. Text that is not JSON counts as "not a
// recipe" through the caught InvalidValue; other exceptions pass through.
bool is_recipe_text(std::string_view text) {
    try {
        const Json j = parse_json(text);
        return j.kind == Json::Object && j.get("ondrel_recipe") != nullptr;
    } catch (const InvalidValue&) {
        return false;
    }
}

std::string compact_json(std::string_view text) {
    // Text already on one line is returned unparsed, so invalid JSON passes unchanged here, while
    // invalid JSON with a line break makes parse_json throw. JSON strings cannot hold raw line
    // breaks, so those found in valid text are only spacing between tokens.
    if (text.find_first_of("\r\n") == std::string_view::npos) return std::string(text);
    std::ostringstream out;
    json_write(out, parse_json(text));
    return out.str();
}

namespace wire {

// The order and widths of these fields must match get below exactly, since the stream carries no
// field names. A leading byte of 0 means "no signal file" and ends the value.
void put(Writer& w, const std::optional<SignalFile>& v) {
    w.u8(v ? 1 : 0);
    if (!v) return;
    put(w, v->record.signal);
    // The bit pattern is sent, so the rate arrives identical, including a negative zero or a NaN.
    w.u64(std::bit_cast<std::uint64_t>(v->record.fs));
    w.text(v->record.dtype_name);
    put(w, v->record.meta);
    w.text(v->name);
    w.u8(v->recipe ? 1 : 0);
    if (v->recipe) w.text(*v->recipe);
    w.u8(static_cast<std::uint8_t>(v->format));
}

// The value is built in a local and moved into v only at the end, so a stream that breaks off
// midway leaves v empty.
void get(Reader& r, std::optional<SignalFile>& v) {
    v.reset();
    if (r.u8() == 0) return;
    SignalFile s;
    get(r, s.record.signal);
    s.record.fs = std::bit_cast<double>(r.u64());
    s.record.dtype_name = r.text();
    get(r, s.record.meta);
    s.name = r.text();
    if (r.u8() != 0) s.recipe = r.text();
    const std::uint8_t format = r.u8();
    // A byte above Raw, taken here as the highest Format value, is treated as a broken stream
    // instead of being cast to a format that does not exist.
    if (format > static_cast<std::uint8_t>(Format::Raw)) throw Ended{};
    s.format = static_cast<Format>(format);
    v = std::move(s);
}

}  // namespace wire

// The WAV reader calls this to refuse a file with an error, where the other readers answer a wrong
// sample type with nothing.
void check_signal_samples(const DataArray& samples, std::string_view what) {
    if (!is_signal_type(samples.element_type()))
        throw InvalidValue(std::string(what) + " holds " + samples.dtype().name() +
                           " samples; a signal file holds int16 or float32 samples");
}

// The signal-file facts of an HDF5 file: {name, fs, recipe} when it holds the
// program's signal layout, else nothing. The texts it reads are variable-length
// strings, which a damaged file can make the HDF5 library fail on, so the probe
// is read under supervision like every other HDF5 read.
std::vector<std::string> probe_hdf5_signal_file(const fs::path& path) {
    h5::silence_library();
    h5::Id file = h5::open_file(_as_path(path), false);
    // The order matters: each existence test comes before the read that depends on it, so a
    // foreign HDF5 file yields an empty list rather than a library error.
    if (!h5::attribute_exists(file, "source_format") ||
        h5::read_attribute_string(file, "source_format") != "raw_signal" || !h5::attribute_exists(file, "fs") ||
        !h5::link_exists(file, "variable_names") || !h5::link_exists(file, "variables"))
        return {};
    const std::vector<std::string> names = h5::read_string_list(file, "variable_names");
    // Accepts {"x"} and {"x", "fs"}; refuses an empty list, {"x", "y"} and anything longer.
    if (names.empty() || names.size() > 2 || (names.size() == 2 && names[1] != "fs")) return {};
    // The result is a list of strings, so the rate is sent as text. Without a precision, to_chars
    // writes the shortest text that parses back to the same double, at most 24 characters, so 32
    // are enough.
    char rate[32];
    const auto end = std::to_chars(rate, rate + sizeof rate, h5::read_attribute_double(file, "fs")).ptr;
    std::string recipe;
    if (h5::attribute_exists(file, RECIPE_HDF5_ATTRIBUTE)) {
        std::string text = h5::read_attribute_string(file, RECIPE_HDF5_ATTRIBUTE);
        // An attribute that is not a recipe is dropped and does not disqualify the file; the third
        // entry then stays empty, which the caller reads as "no recipe".
        if (is_recipe_text(text)) recipe = std::move(text);
    }
    return {names[0], std::string(rate, end), recipe};
}

std::optional<SignalFile> read_hdf5_signal_file(const fs::path& path) {
    const std::vector<std::string> facts = supervised_read<std::vector<std::string>>(
        path, "HDF5", [&] { return probe_hdf5_signal_file(path); });
    // A match always has three entries, so any other size means the layout was not recognised.
    if (facts.size() != 3) return std::nullopt;
    const std::string name = facts[0];
    double rate = 0.0;
    std::from_chars(facts[1].data(), facts[1].data() + facts[1].size(), rate);
    std::optional<std::string> recipe;
    if (!facts[2].empty()) recipe = facts[2];
    // Only the signal's own column is asked for, because the probe has already supplied the rate
    // and the recipe.
    ParquetDataFile table =
        read_hdf5_file(path, {.columns = std::vector<std::string>{name}, .register_vectors = false});
    std::optional<DataArray> samples = as_vector(table.get(name));
    if (!samples || !is_signal_type(samples->element_type())) return std::nullopt;
    SignalFile s;
    s.record.path = path;
    s.record.signal = std::move(*samples);
    s.record.fs = rate;
    s.record.dtype_name = s.record.signal.dtype().name();
    s.name = name;
    s.recipe = std::move(recipe);
    s.format = Format::Hdf5;
    return s;
}

std::optional<SignalFile> read_parquet_signal_file(const fs::path& path) {
    const std::vector<std::string> columns = parquet::read_parquet_column_names(_as_path(path));
    // The names are checked before any column data is requested, so an ordinary table is turned
    // away early. The count is tested first, which keeps the indexing in range.
    if (columns.size() != 4 || columns[1] != "fs" || columns[2] != "dt" || columns[3] != "T") return std::nullopt;
    // The table reader of the library widens 32-bit reals; a signal keeps its stored type.
    Table table = parquet::read_parquet_table(path, {.columns = {columns[0], "fs"}});
    // This refers into table, so table has to stay alive until the samples have been taken out
    // below.
    Column& samples = table.columns.at(0);
    if (samples.type != ColumnType::Int16 && samples.type != ColumnType::Float32) return std::nullopt;
    if (samples.has_nulls()) return std::nullopt;
    const DataArray rates = _series_to_vector(std::move(table.columns.at(1)));
    // With no rows there is no stored rate to read, so an empty table is not recognised as a
    // signal.
    if (rates.size() == 0 || !rates.is_numeric()) return std::nullopt;
    const double rate = rates.as_double(0);
    // The comparison is exact: one differing row rejects the file, and so does a NaN rate on two
    // or more rows, since NaN is unequal to itself.
    for (std::size_t i = 1; i < rates.size(); ++i)
        if (rates.as_double(i) != rate) return std::nullopt;
    SignalFile s;
    s.record.path = path;
    if (samples.type == ColumnType::Int16) {
        s.record.signal = _series_to_vector(std::move(samples));
    } else {
        // Float samples are copied byte for byte into a float32 array to keep their stored type;
        // int16 samples go through _series_to_vector above. The empty case skips memcpy because
        // data() may then be null.
        const std::vector<float>& v = samples.get<float>();
        s.record.signal = DataArray::uninitialized(DType(ElementType::Float32), Shape{v.size()});
        if (!v.empty()) std::memcpy(s.record.signal.raw_data(), v.data(), v.size() * sizeof(float));
    }
    s.record.fs = rate;
    s.record.dtype_name = s.record.signal.dtype().name();
    s.name = columns[0];
    for (const auto& [key, value] : table.key_value_metadata)
        if (key == RECIPE_PARQUET_KEY && is_recipe_text(value)) s.recipe = value;
    s.format = Format::Parquet;
    return s;
}

std::optional<SignalFile> read_mat_signal_file(const fs::path& path) {
    MatFile mat = read_mat_file(_as_path(path), {.register_vectors = false});
    static const std::array<std::string_view, 7> parameters = {"fs",    "dt",          "T",          "n_samples",
                                                               "dtype", "source_name", "source_path"};
    const std::vector<std::string> names = mat.variable_names();
    if (names.size() != parameters.size() + 1) return std::nullopt;
    // Position counts as well as name: the signal must come first and the seven parameters follow
    // in this order. Only the signal and fs are then read; the values of the other six are not
    // checked.
    for (std::size_t i = 0; i < parameters.size(); ++i)
        if (names[i + 1] != parameters[i]) return std::nullopt;
    const DataArray* stored = mat.variables.at(names[0]).if_array();
    const std::optional<double> rate = single_number(mat.variables.at("fs"));
    if (stored == nullptr || !rate) return std::nullopt;
    std::optional<DataArray> samples = as_vector(*stored);
    if (!samples || !is_signal_type(samples->element_type())) return std::nullopt;
    SignalFile s;
    s.record.path = path;
    s.record.signal = std::move(*samples);
    s.record.fs = *rate;
    s.record.dtype_name = s.record.signal.dtype().name();
    s.name = names[0];
    s.format = Format::Mat;
    return s;
}

SignalFile read_wav_signal_file(const fs::path& path) {
    RawSignalFile wav = read_wav_file(path);
    // A multi-channel file arrives as a two-dimensional array whose second extent is the channel
    // count, which the message reports.
    if (wav.signal.ndim() != 1)
        throw InvalidValue(format_path(path) + " holds " + std::to_string(wav.signal.shape()[1]) +
                           " channels; a signal file holds one");
    check_signal_samples(wav.signal, format_path(path));
    SignalFile s;
    // The recipe has to be taken from the metadata before wav is moved into the record and that
    // metadata is cleared. A comment that is not a recipe is ignored.
    if (const DataValue* comment = wav.meta.find("comment");
        comment != nullptr && comment->is_text() && is_recipe_text(comment->text()))
        s.recipe = comment->text();
    s.name = _path_stem(path);
    s.record = std::move(wav);
    s.record.meta = {};
    s.format = Format::Wav;
    return s;
}

void write_signal_file(const RawSignalChunks& record, const std::string& name, const std::optional<std::string>& recipe,
                       Format format, const fs::path& output, const SignalFileWriteOptions& options) {
    (void)record.dt();  // a zero fs is refused before anything is written
    // The copy lets the path be replaced, so that the layouts name the output as their source
    // while the caller's record stays unchanged.
    RawSignalChunks here = record;
    here.path = output;
    std::optional<AtomicFile> own;
    // With a caller's AtomicFile, creating the parent folder, opening and committing are all left
    // to the caller; here the content is only written into it.
    if (options.into == nullptr) {
        _ensure_parent(output);
        own.emplace(output, options.overwrite);
    }
    const AtomicFile& file = options.into != nullptr ? *options.into : *own;
    try {
        if (format == Format::Wav) {
            const SampleChunks& samples = here.samples;
            // write_wav takes one whole array, so this branch gathers all samples in memory,
            // unlike the chunked writers below. For 150000 samples the loop copies 65536, 65536
            // and then 18928.
            DataArray all = DataArray::uninitialized(samples.dtype(), Shape{samples.size()});
            std::vector<unsigned char> scratch;
            constexpr std::size_t step = 1 << 16;
            auto* to = static_cast<unsigned char*>(all.raw_data());
            for (std::size_t first = 0; first < samples.size(); first += step) {
                const std::size_t count = std::min(step, samples.size() - first);
                std::memcpy(to + first * samples.item_size(), samples.chunk(first, count, scratch),
                            count * samples.item_size());
            }
            write_wav(output, all, here.fs, {.comment = recipe, .overwrite = options.overwrite, .into = &file});
            if (options.progress) options.progress(1.0);
        } else {
            WrittenSignalFile written;
            written.fs = here.fs;
            if (format == Format::Hdf5) {
                written.format = "hdf5";
                write_raw_signal_to_hdf5(here, output,
                                         {.signal_name = name,
                                          .overwrite = options.overwrite,
                                          .compression = options.hdf5_compression,
                                          .compression_opts = options.hdf5_level,
                                          .recipe = recipe,
                                          .with_sampling_frequency = true,
                                          .progress = options.progress,
                                          .into = &file});
                // This must describe what the writer call above really stored, because the pass
                // below decides from it, without reading the file, what still has to change.
                written.variable_names = {name, "fs"};
                written.sampling_frequency_attached = true;
            } else if (format == Format::Parquet) {
                written.format = "parquet";
                write_raw_signal_to_parquet(here, output,
                                            {.signal_name = name,
                                             .overwrite = options.overwrite,
                                             .compression = options.parquet_compression,
                                             .recipe = recipe,
                                             .progress = options.progress,
                                             .into = &file});
            } else if (format == Format::Mat) {
                written.format = "matlab";
                // No recipe is passed, as the MAT layout has no place for one.
                write_raw_signal_to_mat(
                    here, output,
                    {.signal_name = name, .overwrite = options.overwrite, .progress = options.progress, .into = &file});
            } else {
                throw InvalidValue("No signal-file writer for " + std::string(format_info(format).shown) + " here");
            }
            // The pass works on the AtomicFile's own path before the commit, so the output appears
            // once, already complete.
            _apply_sampling_frequency_changes(file.path(), _sampling_frequency_changes(written, here.fs, name),
                                              here.fs);
        }
        if (own) own->commit();
    } catch (...) {
        file.rethrow_naming_target();
    }
}

}  // namespace Quarnel
