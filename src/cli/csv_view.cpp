/*
 * Serves the CSV side of the list, summary and dump commands: each call reads the file through the
 * library and writes one result to the given stream. A dump goes through the library's Parquet
 * record dump, so a CSV record prints as any table does, with its CSV-only fields joined on at the
 * end. The JSON summary is built from the same column facts as the printed one. No state is kept
 * between calls.
 */
#include "cli/csv_view.h"

#include <ostream>
#include <sstream>

#include "quarnel/csv/csv_read.h"
#include "quarnel/json.h"
#include "quarnel/printing.h"
#include "quarnel/records.h"
#include "quarnel/text.h"
#include "cli/value_json.h"

namespace ondrel::cli {

namespace fs = std::filesystem;

namespace {

void json_texts(std::ostream& out, const std::vector<std::string>& texts) {
    out << '[';
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) out << ", ";
        Quarnel::json_string(out, texts[i]);
    }
    out << ']';
}

// The table dump of the record, followed by the CSV fields.
void dump_csv_record(const Quarnel::CsvDataFile& r, std::ostream& out) {
    Quarnel::ParquetDataFile table;
    table.path = r.path;
    table.variables = r.variables;  // shares the arrays
    table.variable_names = r.variable_names;
    table.meta = r.meta;
    // The dump is one JSON object. Cutting it back to just before its last brace lets more fields
    // follow: {"a": 1} becomes {"a": 1 and the CSV fields and a new closing brace are written
    // after it.
    std::string text = Quarnel::dump_record_json(table);
    while (!text.empty() && text.back() != '}') text.pop_back();
    if (!text.empty()) text.pop_back();
    out << text << ", \"header\": ";
    // null stands for a table without a header, which differs from an empty list of names.
    if (r.header)
        json_texts(out, *r.header);
    else
        out << "null";
    out << ", \"delimiter\": ";
    Quarnel::json_string(out, r.delimiter);
    out << ", \"has_header\": " << (r.has_header ? "true" : "false") << ", \"comments\": ";
    json_texts(out, r.comments);
    out << "}\n";
}

}  // namespace

void csv_view(std::string_view command, const fs::path& file, const Quarnel::ReadCsvOptions& read, std::ostream& out) {
    if (command == "list") {
        // The names come from the first rows; the table is not built.
        Quarnel::CsvFormatOptions format{
            .has_header = read.has_header, .delimiter = read.delimiter, .encoding = read.encoding};
        for (const auto& n : Quarnel::list_csv_variables(file, format, read.columns)) out << n << '\n';
    } else if (command == "summary") {
        Quarnel::print_csv_summary(Quarnel::summarize_csv_file(file, read), {}, out);
    } else {
        dump_csv_record(Quarnel::read_csv_file(file, read), out);
    }
}

void csv_summary_json(const fs::path& file, const Quarnel::ReadCsvOptions& read, std::ostream& out) {
    const Quarnel::CsvSummary s = Quarnel::summarize_csv_file(file, read);
    std::vector<std::pair<std::string, ArrayFacts>> facts;
    for (const Quarnel::CsvColumnSummary& c : s.columns)
        facts.emplace_back(c.name, ArrayFacts{.dtype = c.dtype, .shape = {c.size}, .range = c.range, .first = c.first});
    write_table_facts(out, s.path, "csv", facts);
}

}  // namespace ondrel::cli
