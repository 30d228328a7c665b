// ondrel-cli list / summary / dump of MAT files (classic and version 7.3).
#pragma once

#include <filesystem>
#include <iosfwd>

namespace ondrel::cli {

void mat_list(const std::filesystem::path& path, std::ostream& out);
void mat_summary(const std::filesystem::path& path, std::ostream& out);
// One line of `summary --json`.
void mat_facts(const std::filesystem::path& path, std::ostream& out);
void mat_dump(const std::filesystem::path& path, std::ostream& out);

}  // namespace ondrel::cli
