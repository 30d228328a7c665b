#include "cli/file_view.h"

#include "quarnel/errors.h"
#include "quarnel/parquet/parquet_io.h"
#include "quarnel/printing.h"
#include "quarnel/records.h"
#include "quarnel/text.h"

#include <cctype>
#include <ostream>
#include <string>

namespace ondrel::cli {

namespace fs = std::filesystem;

namespace {

std::string lower_suffix(const fs::path& p) {
    return Quarnel::lower(Quarnel::path_utf8(p.extension()));
}

// The Parquet record of a file, or "not supported yet" for other formats.
Quarnel::ParquetDataFile read_record(const fs::path& path) {
    std::string s = lower_suffix(path);
    if (s == ".parquet" || s == ".pq") {
        return Quarnel::read_parquet_file(path, {.register_vectors = false});
    }
    std::string kind = (s == ".h5" || s == ".hdf5") ? "HDF5 files" : s == ".mat" ? "MAT-files" : "files of this kind";
    throw Quarnel::InvalidValue("Reading " + kind + " is not supported yet: " + Quarnel::format_path(path));
}

}  // namespace

void print_summary(const fs::path& path, std::ostream& out) {
    Quarnel::print_file_summary(read_record(path), {}, out);
}

void print_json_dump(const fs::path& path, std::ostream& out) {
    Quarnel::dump_record_json(read_record(path), out);
    out << '\n';
}

}  // namespace ondrel::cli
