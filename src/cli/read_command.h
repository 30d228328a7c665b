// ondrel-cli list / summary / dump: what data files hold.
//
//   ondrel-cli list FILE|FOLDER|- ...     [reading options] [--json]
//   ondrel-cli summary FILE|FOLDER|- ...  [reading options] [--json]
//   ondrel-cli dump FILE|-                [reading options]
//
// A folder stands for the files in it whose format the extension tells
// (--recursive: in its subfolders too), in name order; "-" for standard input
// (its format from --from, else from its first bytes). With several files
// each block begins with "==> PATH <==". A file that cannot be read is
// reported on standard error and the others are still read; the exit status
// is then 1.
#pragma once

#include <string>
#include <vector>

namespace ondrel::cli {

int run_read_command(const std::string& command, const std::vector<std::string>& args);

}  // namespace ondrel::cli
