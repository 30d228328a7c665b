// Writes the reproducers of the hostile-file tests (scaled to the fuzzer's
// input size) into a folder, as seeds of the Parquet fuzzing run.
// usage: make_seeds FOLDER
#include <fstream>
#include <string>

#include "../crafted_files.h"
#include "quarnel/parquet/codec.h"

namespace {

void save(const std::string& path, const crafted::Bytes& b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string dir = argv[1];
    using crafted::FooterFaults;
    save(dir + "/int32.parquet", crafted::assemble({crafted::int32_column(16)}, 16));
    save(dir + "/rows_as_i32.parquet", crafted::assemble({crafted::int32_column(16)}, 16, {.group_rows_as_i32 = true}));
    save(dir + "/name_missing.parquet", crafted::assemble({crafted::int32_column(16)}, 16, {.omit_name = true}));
    save(dir + "/rows_disagree.parquet", crafted::assemble({crafted::int32_column(16)}, 16, {.file_rows = 15}));
    save(dir + "/missing_texts.parquet", crafted::assemble({crafted::missing_texts_column(1 << 23)}, 1 << 23));
    save(dir + "/dictionary_run.parquet",
         crafted::assemble({crafted::repeated_dictionary_column(60000, 1 << 23)}, 1 << 23));
    save(dir + "/empty_row_groups.parquet", crafted::empty_row_groups_file(5000));
    // A long default index name in the "pandas" metadata.
    Quarnel::parquet::Table t;
    t.columns.push_back(
        Quarnel::parquet::Column::of("x", Quarnel::parquet::ColumnType::Int64, std::vector<int64_t>{1}));
    t.key_value_metadata.emplace_back("pandas",
                                      "{\"index_columns\": [\"x\"], \"columns\": [{\"field_name\": \"x\", "
                                      "\"name\": \"__index_level_" +
                                          std::string(30000, '7') + "__\"}]}");
    save(dir + "/index_name.parquet", Quarnel::parquet::write_parquet_buffer(t));
    // Texts and a name that are not UTF-8.
    Quarnel::parquet::Table u;
    u.columns.push_back(Quarnel::parquet::Column::of(std::string("n\xff"), Quarnel::parquet::ColumnType::String,
                                                     std::vector<std::string>{"a\xc3", "ok"}));
    save(dir + "/not_utf8.parquet", Quarnel::parquet::write_parquet_buffer(u));
    return 0;
}
