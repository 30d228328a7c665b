/*
 * Reads and writes raw sample files described by a SigMF metadata file that shares their stem.
 * Reading starts from either file of the pair: the metadata is found and validated first, and its
 * sample type and rate then drive the plain raw reader. Writing checks the samples, the rate and
 * both targets, composes the JSON as text, and completes both files under temporary names before
 * committing the data file and then the metadata.
 */
#include "quarnel/raw/sigmf.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "quarnel/atomic_file.h"
#include "quarnel/conversion.h"
#include "quarnel/errors.h"
#include "quarnel/files.h"
#include "quarnel/json.h"
#include "quarnel/printing.h"
#include "quarnel/raw/raw_files.h"
#include "quarnel/text.h"

namespace fs = std::filesystem;

namespace Quarnel {

namespace {

// A metadata file is a few hundred bytes; anything this large is not one.
constexpr std::uintmax_t META_LIMIT = std::uintmax_t{16} << 20;

// The size is checked before the buffer is allocated, so a huge file given by mistake is refused
// without being loaded.
std::string read_text_file(const fs::path& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) throw PathMissing("Path not found: " + format_path(path));
    if (size > META_LIMIT) throw InvalidValue("Too large for a SigMF metadata file: " + format_path(path));
    // Binary mode keeps the byte count equal to the file size. Newline translation on Windows
    // would shorten the text and make the read below fail.
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    if (!in || !in.read(text.data(), static_cast<std::streamsize>(text.size())))
        throw InvalidValue("Cannot read " + format_path(path));
    return text;
}

// to_chars gives the shortest text that reads back as the same double and ignores the locale, so
// 48000.0 becomes "48000". Infinity and NaN have no JSON form, so callers must pass a finite
// value.
std::string json_number(double v) {
    std::array<char, 32> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    return ec == std::errc() ? std::string(buf.data(), end) : std::string("0");
}

std::string json_text(std::string_view s) {
    std::ostringstream out;
    json_string(out, s);
    return out.str();
}

bool is_meta_file(const fs::path& path) {
    return lower(_path_suffix(path)) == SIGMF_META_SUFFIX;
}

// The data file a metadata file describes.
fs::path data_file_of(const fs::path& meta, const Json& global) {
    // A core:dataset that is missing or not a string is passed over, and the data file is then
    // found from the metadata file's own name.
    if (const Json* dataset = global.get("core:dataset"); dataset != nullptr && dataset->kind == Json::String) {
        const fs::path named = path_from_utf8(dataset->str);
        // Only a file beside the metadata file: the name is not a way out of its folder.
        return meta.parent_path() / named.filename();
    }
    // For "rec.sigmf-meta" this tries "rec.sigmf-data" and then settles on "rec.sig" without
    // checking that it exists; a missing file shows up when the samples are read.
    const fs::path conforming = _with_suffix(meta, SIGMF_DATA_SUFFIX);
    std::error_code ec;
    if (fs::exists(conforming, ec)) return conforming;
    return _with_suffix(meta, ".sig");
}

}  // namespace

// The suffix is replaced, not appended, so "rec.sig" and "rec.raw" in one folder share the same
// "rec.sigmf-meta".
fs::path sigmf_meta_path(const fs::path& data_file) {
    return _with_suffix(data_file, SIGMF_META_SUFFIX);
}

SigmfMeta read_sigmf_meta(const fs::path& meta_file) {
    const std::string where = format_path(meta_file);
    Json doc;
    // Size, read and parse errors raised as InvalidValue are wrapped so that the message names the
    // file; other exception types pass through unchanged.
    try {
        doc = parse_json(read_text_file(meta_file));
    } catch (const InvalidValue& e) {
        throw InvalidValue("Not a SigMF metadata file (" + std::string(e.what()) + "): " + where);
    }
    const Json* global = doc.get("global");
    if (global == nullptr || global->kind != Json::Object)
        throw InvalidValue("SigMF metadata without a \"global\" object: " + where);
    SigmfMeta m;
    const Json* type = global->get("core:datatype");
    if (type == nullptr || type->kind != Json::String)
        throw InvalidValue("SigMF metadata without core:datatype: " + where);
    // The match is exact, and both accepted types are little-endian, the layout in which raw files
    // are read.
    if (type->str == "ri16_le") {
        m.dtype_name = "int16";
    } else if (type->str == "rf32_le") {
        m.dtype_name = "float32";
    } else {
        throw InvalidValue("SigMF datatype " + quote(type->str) + " of " + where +
                           " is not read here; use ri16_le (int16) or rf32_le (float32) samples");
    }
    const Json* rate = global->get("core:sample_rate");
    // Writing the test as !(num > 0.0) also rejects NaN, for which every comparison is false.
    if (rate == nullptr || rate->kind != Json::Number || !(rate->num > 0.0) || !std::isfinite(rate->num))
        throw InvalidValue("SigMF metadata without a positive core:sample_rate: " + where);
    m.fs = rate->num;
    // The name and the recipe are optional: a value of the wrong kind is treated as absent instead
    // of failing the read.
    if (const Json* name = global->get("ondrel:signal_name"); name != nullptr && name->kind == Json::String)
        m.signal_name = name->str;
    if (const Json* recipe = global->get("ondrel:recipe"); recipe != nullptr && recipe->kind == Json::Object) {
        std::ostringstream out;
        json_write(out, *recipe);
        m.recipe = out.str();
    }
    m.data_file = data_file_of(meta_file, *global);
    return m;
}

std::optional<SignalFile> read_sigmf_signal_file(const fs::path& path) {
    const fs::path given = _as_path(path);
    const fs::path meta = is_meta_file(given) ? given : sigmf_meta_path(given);
    std::error_code ec;
    // Only a missing metadata file gives an empty result. One that exists but is invalid throws,
    // so a caller can tell the two cases apart.
    if (!fs::is_regular_file(meta, ec)) return std::nullopt;
    const SigmfMeta m = read_sigmf_meta(meta);
    // A data file given by the caller is the one read, even if core:dataset names another.
    const fs::path data = is_meta_file(given) ? m.data_file : given;
    SignalFile s;
    s.record = read_raw_signal_file(data, Frequency(m.fs), {.dtype = m.dtype_name, .register_vectors = false});
    s.name = m.signal_name.value_or(_path_stem(data));
    s.recipe = m.recipe;
    s.format = Format::Raw;
    return s;
}

fs::path write_sigmf_signal_file(const SignalFile& signal, const fs::path& data_file, bool overwrite) {
    const DataArray& samples = signal.record.signal;
    check_signal_samples(samples, quote(signal.name));
    if (!(signal.record.fs > 0.0) || !std::isfinite(signal.record.fs))
        throw InvalidValue("fs must be positive, got " + format_real(signal.record.fs));
    // Anything that is not int16 is labelled float32 from here on, so check_signal_samples has to
    // run first.
    const bool int16 = samples.element_type() == ElementType::Int16;
    const fs::path meta = sigmf_meta_path(data_file);
    // Both targets are checked before anything is written, so an existing metadata file stops the
    // data file from being replaced when overwriting is off.
    _check_overwrite(data_file, overwrite);
    _check_overwrite(meta, overwrite);
    _ensure_parent(data_file);

    std::string json = "{\"global\":{";
    json += "\"core:datatype\":" + json_text(int16 ? "ri16_le" : "rf32_le");
    json += ",\"core:sample_rate\":" + json_number(signal.record.fs);
    json += ",\"core:version\":\"1.0.0\"";
    if (lower(_path_suffix(data_file)) != SIGMF_DATA_SUFFIX)
        json += ",\"core:dataset\":" + json_text(path_utf8(data_file.filename()));
    json += ",\"core:extensions\":[{\"name\":\"ondrel\",\"version\":\"1.0.0\",\"optional\":true}]";
    json += ",\"ondrel:signal_name\":" + json_text(signal.name);
    // The recipe is inserted as JSON, not as a quoted string, because read_sigmf_meta accepts only
    // an object here.
    if (signal.recipe) json += ",\"ondrel:recipe\":" + compact_json(*signal.recipe);
    json += "},\"captures\":[{\"core:sample_start\":0}],\"annotations\":[]}\n";

    // Both files are complete before either is renamed into place.
    AtomicFile data_out(data_file, overwrite);
    AtomicFile meta_out(meta, overwrite);
    try {
        std::ofstream out(data_out.path(), std::ios::binary | std::ios::trunc);
        const std::size_t n = samples.size();
        const std::size_t item = samples.item_size();
        // The file is little-endian on any host. A big-endian host reverses the bytes within each
        // sample: with 4-byte items, byte 0 of sample 1 is taken from offset 4 + 4 - 1 - 0 = 7.
        if constexpr (std::endian::native == std::endian::little) {
            out.write(static_cast<const char*>(samples.raw_data()), static_cast<std::streamsize>(n * item));
        } else {
            std::vector<char> swapped(n * item);
            const auto* from = static_cast<const char*>(samples.raw_data());
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t b = 0; b < item; ++b) swapped[i * item + b] = from[i * item + item - 1 - b];
            out.write(swapped.data(), static_cast<std::streamsize>(swapped.size()));
        }
        // Closing flushes the buffer, so the stream is tested afterwards; a full disk may not show
        // before that.
        out.close();
        if (!out) throw InvalidValue("Cannot write " + format_path(data_file) + " (disk full?)");
        std::ofstream m(meta_out.path(), std::ios::binary | std::ios::trunc);
        m << json;
        m.close();
        if (!m) throw InvalidValue("Cannot write " + format_path(meta) + " (disk full?)");
        // The data file goes first, so a new pair never shows metadata without its samples. The
        // handler relies on its call throwing, since a return would lead on to the metadata
        // commit.
        data_out.commit();
    } catch (...) {
        data_out.rethrow_naming_target();
    }
    try {
        meta_out.commit();
    } catch (...) {
        meta_out.rethrow_naming_target();
    }
    return data_file;
}

}  // namespace Quarnel
