// ondrel-cli list / summary / dump of HDF5 files.
//
// A file with a root group "variables" is read with the table reader (unless
// `quantities` asks for the any-layout reader); any other file with the
// any-layout reader, restricted to `names` when given.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace ondrel::cli {

struct Hdf5ViewOptions {
    std::optional<std::vector<std::string>> columns;  // table reader: only these
    bool quantities = false;                          // any-layout reader even for table files
    std::optional<std::vector<std::string>> names;    // any-layout reader: only these
};

void hdf5_list(const std::filesystem::path& path, const Hdf5ViewOptions& options, std::ostream& out);
void hdf5_summary(const std::filesystem::path& path, const Hdf5ViewOptions& options, std::ostream& out);
// One line of `summary --json`.
void hdf5_facts(const std::filesystem::path& path, const Hdf5ViewOptions& options, std::ostream& out);
void hdf5_dump(const std::filesystem::path& path, const Hdf5ViewOptions& options, std::ostream& out);

}  // namespace ondrel::cli
