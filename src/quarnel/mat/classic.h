// Reader of classic MAT files: Level 4 (either byte order) and Level 5
// (either byte order, compressed or not).
//
// Values follow the library's reading rules: every dimension of length 1 is
// removed, a one-element numeric or logical array becomes a single number or
// boolean, character arrays become texts (a matrix of several rows an array of
// one text per row), structures become ordered maps (struct arrays lists of
// maps), cell arrays become lists (nested row by row when two-dimensional or
// more).
//
// MATLAB classes without a plain counterpart are kept as maps whose first key
// is `OPAQUE_CLASS_KEY`:
//   sparse matrices  {__matlab_class__: "sparse", shape: int64[2], rows: int64[nnz],
//                     cols: int64[nnz], values: float64|complex128|bool [nnz]}
//                    (0-based indices, entries in column order)
//   objects, function handles, opaque classes
//                    {__matlab_class__: class name, shape: int64[ndim]}
//
// The parser never trusts a length read from the file: every element must lie
// inside its parent, every array's data must match its dimensions, and a
// compressed element may not claim more than deflate can produce from its
// compressed size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "quarnel/values.h"

namespace Quarnel::mat {

inline constexpr const char* OPAQUE_CLASS_KEY = "__matlab_class__";

// The MATLAB class of a value kept opaque by the readers, or "" for any other value.
[[nodiscard]] std::string opaque_class(const DataValue& value);

struct ClassicContents {
    ValueMap variables;  // user variables in file order
    ValueMap meta;       // __header__, __version__, __globals__, then other "__" entries (Level 5 only)
    int level = 5;       // 4 or 5
};

// Reads a classic MAT file. Throws mat::Failure for a file that is not a
// valid Level 4 or Level 5 file.
[[nodiscard]] ClassicContents read_classic(const std::filesystem::path& path);
// The same from bytes in memory (used by the fuzz target).
[[nodiscard]] ClassicContents parse_classic(std::span<const unsigned char> bytes);

}  // namespace Quarnel::mat
