/*
 * Opens a data file and offers the same questions about it whichever reader produced the contents.
 * open_data_file settles the format, read_record runs the matching reader, and the reader's own
 * result type is kept in the record variant. The summary, the series and the sampling frequency
 * are answered by visiting that variant. series() and array() share each_array and vector_length,
 * so a name listed by the first is found by the second; default_series() and values() build on
 * these two.
 */
#include "quarnel/open/opened_file.h"

#include "quarnel/csv/csv_read.h"
#include "quarnel/errors.h"
#include "quarnel/formats.h"
#include "quarnel/hdf5/hdf5_reader.h"
#include "quarnel/mat/mat_reader.h"
#include "quarnel/parquet/parquet_io.h"
#include "quarnel/printing.h"
#include "quarnel/raw/raw_files.h"
#include "quarnel/raw/sigmf.h"
#include "quarnel/text.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <ostream>
#include <sstream>

namespace Quarnel {

namespace fs = std::filesystem;

namespace {

// Gathers the call operators of several lambdas into one object, so that std::visit picks the
// lambda written for the type held. A visitor has to cover each alternative: a new type in
// OpenedRecord needs a lambda in each visitor below, or the code does not compile.
template <class... F>
struct Visitor : F... {
    using F::operator()...;
};
// Lets Visitor{...} deduce the lambda types from its arguments.
template <class... F>
Visitor(F...) -> Visitor<F...>;

// A vector's length, or none for arrays that are not one row or column of numbers.
std::optional<std::size_t> vector_length(const DataArray& a) {
    if (!(a.is_numeric() || a.element_type() == ElementType::Bool)) return std::nullopt;
    if (a.ndim() == 1) return a.size();
    // (1, 5) and (5, 1) both have length 5, while (3, 2) has none. Zero-dimensional arrays have
    // none either, so a single number stored that way is not listed as a series.
    if (a.ndim() == 2 && (a.shape()[0] == 1 || a.shape()[1] == 1)) return a.size();
    return std::nullopt;
}

// Looks only at the part after the last slash and ignores case, so "run1/Fs" counts as well as
// "fs". default_series passes over these names.
bool is_parameter_name(std::string_view name) {
    const auto slash = name.rfind('/');
    const std::string leaf = lower(slash == std::string_view::npos ? name : name.substr(slash + 1));
    return leaf == "fs" || leaf == "dt" || leaf == "t" || leaf == "time";
}

// Calls f(name, array) for every array of the record in its order.
template <class F>
void each_array(const OpenedRecord& record, F&& f) {
    // f receives a reference to the array inside the record, not a copy; OpenedFile::array relies
    // on this when it keeps the address. Values that are not arrays and listed names without an
    // entry are passed over.
    std::visit(Visitor{
                   [&](const ParquetDataFile& r) {
                       for (const auto& name : r.variable_names)
                           if (const DataArray* a = r.variables.find(name)) f(name, *a);
                   },
                   [&](const CsvDataFile& r) {
                       for (const auto& name : r.variable_names)
                           if (const DataArray* a = r.variables.find(name)) f(name, *a);
                   },
                   [&](const Hdf5Contents& r) {
                       for (const auto& [name, value] : r.quantities)
                           if (const DataArray* a = value.if_array()) f(name, *a);
                   },
                   [&](const MatFile& r) {
                       for (const auto& [name, value] : r.variables)
                           if (const DataArray* a = value.if_array()) f(name, *a);
                   },
                   [&](const RawSignalFile& r) { f(std::string("signal"), r.signal); },
               },
               record);
}

// A positive finite number held by a value: a scalar, or the first element of an array.
std::optional<double> positive_number(const DataValue& v) {
    // A value that is neither a scalar nor an array leaves x as NaN, which the final test turns
    // into nullopt.
    double x = std::nan("");
    if (const Scalar* s = v.if_scalar()) {
        if (s->is_bool() || s->is_complex()) return std::nullopt;
        x = s->to_double();
    } else if (const DataArray* a = v.if_array()) {
        // The size has to be checked before element 0 is read. Longer arrays are accepted and only
        // their first element counts.
        if (!a->is_numeric() || a->size() == 0 || is_complex(a->element_type())) return std::nullopt;
        x = a->as_double(0);
    }
    if (std::isfinite(x) && x > 0.0) return x;
    return std::nullopt;
}

// format is one of the keys given by reader_format. Options that a format does not use are ignored
// without an error: the mat and wav readers, for instance, get none of them.
OpenedRecord read_record(const fs::path& path, const std::string& format, const OpenOptions& o) {
    if (format == "parquet") return read_parquet_file(path, {.columns = o.columns, .register_vectors = false});
    if (format == "csv") {
        return read_csv_file(path, {.has_header = o.has_header,
                                    .delimiter = o.delimiter,
                                    .columns = o.columns,
                                    .encoding = o.encoding,
                                    .register_vectors = false});
    }
    if (format == "hdf5") {
        // The variables layout is used only when neither quantities nor names were asked for;
        // either one selects the general reader, even if the file has a variables group. columns
        // has an effect in this branch alone.
        if (!o.quantities && !o.names && has_hdf5_variables_group(path))
            return read_hdf5_file(path, {.columns = o.columns, .register_vectors = false});
        return read_hdf5_quantities(path, {.names = o.names, .register_vectors = false});
    }
    if (format == "mat") return read_mat_file(path, {.register_vectors = false});
    if (format == "wav") return read_wav_file(path);
    if (format == "raw") {
        // A SigMF metadata file beside the samples says their type and fs.
        if (std::optional<SignalFile> described = read_sigmf_signal_file(path)) return std::move(described->record);
        // Reached only without a SigMF description, which otherwise takes precedence over both
        // o.fs and o.dtype.
        if (!o.fs)
            throw InvalidValue("A raw sample file needs its sampling frequency (or a SigMF metadata file beside it): " +
                               format_path(path));
        return read_raw_signal_file(path, *o.fs, {.dtype = o.dtype.value_or("int16"), .register_vectors = false});
    }
    // Catches a format that is marked readable but has no branch above.
    throw InvalidValue("No reader for " + format + " files: " + format_path(path));
}

}  // namespace

// Gives "" both for an unknown extension and for a known format that cannot be read.
std::string reader_format_of_extension(const fs::path& path) {
    const FileFormat* f = format_of_path(path, /*sources=*/true);
    return f != nullptr && f->readable ? std::string(f->key) : std::string();
}

std::string reader_format_of_word(std::string_view word) {
    const FileFormat* f = format_named(word);
    return f != nullptr && f->readable ? std::string(f->key) : std::string();
}

// The two sources fail differently. A word in `from` that names no readable format gives "", which
// open_data_file refuses, while an unknown extension falls back to "csv" and the file is tried as
// text.
std::string reader_format(const fs::path& path, const std::optional<std::string>& from) {
    if (from) return reader_format_of_word(*from);
    const std::string known = reader_format_of_extension(path);
    return known.empty() ? std::string("csv") : known;
}

OpenedFile open_data_file(const fs::path& path, const OpenOptions& options) {
    OpenedFile file;
    file.path = path;
    file.format = reader_format(path, options.from);
    // The format can be empty only when options.from was given, so the message always has a word
    // to quote.
    if (file.format.empty()) throw InvalidValue("Unknown input format: " + quote(options.from.value_or("")));
    file.record = read_record(path, file.format, options);
    return file;
}

void OpenedFile::print_summary(std::ostream& out) const {
    std::visit(Visitor{
                   [&](const ParquetDataFile& r) { print_file_summary(r, {}, out); },
                   [&](const CsvDataFile& r) { print_csv_summary(r, {}, out); },
                   [&](const Hdf5Contents& r) { print_hdf5_quantities(r, {}, out); },
                   [&](const MatFile& r) { print_mat_summary(r, {}, out); },
                   [&](const RawSignalFile& r) {
                       print_raw_signal_summary(r, out);
                       if (const auto* comment = r.meta.find("comment"))
                           out << "  comment : " << format_value(*comment) << '\n';
                   },
               },
               record);
}

std::string OpenedFile::summary() const {
    std::ostringstream out;
    print_summary(out);
    return out.str();
}

// Keeps the record's order, on which default_series depends for ties. The last field is true for
// integers and booleans.
std::vector<Series> OpenedFile::series() const {
    std::vector<Series> out;
    each_array(record, [&](const std::string& name, const DataArray& a) {
        if (const auto n = vector_length(a)) {
            const ElementType t = a.element_type();
            out.push_back({name, *n, a.dtype().name(), is_integer(t) || t == ElementType::Bool});
        }
    });
    return out;
}

// Picks the longest series that is not a parameter. The comparison is strict, so the first of
// equal lengths wins: time, a and b with 500 values each give "a". If nothing qualifies the result
// is "".
std::string OpenedFile::default_series() const {
    std::string best;
    std::size_t longest = 0;
    for (const Series& s : series()) {
        if (is_parameter_name(s.name)) continue;
        // The test for an empty best lets the first candidate in even when its length is 0.
        if (best.empty() || s.length > longest) {
            best = s.name;
            longest = s.length;
        }
    }
    return best;
}

// The reference points into this object's record and is valid only as long as that record is
// neither replaced nor destroyed.
const DataArray& OpenedFile::array(std::string_view name) const {
    const DataArray* found = nullptr;
    std::vector<std::string> names;
    each_array(record, [&](const std::string& n, const DataArray& a) {
        if (!vector_length(a)) return;
        names.push_back(n);
        // The first match is kept if a name occurs twice. The walk goes on after it, because names
        // has to be complete for the error message.
        if (found == nullptr && n == name) found = &a;
    });
    if (found == nullptr)
        throw NameMissing("Series " + quote(name) + " not found. Available: " + format_list(names));
    return *found;
}

// An unknown name throws NameMissing from array(). Four common element types are converted from a
// typed span, the rest one element at a time through as_double. 64-bit integers beyond 2^53 may be
// rounded, as a double cannot hold all of them.
std::vector<double> OpenedFile::values(std::string_view name) const {
    const DataArray& a = array(name);
    std::vector<double> out(a.size());
    switch (a.element_type()) {
        case ElementType::Float64: {
            const auto s = a.span<double>();
            std::copy(s.begin(), s.end(), out.begin());
            break;
        }
        case ElementType::Float32: {
            const auto s = a.span<float>();
            std::transform(s.begin(), s.end(), out.begin(), [](float v) { return static_cast<double>(v); });
            break;
        }
        case ElementType::Int16: {
            const auto s = a.span<std::int16_t>();
            std::transform(s.begin(), s.end(), out.begin(), [](std::int16_t v) { return static_cast<double>(v); });
            break;
        }
        case ElementType::Int32: {
            const auto s = a.span<std::int32_t>();
            std::transform(s.begin(), s.end(), out.begin(), [](std::int32_t v) { return static_cast<double>(v); });
            break;
        }
        default:
            for (std::size_t i = 0; i < out.size(); ++i) out[i] = a.as_double(i);
    }
    return out;
}

// Gives a frequency only if it is finite and above zero, so callers can divide by it. The table
// formats and MATLAB files are asked for a variable named "fs"; HDF5 files have further places to
// look.
std::optional<double> OpenedFile::fs() const {
    return std::visit(
        Visitor{
            [](const RawSignalFile& r) -> std::optional<double> {
                return std::isfinite(r.fs) && r.fs > 0.0 ? std::optional<double>(r.fs) : std::nullopt;
            },
            [](const ParquetDataFile& r) -> std::optional<double> {
                const DataArray* a = r.variables.find("fs");
                return a ? positive_number(*a) : std::nullopt;
            },
            [](const CsvDataFile& r) -> std::optional<double> {
                const DataArray* a = r.variables.find("fs");
                return a ? positive_number(*a) : std::nullopt;
            },
            [](const MatFile& r) -> std::optional<double> {
                const DataValue* v = r.variables.find("fs");
                return v ? positive_number(*v) : std::nullopt;
            },
            [](const Hdf5Contents& r) -> std::optional<double> {
                // Three places are tried in turn: a quantity named "fs", one whose leaf name is
                // "fs", such as "run1/fs", and the attribute sampling_frequency. A quantity that
                // holds no positive number does not end the search but passes it on to the next
                // place.
                if (const DataValue* v = r.quantities.find("fs"))
                    if (auto x = positive_number(*v)) return x;
                // Kept in a local because full points into it during the lookup.
                const OrderedMap<std::string> leaves = r.leaf_names();
                if (const std::string* full = leaves.find("fs"))
                    if (const DataValue* v = r.quantities.find(*full))
                        if (auto x = positive_number(*v)) return x;
                if (const ValueMap* root = r.attributes.find(""))
                    if (const DataValue* v = root->find("sampling_frequency")) return positive_number(*v);
                return std::nullopt;
            },
        },
        record);
}

}  // namespace Quarnel
