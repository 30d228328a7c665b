#include "cli/csv_view.h"

#include <cctype>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "quarnel/csv/csv_read.h"
#include "quarnel/formats.h"
#include "quarnel/json.h"
#include "quarnel/printing.h"
#include "quarnel/records.h"
#include "quarnel/text.h"

namespace ondrel::cli {

namespace fs = std::filesystem;

namespace {

using Quarnel::lower;

struct CsvOptions {
    Quarnel::ReadCsvOptions read{.register_vectors = false};
    std::vector<std::string> column_words;
};

// Splits "--name=value" / "--name value" words into (name, value) pairs.
std::vector<std::pair<std::string, std::string>> option_pairs(const std::vector<std::string>& words) {
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w.rfind("--", 0) != 0 || w.size() == 2) throw std::invalid_argument("unexpected argument '" + w + "'");
        std::string name = w.substr(2);
        std::string value;
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        } else {
            if (i + 1 >= words.size()) throw std::invalid_argument("option --" + name + " needs a value");
            value = words[++i];
        }
        out.emplace_back(std::move(name), std::move(value));
    }
    return out;
}

CsvOptions parse_options(const std::vector<std::string>& words) {
    CsvOptions o;
    bool seen_delimiter = false, seen_header = false, seen_encoding = false;
    for (auto& pair : option_pairs(words)) {
        const std::string& name = pair.first;
        std::string& value = pair.second;
        auto once = [&](bool& seen) {
            if (seen) throw std::invalid_argument("option --" + name + " is given more than once");
            seen = true;
        };
        if (name == "delimiter") {
            once(seen_delimiter);
            if (value.empty()) throw std::invalid_argument("--delimiter needs a non-empty value");
            if (value == "\\t" || lower(value) == "tab") value.assign(1, '\t');
            if (lower(value) != "auto") o.read.delimiter = value;
        } else if (name == "header") {
            once(seen_header);
            std::string v = lower(value);
            if (v == "yes")
                o.read.has_header = true;
            else if (v == "no")
                o.read.has_header = false;
            else if (v != "auto")
                throw std::invalid_argument("--header takes yes, no or auto, not '" + value + "'");
        } else if (name == "encoding") {
            once(seen_encoding);
            o.read.encoding = value;
        } else if (name == "columns") {
            o.column_words.push_back(value);
        } else if (name == "from") {
            if (lower(value) != "csv") throw std::invalid_argument("--from " + value + " is not a CSV reading");
        } else {
            throw std::invalid_argument("unknown option --" + name + " for a CSV file");
        }
    }
    if (o.column_words.size() == 1) {
        // One --columns: a comma-separated list.
        std::vector<std::string> names;
        std::string_view rest = o.column_words.front();
        for (;;) {
            auto k = rest.find(',');
            names.emplace_back(rest.substr(0, k));
            if (k == std::string_view::npos) break;
            rest.remove_prefix(k + 1);
        }
        o.read.columns = std::move(names);
    } else if (!o.column_words.empty()) {
        o.read.columns = o.column_words;  // repeated: one name each, commas included
    }
    return o;
}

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
    std::string text = Quarnel::dump_record_json(table);
    while (!text.empty() && text.back() != '}') text.pop_back();
    if (!text.empty()) text.pop_back();
    out << text << ", \"header\": ";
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

bool is_csv_file(const fs::path& path, const std::vector<std::string>& options) {
    for (std::size_t i = 0; i < options.size(); ++i) {
        const std::string& w = options[i];
        if (w.rfind("--from=", 0) == 0) return lower(w.substr(7)) == "csv";
        if (w == "--from" && i + 1 < options.size()) return lower(options[i + 1]) == "csv";
    }
    const Quarnel::FileFormat* f = Quarnel::format_of_path(path);
    return f == nullptr || !f->readable || f->id == Quarnel::Format::Csv;
}

bool run_csv_command(std::string_view command, const std::vector<std::string>& args, std::ostream& out) {
    // FILE is the one word that is neither an option nor an option's value.
    std::optional<fs::path> found;
    std::vector<std::string> options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& w = args[i];
        if (w == "--help" || w == "-h") return false;
        if (w.rfind("--", 0) == 0) {
            options.push_back(w);
            const std::string name = w.substr(2);
            const bool takes_value =
                name == "delimiter" || name == "header" || name == "encoding" || name == "columns" || name == "from";
            if (takes_value && i + 1 < args.size()) options.push_back(args[++i]);
            continue;
        }
        if (found) return false;  // several files: the caller's usage error
        found = w;
    }
    if (!found || !is_csv_file(*found, options)) return false;
    const fs::path& file = *found;
    CsvOptions o = parse_options(options);
    if (command == "list") {
        Quarnel::CsvFormatOptions format{
            .has_header = o.read.has_header, .delimiter = o.read.delimiter, .encoding = o.read.encoding};
        std::vector<std::string> names;
        if (o.read.columns) {
            Quarnel::CsvFrame frame = Quarnel::_read_csv_dataframe(file, format, o.read.columns);
            for (const auto& c : frame.table.columns) names.push_back(c.name);
        } else {
            names = Quarnel::list_csv_variables(file, format);
        }
        for (const auto& n : names) out << n << '\n';
    } else if (command == "summary") {
        Quarnel::print_csv_summary(Quarnel::read_csv_file(file, o.read), {}, out);
    } else if (command == "dump") {
        dump_csv_record(Quarnel::read_csv_file(file, o.read), out);
    } else {
        throw std::invalid_argument("unknown command '" + std::string(command) + "' for a CSV file");
    }
    return true;
}

}  // namespace ondrel::cli
