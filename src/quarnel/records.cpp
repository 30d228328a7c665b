/*
 * Answers lookups by name in loaded records, sorts MAT variables into scalars and arrays, and
 * prints table summaries. Both table kinds share one lookup helper and one summary template; the
 * template reduces a record to plain lines and passes them to a separate printer, so a caller
 * without a record can produce the same text. Lookups return references into the record and throw,
 * listing what is available, when a name is not found. The records themselves are never modified.
 */
#include "quarnel/records.h"

#include <unordered_map>

#include "quarnel/printing.h"

namespace Quarnel {

namespace {

const DataArray& get_variable(const ArrayMap& variables, const std::vector<std::string>& names, std::string_view name) {
    // The search uses the map while the error lists `variable_names`, so a name whose array is
    // absent can be shown as available and still not be found.
    if (const auto* a = variables.find(name)) return *a;
    throw NameMissing("Variable " + quote(name) + " not found. Available: " + format_list(names));
}

std::size_t first_size(const ArrayMap& variables) {
    // The first column speaks for the whole table; the lengths of the others are not compared with
    // it.
    return variables.empty() ? 0 : variables.front().value.size();
}

template <class Record>
void print_table_summary(const Record& item, const FileSummaryOptions& options, std::ostream& out) {
    const std::size_t total = item.variable_names.size();
    // With 5 names and `max_names` 2, two lines are built and the printer adds "... (3 more)". A
    // limit above the number of names is cut to it, which keeps the indexing below in range.
    const std::size_t shown = options.max_names ? std::min(*options.max_names, total) : total;
    std::vector<SummaryLine> lines;
    for (std::size_t i = 0; i < shown; ++i) {
        SummaryLine line;
        line.name = item.variable_names[i];
        if (const auto* a = item.variables.find(line.name)) {
            line.shape = a->shape();
            line.dtype = a->dtype();
            if (options.include_stats && a->is_numeric()) {
                const ArrayStats st = array_stats(*a, false);
                // Reals without one finite element print no statistics.
                if (st.found && st.any_finite)
                    line.stats = ", min=" + st.min + ", max=" + st.max + ", nan=" + std::to_string(st.nan_count);
            }
        } else {
            line.missing = true;
        }
        lines.push_back(std::move(line));
    }
    _print_table_summary(item.path, item.n_samples(), total, lines, item.meta.find("skipped_columns"), out);
}

}  // namespace

void _print_table_summary(const std::filesystem::path& path, std::size_t n_samples, std::size_t total,
                          const std::vector<SummaryLine>& shown, const DataValue* skipped, std::ostream& out) {
    out << "File: " << format_path(path) << '\n';
    out << "  samples   : " << n_samples << '\n';
    out << "  variables : " << total << '\n';
    out << "  names     :" << '\n';
    for (const SummaryLine& l : shown) {
        std::string line = "    - " + l.name;
        if (l.missing)
            line += ": (missing)";
        else
            line += ": shape=" + format_shape(l.shape) + ", dtype=" + l.dtype.name() + l.stats.value_or("");
        out << line << '\n';
    }
    if (shown.size() < total) out << "    ... (" << (total - shown.size()) << " more)" << '\n';
    // Columns a whole-file read left out (nested Parquet columns), each with why.
    if (skipped && skipped->if_struct())
        for (const auto& [name, why] : *skipped->if_struct())
            out << "    - " << name << ": not read: " << format_value(why) << '\n';
    out.flush();
}

std::size_t ParquetDataFile::n_samples() const {
    return first_size(variables);
}
const DataArray& ParquetDataFile::get(std::string_view name) const {
    return get_variable(variables, variable_names, name);
}

std::size_t CsvDataFile::n_samples() const {
    return first_size(variables);
}
const DataArray& CsvDataFile::get(std::string_view name) const {
    return get_variable(variables, variable_names, name);
}

OrderedMap<std::string> Hdf5Contents::leaf_names() const {
    const auto leaf_of = [](const std::string& key) {
        const auto slash = key.rfind('/');
        return slash == std::string::npos ? key : key.substr(slash + 1);
    };
    // Two passes are needed because a leaf is known to be unique only once every key is counted.
    // Keys "a/x", "b/x" and "b/y" count x twice and y once, so the result holds just y -> "b/y". A
    // key without a slash is its own leaf.
    std::unordered_map<std::string, std::size_t> counts;
    for (const auto& e : quantities) ++counts[leaf_of(e.key)];
    OrderedMap<std::string> out;
    for (const auto& e : quantities) {
        std::string leaf = leaf_of(e.key);
        if (counts[leaf] == 1) out.set(std::move(leaf), e.key);
    }
    return out;
}

const DataValue& Hdf5Contents::get(std::string_view name) const {
    if (const auto* v = quantities.find(name)) return *v;
    std::string_view stripped = name;
    while (!stripped.empty() && stripped.front() == '/') stripped.remove_prefix(1);
    if (const auto* v = quantities.find(stripped)) return *v;
    const auto leaves = leaf_names();
    // The name is searched here with any leading slash kept, and a leaf holds no slash, so "/x"
    // can match a dataset at the root but not the leaf of "a/x".
    if (const auto* full = leaves.find(name)) return quantities.at(*full);
    throw NameMissing("Quantity " + quote(name) + " not found. Available paths: " + format_list(dataset_names()));
}

ValueMap MatFile::scalar_parameters() const {
    ValueMap out;
    for (const auto& [name, value] : variables) {
        if (value.is_scalar()) {
            out.set(name, value);
        } else if (const auto* a = value.if_array()) {
            // The size test comes first because `element(0)` needs an element to exist; a single
            // text is left out.
            if (a->size() == 1 && (a->is_numeric() || a->element_type() == ElementType::Bool))
                out.set(name, a->element(0));
        }
    }
    return out;
}

ValueMap MatFile::array_variables() const {
    ValueMap out;
    for (const auto& [name, value] : variables)
        if (const auto* a = value.if_array(); a && a->size() > 1) out.set(name, value);
    return out;
}

const DataValue& MatFile::get(std::string_view name) const {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        // Splits at every dot: "a.b.c" gives a, b and c, and "a..b" keeps an empty middle part.
        // Even an empty name yields one part, so `parts[0]` below exists. A variable whose own
        // name contains a dot cannot be reached this way.
        const auto dot = name.find('.', start);
        parts.push_back(name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    const DataValue* current = variables.find(parts[0]);
    if (!current)
        throw NameMissing("Variable " + quote(parts[0]) + " not found. Available: " + format_list(variable_names()));
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const auto* fields = current->if_struct();
        if (!fields)
            throw WrongKind("Cannot resolve field " + quote(parts[i]) + " on non-struct value of type " +
                            type_word(*current));
        // `current` may become null here, so the error takes its list from `fields`, which still
        // points at the enclosing struct.
        current = fields->find(parts[i]);
        if (!current)
            throw NameMissing("Field " + quote(parts[i]) + " not found in struct " + quote(name) +
                              ". Available fields: " + format_list(fields->keys()));
    }
    return *current;
}

void print_file_summary(const ParquetDataFile& item, const FileSummaryOptions& options, std::ostream& out) {
    print_table_summary(item, options, out);
}

void print_file_summary(const CsvDataFile& item, const FileSummaryOptions& options, std::ostream& out) {
    print_table_summary(item, options, out);
}

void pause(std::istream& in, std::ostream& out) {
    // The prompt has no line break, so without the flush it could stay in the buffer while the
    // program waits. At end of input `getline` fails at once and the function returns.
    out << "Press the <ENTER> key to continue..." << std::flush;
    std::string line;
    std::getline(in, line);
}

}  // namespace Quarnel
