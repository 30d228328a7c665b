/*
 * Recognises a signal file by its first bytes and pulls out the recipe text stored in it.
 * read_recipe_text reads up to 16 bytes, then tries the formats in a fixed order and hands over to
 * a helper for each container. The Parquet, JSON and CSV branches go on with the same stream,
 * while the HDF5 and WAV readers open the path themselves. A recognised file without a recipe ends
 * in no_recipe, which throws.
 */
#include "quarnel/signal/recipe_text.h"

#include "quarnel/errors.h"
#include "quarnel/files.h"
#include "quarnel/formats.h"
#include "quarnel/json.h"
#include "quarnel/text.h"
#include "quarnel/hdf5/hdf5.h"
#include "quarnel/parquet/metadata.h"
#include "quarnel/wav/wav.h"

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace Quarnel {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void no_recipe(const fs::path& path, const std::string& why = {}) {
    throw NameMissing(path.string() + " carries no recipe" + (why.empty() ? "" : "; " + why));
}

// Clears the stream state first, because a failbit left by an earlier short read would make the
// seek fail. Success means exactly n bytes arrived; n = 0 succeeds, which lets an empty file
// through.
bool read_at(std::ifstream& in, std::uint64_t offset, std::size_t n, std::uint8_t* into) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(n));
    return static_cast<std::size_t>(in.gcount()) == n;
}

std::string hdf5_recipe(const fs::path& path) {
    h5::Id file = h5::open_file(path, /*writable=*/false);
    if (!h5::attribute_exists(file, RECIPE_HDF5_ATTRIBUTE)) no_recipe(path);
    return h5::read_attribute_string(file, RECIPE_HDF5_ATTRIBUTE);
}

std::string parquet_recipe(const fs::path& path, std::ifstream& in, std::uint64_t size) {
    std::uint8_t tail[8];
    // 12 bytes is the smallest frame: leading magic, footer length and trailing magic, 4 bytes
    // each. The size test must come first, since size - 8 would wrap around for a shorter file.
    if (size < 12 || !read_at(in, size - 8, 8, tail) || std::memcmp(tail + 4, "PAR1", 4) != 0) {
        throw InvalidValue("Damaged Parquet file (no footer): " + path.string());
    }
    // The length is little-endian: bytes 10 02 00 00 (hex) give 16 + 512 = 528.
    const std::uint32_t length = static_cast<std::uint32_t>(tail[0]) | (static_cast<std::uint32_t>(tail[1]) << 8) |
                                 (static_cast<std::uint32_t>(tail[2]) << 16) |
                                 (static_cast<std::uint32_t>(tail[3]) << 24);
    // Bounds the length before it sizes a buffer or an offset. With size 1000 the largest length
    // is 988, and the footer then starts at 1000 - 8 - 988 = 4, just after the leading magic.
    if (length > size - 12) throw InvalidValue("Damaged Parquet file (footer length): " + path.string());
    std::vector<std::uint8_t> footer(length);
    if (length > 0 && !read_at(in, size - 8 - length, length, footer.data())) {
        throw InvalidValue("Damaged Parquet file (footer): " + path.string());
    }
    parquet::FileMetaData md = parquet::parse_file_metadata(footer.data(), footer.size());
    for (const auto& [k, v] : md.key_value_metadata) {
        if (k == RECIPE_PARQUET_KEY) return v;
    }
    no_recipe(path);
}

// The recipe of a SigMF metadata file (its global "ondrel:recipe"), or none
// when the JSON text is not one.
std::optional<std::string> sigmf_recipe(const fs::path& path, const std::string& text) {
    Json doc;
    try {
        doc = parse_json(text);
    } catch (const InvalidValue&) {
        // Not an error here: the caller then returns the text unchanged, so it may hand back text
        // that does not parse.
        return std::nullopt;
    }
    const Json* global = doc.get("global");
    if (global == nullptr || global->kind != Json::Object || global->get("core:datatype") == nullptr)
        return std::nullopt;
    const Json* recipe = global->get("ondrel:recipe");
    // From here on the text counts as SigMF, so a missing recipe throws. Returning none would make
    // the caller pass off the whole metadata as the recipe.
    if (recipe == nullptr || recipe->kind != Json::Object) no_recipe(path);
    std::ostringstream out;
    json_write(out, *recipe);
    return out.str();
}

std::string whole_text(const fs::path& path, std::ifstream& in, std::uint64_t size) {
    if (size > RECIPE_JSON_LIMIT) throw InvalidValue("Too large for a recipe JSON file: " + path.string());
    std::string text(static_cast<std::size_t>(size), '\0');
    if (!read_at(in, 0, text.size(), reinterpret_cast<std::uint8_t*>(text.data()))) {
        throw InvalidValue("Cannot read " + path.string());
    }
    return text;
}

}  // namespace

std::string read_recipe_text(const fs::path& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (!fs::exists(st)) throw PathMissing("Path not found: " + path.string());
    if (fs::is_directory(st)) throw PathIsFolder("Expected a file but found a folder: " + path.string());
    const std::uint64_t size = fs::file_size(path);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw InvalidValue("Cannot read " + path.string());
    std::uint8_t head[16] = {};
    // A 5-byte file gives got = 5, so each test below checks got before it compares bytes.
    const std::size_t got = size < sizeof head ? static_cast<std::size_t>(size) : sizeof head;
    if (!read_at(in, 0, got, head)) throw InvalidValue("Cannot read " + path.string());

    static const std::uint8_t hdf5_magic[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1A, '\n'};
    if (got >= 8 && std::memcmp(head, hdf5_magic, 8) == 0) return hdf5_recipe(path);
    if (got >= 4 && std::memcmp(head, "PAR1", 4) == 0) return parquet_recipe(path, in, size);
    if (got >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) {
        std::optional<std::string> c = read_wav_comment(path);
        if (!c) no_recipe(path);
        return *c;
    }
    if (got >= 10 && std::memcmp(head, "MATLAB 5.0", 10) == 0) {
        no_recipe(path, "MAT files keep only the variables of their fixed layout");
    }
    // Raw samples: the SigMF metadata file beside them says.
    const fs::path meta = _with_suffix(path, SIGMF_META_SUFFIX);
    // The suffix test ends the recursion: a metadata file would otherwise find itself as its own
    // neighbour. This step precedes the JSON and CSV tests, so a metadata file beside the path
    // wins over the file's own text.
    if (lower(_path_suffix(path)) != SIGMF_META_SUFFIX && fs::is_regular_file(meta, ec)) return read_recipe_text(meta);
    // A JSON text: its first character that is not white space is "{". A
    // SigMF metadata file keeps the recipe under "ondrel:recipe".
    std::size_t i = 0;
    while (i < got && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n')) ++i;
    // Only the bytes in head are searched, so the brace must be among the first 16.
    if (i < got && head[i] == '{') {
        std::string text = whole_text(path, in, size);
        if (std::optional<std::string> recipe = sigmf_recipe(path, text)) return *recipe;
        return text;
    }
    // The CSV layout of a signal: the recipe is the comment line that begins the file.
    if (got > 0 && head[0] == '#') {
        std::string line;
        in.clear();
        in.seekg(0);
        char c = 0;
        while (line.size() < RECIPE_JSON_LIMIT && in.get(c) && c != '\n') line.push_back(c);
        // Drops the whole run of leading "#" characters, so "## {...}" and "#{...}" give the same
        // JSON.
        const std::size_t start = line.find_first_not_of('#');
        const std::string json(
            trim(start == std::string::npos ? std::string_view() : std::string_view(line).substr(start)));
        try {
            const Json j = parse_json(json);
            // An ordinary comment line may fail to parse or lack this key; both cases end in the
            // no_recipe call below.
            if (j.kind == Json::Object && j.get("ondrel_recipe") != nullptr) return json;
        } catch (const InvalidValue&) {}
        no_recipe(path, "its first line holds no recipe");
    }
    throw InvalidValue(
        "Not a signal file written by Ondrel (HDF5, Parquet, WAV, CSV, raw with SigMF) nor a recipe JSON file: " +
        path.string());
}

}  // namespace Quarnel
