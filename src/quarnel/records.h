// Data-file records of the Quarnel library: plain value records with public
// fields, built by the readers and handed to the caller. The arrays they hold
// are shared with the registry entry of the read (see registry.h).
#pragma once

#include <cstddef>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarnel/values.h"

namespace Quarnel {

// One table: read from Parquet, from the library's HDF5 table layout, or
// assembled by a table merge.
struct ParquetDataFile {
    std::filesystem::path path;               // the source file (merged table: the output file)
    ArrayMap variables;                       // one vector per column
    std::vector<std::string> variable_names;  // the names in table order
    ValueMap meta;                            // facts about the source

    // The same map as `variables` (not a copy).
    [[nodiscard]] ArrayMap& data_vectors() noexcept { return variables; }
    [[nodiscard]] const ArrayMap& data_vectors() const noexcept { return variables; }
    // Size of the first array in `variables`; 0 when there is none.
    [[nodiscard]] std::size_t n_samples() const;
    [[nodiscard]] std::size_t n_variables() const noexcept { return variable_names.size(); }
    // The array stored under name; NameMissing
    // "Variable 'x' not found. Available: ['a', 'b']" otherwise.
    [[nodiscard]] const DataArray& get(std::string_view name) const;
};

// One CSV table.
struct CsvDataFile {
    std::filesystem::path path;
    ArrayMap variables;
    std::vector<std::string> variable_names;
    std::optional<std::vector<std::string>> header{};  // absent when the file has no header row
    bool has_header = false;
    std::vector<std::string> comments;  // the leading comment lines
    std::string delimiter = ",";
    ValueMap meta;

    [[nodiscard]] ArrayMap& data_vectors() noexcept { return variables; }
    [[nodiscard]] const ArrayMap& data_vectors() const noexcept { return variables; }
    [[nodiscard]] std::size_t n_samples() const;
    [[nodiscard]] std::size_t n_variables() const noexcept { return variable_names.size(); }
    // As ParquetDataFile::get, with the same message.
    [[nodiscard]] const DataArray& get(std::string_view name) const;
};

// Every dataset of an HDF5 file of any layout.
struct Hdf5Contents {
    std::filesystem::path path;
    // Dataset path (relative to the root, no leading "/") -> value; the values
    // are absent when they were not loaded.
    ValueMap quantities;
    // Object path -> its attributes; "" holds the root's attributes.
    OrderedMap<ValueMap> attributes;
    std::vector<std::string> groups;  // group paths in visiting order
    ValueMap meta;                    // counts and root attributes

    // The keys of `quantities`, in order.
    [[nodiscard]] std::vector<std::string> dataset_names() const { return quantities.keys(); }
    [[nodiscard]] ValueMap& data_vectors() noexcept { return quantities; }
    [[nodiscard]] const ValueMap& data_vectors() const noexcept { return quantities; }
    [[nodiscard]] std::size_t n_quantities() const noexcept { return quantities.size(); }
    // Leaf (text after the last "/") -> full path, for the leaves that occur
    // exactly once among the keys of `quantities`, in the order of `quantities`.
    [[nodiscard]] OrderedMap<std::string> leaf_names() const;
    // First match of: the exact key; the key with leading "/" removed; a unique
    // leaf name. NameMissing "Quantity 'x' not found. Available paths: [...]".
    [[nodiscard]] const DataValue& get(std::string_view name) const;
};

// One MAT file.
struct MatFile {
    std::filesystem::path path;
    std::string format;  // "classic" (Level 4/5) or "v7.3" (HDF5-based)
    ValueMap variables;  // the user variables in file order
    ValueMap meta;       // header entries

    [[nodiscard]] std::vector<std::string> variable_names() const { return variables.keys(); }
    [[nodiscard]] std::size_t n_variables() const noexcept { return variables.size(); }
    // Every variable that is a single number or boolean, or an array of exactly
    // one numeric or boolean element (given as that element), in variable order.
    [[nodiscard]] ValueMap scalar_parameters() const;
    // Every variable that is an array of more than one element.
    [[nodiscard]] ValueMap array_variables() const;
    // A variable by name; dotted paths ("a.b.c") reach into structs.
    // NameMissing "Variable 'a' not found. Available: [...]",
    // NameMissing "Field 'b' not found in struct 'a.b'. Available fields: [...]",
    // WrongKind "Cannot resolve field 'b' on non-struct value of type ndarray".
    [[nodiscard]] const DataValue& get(std::string_view name) const;
};

struct FileSummaryOptions {
    bool include_stats = true;
    std::optional<std::size_t> max_names{};  // only the first max_names names
};

// Prints the summary of a table record:
//   File: <path>
//     samples   : <n_samples>
//     variables : <n_variables>
//     names     :
//       - <name>: shape=(n,), dtype=float64, min=.., max=.., nan=..
//       ... (k more)
void print_file_summary(const ParquetDataFile& item, const FileSummaryOptions& options = {},
                        std::ostream& out = std::cout);
void print_file_summary(const CsvDataFile& item, const FileSummaryOptions& options = {}, std::ostream& out = std::cout);

// The lines of that summary from what it shows of each variable, for readers
// that gather it without holding the record (Parquet's streamed summary):
// `shown` holds the first of `total` names; `stats` is set for numeric
// arrays whose statistics are printed (absent: none); `skipped` is the
// record's meta "skipped_columns" (or null).
struct SummaryLine {
    std::string name;
    bool missing = false;  // the name has no variable
    Shape shape;
    DType dtype;
    std::optional<std::string> stats;  // ", min=.., max=.., nan=.."
};
void _print_table_summary(const std::filesystem::path& path, std::size_t n_samples, std::size_t total,
                          const std::vector<SummaryLine>& shown, const DataValue* skipped, std::ostream& out);

// Prints "Press the <ENTER> key to continue..." without a line break and
// waits for one line of input, which is discarded.
void pause(std::istream& in = std::cin, std::ostream& out = std::cout);

}  // namespace Quarnel
