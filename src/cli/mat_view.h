// ondrel-cli list / summary --json / dump of MAT files (classic and version 7.3).
#pragma once

#include <filesystem>
#include <iosfwd>

#include "quarnel/records.h"

namespace ondrel::cli {

void mat_list(const std::filesystem::path& path, std::ostream& out);
// One line of `summary --json`.
void mat_facts(const Quarnel::MatFile& record, std::ostream& out);
void mat_dump(const Quarnel::MatFile& record, std::ostream& out);

}  // namespace ondrel::cli
