// Reading MATLAB MAT files of every version into MatFile records.
//
//   read_mat_file(path, ...)        classic (Level 4/5) or version 7.3 (HDF5-based)
//   _is_v73_mat(path)               HDF5 signature at byte 0, 512, 1024, 2048, ...
//   list_mat_variables(source)      variable names in file order
//   list_mat_parameters(source)     the scalar parameters
//   get_mat_variable(name, source)  a variable; dotted names reach into structs
//   _format_mat_value(value)        one line of text for display
//   print_mat_summary(source, ...)  sectioned summary on standard output
//
// Classic files are read by the library's own Level 4/5 reader (mat/classic.h),
// version 7.3 files through the HDF5 library (mat/v73.h). Values kept opaque
// (sparse matrices, objects, function handles) are maps whose first key is
// mat::OPAQUE_CLASS_KEY (see mat/classic.h); they are listed with the "other"
// variables.
#pragma once

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarnel/records.h"
#include "quarnel/values.h"

namespace Quarnel {

struct ReadMatOptions {
    bool register_vectors = true;
    std::optional<std::string> store_key;
};

[[nodiscard]] MatFile read_mat_file(const std::filesystem::path& path, const ReadMatOptions& options = {});
[[nodiscard]] bool _is_v73_mat(const std::filesystem::path& path);
[[nodiscard]] MatFile _load_classic_mat(const std::filesystem::path& path);
[[nodiscard]] MatFile _load_v73_mat(const std::filesystem::path& path);

namespace wire {
class Writer;
class Reader;
// A MAT-file record between a supervised reader and its parent (the path does not travel).
void put(Writer& w, const MatFile& v);
void get(Reader& r, MatFile& v);
}  // namespace wire

struct LoadMatOptions {
    std::string pattern = "*.mat";
    bool recursive = false;
    bool register_vectors = false;
};
// One file when source is a file, else every file of find_mat_files.
[[nodiscard]] std::vector<MatFile> load_mat_files(const std::filesystem::path& source,
                                                  const LoadMatOptions& options = {});

[[nodiscard]] std::vector<std::string> list_mat_variables(const MatFile& source);
[[nodiscard]] std::vector<std::string> list_mat_variables(const std::filesystem::path& source);
[[nodiscard]] ValueMap list_mat_parameters(const MatFile& source);
[[nodiscard]] ValueMap list_mat_parameters(const std::filesystem::path& source);
[[nodiscard]] DataValue get_mat_variable(std::string_view name, const MatFile& source);
[[nodiscard]] DataValue get_mat_variable(std::string_view name, const std::filesystem::path& source);

[[nodiscard]] std::string _format_mat_value(const DataValue& value, std::size_t max_elems = 8);

struct PrintMatOptions {
    bool include_header = true;
    std::size_t max_array_preview = 8;
};
void print_mat_summary(const MatFile& source, const PrintMatOptions& options = {}, std::ostream& out = std::cout);
void print_mat_summary(const std::filesystem::path& source, const PrintMatOptions& options = {},
                       std::ostream& out = std::cout);

// A single number or boolean as a zero-dimensional array of its type.
[[nodiscard]] DataArray scalar_array(const Scalar& s);

}  // namespace Quarnel
