// ondrel-cli merge: many files of a folder into one file.
//
//   ondrel-cli merge SRC_DIR --to hdf5|parquet --dest OUT [--from KIND]
//                    [--layout table|nested] [--quiet] [--pattern P] [--recursive]
//                    [--columns a,b] [--no-overwrite] [--no-source-columns]
//                    [--compression C] [--level N]
//
// Routes are keyed by (source kind, target) as for convert (convert_command.h);
// each returns the one written path, printed as the last line.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "cli/convert_command.h"

namespace ondrel::cli {

// The routes of `merge`, in lookup order (only `folder` is used).
[[nodiscard]] const std::vector<ConvertRoute>& merge_routes();

int run_merge_command(const std::vector<std::string>& args, std::ostream& out);

}  // namespace ondrel::cli
