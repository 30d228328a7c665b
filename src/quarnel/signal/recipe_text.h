// Where the signal writers keep a recipe (the JSON text that says how a
// signal file was made), and how to find it again in any of those files.
#pragma once

#include <filesystem>
#include <string>

namespace Quarnel {

// HDF5: a variable-length UTF-8 root attribute.
inline constexpr const char* RECIPE_HDF5_ATTRIBUTE = "recipe";
// Parquet: an entry of the file's key-value metadata.
inline constexpr const char* RECIPE_PARQUET_KEY = "ondrel.recipe";
// Largest recipe JSON file read whole (a recipe is a few hundred bytes).
inline constexpr std::uintmax_t RECIPE_JSON_LIMIT = 1u << 20;

// The recipe text of a file, recognised by its first bytes: HDF5 (root
// attribute), Parquet (footer metadata, read without the data), WAV (the
// LIST/INFO/ICMT comment), the CSV layout of a signal (its first line, a "#"
// comment), raw samples with a SigMF metadata file beside them or that file
// itself ("ondrel:recipe"), or a JSON text beginning with "{". PathMissing when
// nothing is there, PathIsFolder for a folder, NameMissing "{path} carries no
// recipe" when the file has none (MAT files never have one), InvalidValue for
// a file of another kind or a damaged one.
std::string read_recipe_text(const std::filesystem::path& path);

}  // namespace Quarnel
