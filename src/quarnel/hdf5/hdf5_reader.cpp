/*
 * Reads HDF5 files in two ways: as a table whose columns are members of /variables, and as a free
 * tree of groups and datasets addressed by path. Both open the file through open_for_reading,
 * which sets the size limit before any data is decoded, and both use the attributes "kind" and
 * "units" to decide how a dataset is decoded. In the tree reader, each_hdf5_quantity walks the
 * file, hands over a shell without values and then one value at a time; reading into memory and
 * printing are visitors on top of it. Under supervised reading, a public reader sends the same
 * call through supervised_read and registers the returned vectors itself.
 */
#include "quarnel/hdf5/hdf5_reader.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <unordered_map>

#include "quarnel/files.h"
#include "quarnel/memory.h"
#include "quarnel/hdf5/hdf5.h"
#include "quarnel/hdf5/h5_values.h"
#include "quarnel/printing.h"
#include "quarnel/registry.h"
#include "quarnel/supervised.h"
#include "quarnel/wire.h"

namespace Quarnel {

namespace wire {

// Writes counts before the items they count and no field tags, so the order of the fields is the
// format: get must read path, shape, null_space, dtype and attrs in this same order.
void put(Writer& w, const std::vector<Hdf5QuantityInfo>& v) {
    w.u64(v.size());
    for (const auto& i : v) {
        w.text(i.path);
        w.u64(i.shape.size());
        for (std::size_t d : i.shape) w.u64(d);
        put(w, i.null_space);
        w.text(i.dtype);
        put(w, i.attrs);
    }
}

// The mirror of put: a field added on one side needs the same place on the other, or every later
// field is read from the wrong bytes.
void get(Reader& r, std::vector<Hdf5QuantityInfo>& v) {
    v.resize(r.count(sizeof(Hdf5QuantityInfo)));
    for (auto& i : v) {
        i.path = r.text();
        i.shape.resize(r.count(sizeof(std::size_t)));
        for (auto& d : i.shape) d = static_cast<std::size_t>(r.u64());
        get(r, i.null_space);
        i.dtype = r.text();
        get(r, i.attrs);
    }
}

}  // namespace wire

namespace fs = std::filesystem;

namespace {

// Compared as a whole with the "units" attribute; a match marks the integers of a dataset as
// nanosecond times even when it has no "kind".
constexpr const char* kNsUnits = "ns since 1970-01-01";

// The order matters: error printing is switched off before the library is used, a directory gets
// its own clear message, and the size limit is in place before the file is opened.
h5::Id open_for_reading(const fs::path& path) {
    h5::silence_library();
    const fs::path p = _as_path(path);
    if (fs::is_directory(p)) throw PathIsFolder("Expected an HDF5 file, got a directory: " + format_path(p));
    // A size that cannot be found is not an error here: the bound is then worked out without one,
    // and open_file reports a file that cannot be opened.
    std::error_code ec;
    const std::uint64_t size = fs::file_size(p, ec);
    // Set anew for every file opened, to the smaller of the bound derived from the file's size and
    // the record budget.
    h5::set_size_limit(
        std::min(decoded_size_bound(ec ? std::nullopt : std::optional<std::uint64_t>(size)), record_read_budget()));
    return h5::open_file(p, false);
}

// The text of a string attribute, if the object has one.
std::optional<std::string> text_attribute(hid_t obj, const char* name) {
    h5::Id attr = h5::open_attribute_if_present(obj, name);
    if (!attr.valid()) {
        return std::nullopt;
    }
    try {
        // A list counts by its first entry, so ["string", "x"] reads as "string"; an empty list
        // gives an empty text, which callers can tell from a missing attribute.
        DataValue v = _decode_h5_attr_value(h5::read_attribute(attr));
        if (v.is_absent()) return std::nullopt;
        if (const auto* l = v.if_list()) return l->empty() ? std::string() : _h5_as_str(l->front());
        return _h5_as_str(v);
    } catch (const h5::Failure&) {
        // The text only guides decoding, so an attribute that cannot be read counts as missing and
        // the dataset is still read by its stored type.
        return std::nullopt;
    }
}

bool stored_as_integers(hid_t dataset) {
    // An invalid type answers false instead of throwing; valid() has to be tested before the class
    // is asked for.
    h5::Id type(H5Dget_type(dataset), H5Tclose);
    return type.valid() && H5Tget_class(type) == H5T_INTEGER;
}

// Reads the values as 64-bit integers, with HDF5 converting from the stored type, and labels them
// as nanosecond times in the dataset's own shape.
DataArray as_datetimes(hid_t dataset) {
    h5::Id space(h5::check_id(H5Dget_space(dataset), "get a dataspace"), H5Sclose);
    auto dims = h5::dataspace_dims(space);
    Shape shape;
    // No dims means a null dataspace, which becomes shape {0} and so an empty array. A scalar
    // dataspace has dims that are present but empty; its shape stays {} and it holds one element.
    for (auto d : dims.value_or(std::vector<hsize_t>{0})) shape.push_back(static_cast<std::size_t>(d));
    const std::size_t n = shape_size(shape);
    // Checked before the buffer is allocated, because the shape comes from the file: a 3 x 4
    // dataset asks for 12 elements of 8 bytes.
    h5::check_size_limit(n, sizeof(std::int64_t), "dataset '" + h5::object_name(dataset) + "'");
    std::vector<std::int64_t> ns(n);
    if (n && dims) h5::read_all(dataset, H5T_NATIVE_INT64, ns.data());
    if (shape.empty()) {  // a scalar dataspace: a zero-dimensional array, not one of one element
        DataArray a(DType(ElementType::DateTime64ns), Shape{});
        a.data<std::int64_t>()[0] = ns.at(0);
        return a;
    }
    return DataArray::datetimes(std::move(ns), shape);
}

// Turns each element into text and drops the shape: a 2 x 3 array becomes a list of 6 in element
// order.
DataArray flat_texts(const DataArray& a) {
    std::vector<DataValue> texts;
    texts.reserve(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) texts.emplace_back(_h5_as_str(a.element(i)));
    const std::size_t n = texts.size();
    return DataArray::from_values(std::move(texts), Shape{n});
}

// A null name becomes an empty view first, since a string_view must not be built from a null
// pointer.
std::string h5_path_text(const char* name) {
    return h5::utf8_valid(name ? std::string_view(name) : std::string_view());
}

// The path is relative to the visited root and has no leading slash, as H5Lvisit hands names over,
// e.g. "a/b".
struct VisitItem {
    std::string path;
    bool is_group = false;
};

// State that visit_file passes through H5Lvisit's void pointer to visit_link. Groups are told
// apart by their address in the file, which is the same whichever link leads to them.
struct Visit {
    std::vector<VisitItem> items;
    std::set<haddr_t> seen;  // groups already listed
};

// Called by H5Lvisit for each link. Returning 0 continues the walk, so an object that is skipped
// never ends it; a negative value would make the whole visit fail.
herr_t visit_link(hid_t root, const char* name, const H5L_info_t* info, void* data) {
    auto* visit = static_cast<Visit*>(data);
    auto* items = &visit->items;
    if (info->type != H5L_TYPE_HARD) return 0;  // soft and external links lead elsewhere
    H5O_info_t oi;
    // An object whose information cannot be read is left out of the list, and the error stack is
    // cleared so that nothing of it lingers.
    if (H5Oget_info_by_name2(root, name, &oi, H5O_INFO_BASIC, H5P_DEFAULT) < 0) {
        H5Eclear2(H5E_DEFAULT);
        return 0;
    }
    // A second hard link to a group is the same group (its members were listed
    // under the first); a dataset keeps every path it is linked under.
    if (oi.type == H5O_TYPE_GROUP && !visit->seen.insert(oi.addr).second) return 0;
    // Other kinds of object, such as named datatypes, are passed over without an entry.
    if (oi.type == H5O_TYPE_GROUP)
        items->push_back({h5_path_text(name), true});
    else if (oi.type == H5O_TYPE_DATASET)
        items->push_back({h5_path_text(name), false});
    return 0;
}

// Every group and dataset below the root, depth first in name order.
std::vector<VisitItem> visit_file(hid_t file) {
    Visit visit;
    H5O_info_t root;
    if (H5Oget_info2(file, &root, H5O_INFO_BASIC) >= 0)
        visit.seen.insert(root.addr);  // a link back to the root is not a group of its own
    else
        H5Eclear2(H5E_DEFAULT);
    h5::check(H5Lvisit(file, H5_INDEX_NAME, H5_ITER_INC, visit_link, &visit), "visit the file's objects");
    // A member of a local variable is not moved on return by itself; without the move the whole
    // list would be copied.
    return std::move(visit.items);
}

// An attribute that could not be read keeps its name with an absent value, so a caller still sees
// that it exists.
ValueMap decoded_attributes(hid_t obj) {
    ValueMap out;
    for (auto& a : h5::read_all_attributes(obj)) {
        if (!a.error.empty())
            out.set(a.name, DataValue());
        else
            out.set(a.name, _decode_h5_attr_value(a.value));
    }
    return out;
}

// A compound dataset read as a struct: a zero-dimensional field is its single value.
DataValue loaded_fields(DataValue v) {
    const auto* fields = v.if_struct();
    if (!fields) return v;
    ValueMap out;
    for (const auto& [name, field] : *fields) {
        if (const auto* a = field.if_array(); a && a->ndim() == 0) {
            out.set(name, a->element(0));
        } else {
            // Nested structs are unpacked by recursion, which ends at the first value that is not
            // a struct, as that is returned unchanged above.
            out.set(name, loaded_fields(field));
        }
    }
    return DataValue(std::move(out));
}

DataValue plain(const DataValue& v) {
    return v;
}

}  // namespace

// ---- decoding helpers ------------------------------------------------------

std::string _h5_as_str(const DataValue& value) {
    // Text is only mended to valid UTF-8; any other value goes through the general formatter.
    if (const auto* t = value.if_text()) return h5::utf8_valid(*t);
    return format_value(value);
}

// The result depends on the shape and element type: no value stays absent, a zero-dimensional
// array becomes its single value, text and object arrays become a list, and numeric arrays stay
// arrays.
DataValue _decode_h5_attr_value(const std::optional<DataArray>& raw) {
    if (!raw) return DataValue();
    const DataArray& a = *raw;
    const bool generic = a.element_type() == ElementType::Object || a.element_type() == ElementType::Text;
    if (a.ndim() == 0) {
        DataValue v = a.element(0);
        if (const auto* t = v.if_text()) return DataValue(h5::utf8_valid(*t));
        return v;
    }
    // The list is flat: a 2 x 2 array of texts becomes a list of 4 and its shape is lost.
    if (generic) {
        DataValue::List out;
        for (std::size_t i = 0; i < a.size(); ++i) {
            DataValue e = a.element(i);
            // Absent stays absent; the arrays of a variable-length sequence stay arrays.
            if (e.is_absent() || e.is_array() || e.is_struct())
                out.push_back(std::move(e));
            else
                out.emplace_back(_h5_as_str(e));
        }
        return DataValue(std::move(out));
    }
    return DataValue(a);
}

// Unwraps what the array overload cannot take: arrays are passed on to it, struct fields are
// decoded one by one through this same function, and other values are returned as they are.
DataValue _decode_h5_attr_value(const std::optional<DataValue>& raw) {
    if (!raw) return DataValue();
    if (const auto* a = raw->if_array()) return _decode_h5_attr_value(std::optional<DataArray>(*a));
    if (const auto* fields = raw->if_struct()) {
        ValueMap out;
        for (const auto& [name, field] : *fields) out.set(name, _decode_h5_attr_value(std::optional<DataValue>(field)));
        return DataValue(std::move(out));
    }
    return *raw;
}

// Makes the decoding reachable from outside, as decoded_attributes itself has internal linkage.
ValueMap _read_h5_attrs(hid_t object) {
    return decoded_attributes(object);
}

// Decodes for the tree reader, where the shape is kept and a result may be absent, a single value,
// a struct or an array. _restore_h5_array is the counterpart for table columns and always gives an
// array.
DataValue _load_hdf5_dataset_value(hid_t dataset) {
    const auto kind = text_attribute(dataset, "kind");
    const auto units = text_attribute(dataset, "units");
    // rfind at position 0 tests for a prefix, so a kind of "datetime64[ns]" matches as well as
    // plain "datetime64".
    if ((kind && kind->rfind("datetime64", 0) == 0) || (units && *units == kNsUnits)) {
        // The null dataspace is caught here because as_datetimes would turn it into an empty
        // array, while this function reports it as absent.
        h5::Id space(h5::check_id(H5Dget_space(dataset), "get a dataspace"), H5Sclose);
        if (!h5::dataspace_dims(space)) return DataValue();
        DataArray a = as_datetimes(dataset);
        // A scalar time comes back as its integer count of nanoseconds, not as a datetime array.
        if (a.ndim() == 0) return DataValue(Scalar(a.data<std::int64_t>()[0]));
        return DataValue(std::move(a));
    }
    auto value = h5::read_dataset_value(dataset);
    if (!value) return DataValue();
    // What is not an array here may be a compound value; its zero-dimensional fields are reduced
    // to single values.
    if (!value->is_array()) return loaded_fields(std::move(*value));
    DataArray a = value->array();
    // Each element is turned into text while the shape is kept; a scalar dataset gives the text
    // alone.
    if (kind && *kind == "string") {
        std::vector<DataValue> texts;
        texts.reserve(a.size());
        for (std::size_t i = 0; i < a.size(); ++i) texts.emplace_back(_h5_as_str(a.element(i)));
        if (a.ndim() == 0) return DataValue(texts.at(0));
        return DataValue(DataArray::from_values(std::move(texts), a.shape()));
    }
    if (a.ndim() == 0) {
        DataValue v = a.element(0);
        if (const auto* t = v.if_text()) return DataValue(h5::utf8_valid(*t));
        return v;
    }
    return DataValue(std::move(a));
}

// A table column must always be an array, so null datasets and texts get an array form here too.
DataArray _restore_h5_array(hid_t dataset) {
    const auto kind = text_attribute(dataset, "kind");
    const auto units = text_attribute(dataset, "units");
    // The units alone count only for integer storage; a floating-point column with the same units
    // is read as the numbers it holds, unless its kind says datetime64.
    if ((kind && kind->rfind("datetime64", 0) == 0) || (units && *units == kNsUnits && stored_as_integers(dataset)))
        return as_datetimes(dataset);
    auto raw = h5::read_dataset(dataset);
    // A null dataspace becomes an empty Float64 column.
    if (!raw) return DataArray(DType(ElementType::Float64), Shape{0});
    const bool text = raw->element_type() == ElementType::Object || raw->element_type() == ElementType::Text;
    // Text is recognised by its stored type even without a "kind" attribute, and any column of
    // kind "string" is turned into text; both come back one-dimensional.
    if ((kind && *kind == "string") || text) return flat_texts(*raw);
    return std::move(*raw);
}

// Maps each column's original name to the name of its link in /variables. A link "a_b" with
// original_name "a/b" is listed as "a/b", and the reader uses the map to get back to "a_b".
OrderedMap<std::string> _hdf5_variable_datasets(hid_t file) {
    const htri_t has = H5Lexists(file, "variables", H5P_DEFAULT);
    if (has < 0) H5Eclear2(H5E_DEFAULT);
    bool is_group = false;
    if (has > 0) {
        H5O_info_t oi;
        // An existing link is not enough: it may dangle or lead to a dataset, so the object behind
        // it has to prove to be a group.
        if (H5Oget_info_by_name2(file, "variables", &oi, H5O_INFO_BASIC, H5P_DEFAULT) >= 0)
            is_group = oi.type == H5O_TYPE_GROUP;
        else
            H5Eclear2(H5E_DEFAULT);
    }
    if (!is_group)
        throw InvalidValue(
            "Unrecognized HDF5 layout: missing /variables group (expected a file written by write_parquet_to_hdf5 / "
            "parquet_to_hdf5).");
    h5::Id group = h5::open_group(file, "variables");
    std::vector<std::string> links;
    // It captures nothing, which lets it convert to the C function pointer H5Literate takes; the
    // list travels through the data pointer instead.
    auto collect = [](hid_t, const char* name, const H5L_info_t*, void* data) -> herr_t {
        static_cast<std::vector<std::string>*>(data)->emplace_back(name);
        return 0;
    };
    // Lists the direct members only, in name order, unlike H5Lvisit, which also descends into
    // subgroups.
    h5::check(H5Literate(group, H5_INDEX_NAME, H5_ITER_INC, nullptr, collect, &links),
              "list the members of 'variables'");
    OrderedMap<std::string> out;
    for (const auto& link : links) {
        H5O_info_t oi;
        if (H5Oget_info_by_name2(group, link.c_str(), &oi, H5O_INFO_BASIC, H5P_DEFAULT) < 0) {
            H5Eclear2(H5E_DEFAULT);
            continue;
        }
        // Groups are kept beside datasets; other objects, such as named datatypes, are not
        // columns.
        if (oi.type != H5O_TYPE_DATASET && oi.type != H5O_TYPE_GROUP) continue;
        h5::Id obj(H5Oopen(group, link.c_str(), H5P_DEFAULT), H5Oclose);
        std::optional<std::string> original;
        if (obj.valid())
            original = text_attribute(obj, "original_name");
        else
            H5Eclear2(H5E_DEFAULT);
        // A member that cannot be opened or has no original_name is listed under its link name,
        // with invalid UTF-8 mended. The value stays the raw link, because that is what HDF5 must
        // be given to open it.
        out.set(original.value_or(h5::utf8_valid(link)), link);
    }
    return out;
}

// ---- table reader ----------------------------------------------------------

namespace {

// The "variable_names" dataset decides the column order when the file has one; otherwise the order
// of `members` is used. A null dataset gives no names.
std::vector<std::string> names_of(hid_t file, const OrderedMap<std::string>& members) {
    const htri_t has = H5Lexists(file, "variable_names", H5P_DEFAULT);
    if (has < 0) H5Eclear2(H5E_DEFAULT);
    if (has > 0) {
        h5::Id dset = h5::open_dataset(file, "variable_names");
        auto raw = h5::read_dataset(dset);
        std::vector<std::string> names;
        if (raw)
            for (std::size_t i = 0; i < raw->size(); ++i) names.push_back(_h5_as_str(raw->element(i)));
        return names;
    }
    return members.keys();
}

}  // namespace

// Files from outside are read under supervision when it is on (supervised.h):
// each operation below then runs itself in a child process, where it reads
// directly, and registers in the parent.
constexpr std::string_view kComponent = "HDF5";

std::vector<std::string> list_hdf5_variables(const fs::path& path) {
    if (supervised_reading())
        return supervised_read<std::vector<std::string>>(path, kComponent, [&] { return list_hdf5_variables(path); });
    h5::Id file = open_for_reading(path);
    const htri_t has = H5Lexists(file, "variable_names", H5P_DEFAULT);
    if (has < 0) H5Eclear2(H5E_DEFAULT);
    // With the dataset present, names_of never looks at its second argument, so an empty map will
    // do and /variables is not needed.
    if (has > 0) return names_of(file, {});
    return _hdf5_variable_datasets(file).keys();
}

// A missing link, a dangling one or a "variables" that is not a group all answer false; a file
// that cannot be opened still throws.
bool has_hdf5_variables_group(const fs::path& path) {
    if (supervised_reading())
        return supervised_read<bool>(path, kComponent, [&] { return has_hdf5_variables_group(path); });
    h5::Id file = open_for_reading(path);
    const htri_t has = H5Lexists(file, "variables", H5P_DEFAULT);
    if (has <= 0) {
        H5Eclear2(H5E_DEFAULT);
        return false;
    }
    H5O_info_t oi;
    if (H5Oget_info_by_name2(file, "variables", &oi, H5O_INFO_BASIC, H5P_DEFAULT) < 0) {
        H5Eclear2(H5E_DEFAULT);
        return false;
    }
    return oi.type == H5O_TYPE_GROUP;
}

ParquetDataFile read_hdf5_file(const fs::path& path, const ReadHdf5Options& options) {
    if (supervised_reading()) {
        // A registration made in the child would be lost when it ends, so it is switched off there
        // and done below on the returned record.
        ReadHdf5Options inner = options;
        inner.register_vectors = false;
        ParquetDataFile rec =
            supervised_read<ParquetDataFile>(path, kComponent, [&] { return read_hdf5_file(path, inner); });
        rec.path = path;
        if (options.register_vectors) register_data_vectors(registry_key(path, options.store_key), rec.variables);
        return rec;
    }
    h5::Id file = open_for_reading(path);
    const OrderedMap<std::string> members = _hdf5_variable_datasets(file);
    const std::vector<std::string> all = names_of(file, members);

    std::vector<std::string> wanted;
    // Missing columns are collected first, so that the message names all of them at once and no
    // column has been read yet.
    if (options.columns) {
        std::vector<std::string> missing;
        for (const auto& c : *options.columns)
            if (!members.contains(c)) missing.push_back(c);
        if (!missing.empty())
            throw NameMissing("Requested columns not in HDF5 file: " + format_list(missing) +
                              ". Available: " + format_list(all));
        wanted = *options.columns;
    } else {
        wanted = all;
    }

    ParquetDataFile rec;
    rec.path = path;
    h5::Id group = h5::open_group(file, "variables");
    for (const auto& name : wanted) {
        // Requested columns were checked above, but names taken from "variable_names" were not:
        // one without a member in /variables throws here.
        const std::string* link = members.find(name);
        if (!link) throw NameMissing(quote(name));
        // A repeated column is read once but listed each time: columns {"a", "a"} give one entry
        // in variables and two in variable_names, so n_columns is 2.
        if (!rec.variables.contains(name)) {
            h5::Id dset = h5::open_dataset(group, *link);
            rec.variables.set(name, _restore_h5_array(dset));
        }
        rec.variable_names.push_back(name);
    }

    rec.meta.set("n_rows", DataValue(Scalar(static_cast<std::int64_t>(rec.n_samples()))));
    rec.meta.set("n_columns", DataValue(Scalar(static_cast<std::int64_t>(rec.variable_names.size()))));
    ValueMap dtypes;
    for (const auto& [name, array] : rec.variables) dtypes.set(name, DataValue(array.dtype().name()));
    rec.meta.set("dtypes", DataValue(std::move(dtypes)));
    rec.meta.set("source_format", DataValue(std::string("hdf5")));
    const ValueMap root = decoded_attributes(file);
    // Comes after the defaults, so the file's own attributes win: a stored source_format replaces
    // "hdf5".
    for (const char* key : {"description", "source_path", "source_name", "n_samples", "n_variables", "source_format"})
        if (const auto* v = root.find(key)) rec.meta.set(key, plain(*v));

    // Registered last, so a failure while reading leaves no partly read entry.
    if (options.register_vectors) register_data_vectors(registry_key(path, options.store_key), rec.variables);
    return rec;
}

std::vector<ParquetDataFile> load_hdf5_files(const fs::path& source, const LoadHdf5Options& options) {
    const auto paths = _iter_hdf5_paths(source, options.pattern, options.recursive);
    if (paths.empty())
        throw PathMissing("No HDF5 files matching " + quote(options.pattern) + " under " + format_path(source));
    std::vector<ParquetDataFile> out;
    // Supervision applies file by file, inside read_hdf5_file. The first file that fails ends the
    // load, and store_key stays unset because several files cannot share one.
    for (const auto& p : paths)
        out.push_back(read_hdf5_file(p, {.columns = options.columns, .register_vectors = options.register_vectors}));
    return out;
}

// ---- any-layout reader -----------------------------------------------------

namespace {

// Each loaded quantity under its leaf name when that leaf is unique, else its full path.
void register_quantities(const Hdf5Contents& rec, const fs::path& path, const std::optional<std::string>& store_key) {
    const auto leaves = rec.leaf_names();
    ValueMap entry;
    for (const auto& [p, v] : rec.quantities) {
        const auto slash = p.rfind('/');
        const std::string leaf = slash == std::string::npos ? p : p.substr(slash + 1);
        // With "a/t", "b/t" and "a/x" in the file, "a/x" is registered as "x", while both "t"
        // datasets keep their full paths.
        const auto* unique = leaves.find(leaf);
        entry.set(unique && *unique == p ? leaf : p, v);
    }
    register_data_vectors(registry_key(path, store_key), std::move(entry));
}

}  // namespace

std::vector<std::string> list_hdf5_quantities(const fs::path& path) {
    if (supervised_reading())
        return supervised_read<std::vector<std::string>>(path, kComponent, [&] { return list_hdf5_quantities(path); });
    h5::Id file = open_for_reading(path);
    std::vector<std::string> out;
    // The temporary list lives as long as the loop, so its paths can be moved out instead of
    // copied.
    for (auto& item : visit_file(file))
        if (!item.is_group) out.push_back(std::move(item.path));
    return out;
}

std::vector<Hdf5QuantityInfo> list_hdf5_quantity_info(const fs::path& path) {
    if (supervised_reading())
        return supervised_read<std::vector<Hdf5QuantityInfo>>(path, kComponent,
                                                              [&] { return list_hdf5_quantity_info(path); });
    h5::Id file = open_for_reading(path);
    std::vector<Hdf5QuantityInfo> out;
    for (auto& item : visit_file(file)) {
        if (item.is_group) continue;
        Hdf5QuantityInfo info;
        info.path = item.path;
        h5::Id dset = h5::open_dataset(file, item.path);
        h5::Id type(h5::check_id(H5Dget_type(dset), "get a dataset type"), H5Tclose);
        h5::Id space(h5::check_id(H5Dget_space(dset), "get a dataspace"), H5Sclose);
        info.dtype = h5::element_type_name(type);
        // A null dataspace leaves the shape empty, just as a scalar does; null_space is what tells
        // the two apart.
        if (auto dims = h5::dataspace_dims(space))
            for (auto d : *dims) info.shape.push_back(static_cast<std::size_t>(d));
        else
            info.null_space = true;
        info.attrs = decoded_attributes(dset);
        out.push_back(std::move(info));
    }
    return out;
}

// Calls `begin` once with the attributes, groups and selected paths, then `each` for one dataset
// after another until it returns false. It reads in the calling process and does not ask for
// supervision, so that is up to its callers.
void each_hdf5_quantity(const fs::path& path, const ReadHdf5QuantitiesOptions& options,
                        const std::function<void(const Hdf5Contents&)>& begin, const QuantityVisitor& each,
                        bool values_kept) {
    h5::Id file = open_for_reading(path);
    Hdf5Contents rec;
    rec.path = path;
    // The root's attributes are stored under the empty path, which no group or dataset below it
    // has.
    rec.attributes.set("", decoded_attributes(file));
    std::vector<std::string> datasets;
    std::size_t n_groups = 0;
    for (auto& item : visit_file(file)) {
        // H5Oopen takes groups and datasets alike, so the attributes of both are read the same
        // way.
        h5::Id obj(h5::check_id(H5Oopen(file, item.path.c_str(), H5P_DEFAULT), "open '" + item.path + "'"), H5Oclose);
        rec.attributes.set(item.path, decoded_attributes(obj));
        if (item.is_group) {
            rec.groups.push_back(item.path);
            ++n_groups;
        } else {
            datasets.push_back(item.path);
        }
    }

    std::vector<std::string> selected;
    if (options.names) {
        // Requests match a full path first, then a leaf name used only once. With "a/t", "b/t" and
        // "c/x", both "/c/x" and "x" find "c/x", while "t" counts as missing because it is
        // ambiguous.
        std::unordered_map<std::string, std::size_t> leaf_count;
        std::unordered_map<std::string, std::string> leaf_path;
        std::set<std::string> full(datasets.begin(), datasets.end());
        for (const auto& d : datasets) {
            const auto slash = d.rfind('/');
            std::string leaf = slash == std::string::npos ? d : d.substr(slash + 1);
            ++leaf_count[leaf];
            // A repeated leaf keeps only its last path here, which does no harm because the map is
            // used only when the count is 1.
            leaf_path[leaf] = d;
        }
        std::vector<std::string> missing;
        for (const auto& request : *options.names) {
            std::string r = request;
            while (!r.empty() && r.front() == '/') r.erase(r.begin());
            std::string found;
            if (full.count(r))
                found = r;
            else if (leaf_count.count(r) && leaf_count[r] == 1)
                found = leaf_path[r];
            // Two requests for the same dataset, such as "x" and "c/x", select it once; the
            // selection follows the order of the requests.
            if (found.empty())
                missing.push_back(request);
            else if (std::find(selected.begin(), selected.end(), found) == selected.end())
                selected.push_back(found);
        }
        if (!missing.empty())
            throw NameMissing("Requested quantities not found or ambiguous: " + format_list(missing) +
                              ". Available paths: " + format_list(datasets));
    } else {
        selected = datasets;
    }

    // Absent placeholders let `begin` know the number and order of the quantities before a value
    // is read.
    for (const auto& d : selected) rec.quantities.set(d, DataValue());
    rec.meta.set("n_groups", DataValue(Scalar(static_cast<std::int64_t>(n_groups))));
    rec.meta.set("n_datasets", DataValue(Scalar(static_cast<std::int64_t>(datasets.size()))));
    rec.meta.set("root_attributes", DataValue(rec.attributes.at("")));
    begin(rec);

    for (const auto& d : selected) {
        if (!options.load_data) {
            // Without data no dataset is opened for its value; the visitor still gets every
            // selected path, with an absent value.
            if (!each(d, DataValue(), nullptr)) return;
            continue;
        }
        // A value the visitor lets go gives its bytes back to the read budget.
        const std::uint64_t mark = h5::size_used();
        // Opened outside the try block, so a dataset that cannot be opened ends the read even when
        // nothing was asked for by name.
        h5::Id dset = h5::open_dataset(file, d);
        DataValue value;
        std::string refused;
        try {
            value = _load_hdf5_dataset_value(dset);
        } catch (const h5::OverBudget&) {
            // This handler must stay ahead of the one for Failure: an exhausted budget concerns
            // the whole read and must not be recorded as one refused dataset.
            throw;
        } catch (const h5::Failure& e) {
            // One dataset that cannot be decoded does not keep the rest of the file
            // from being read, unless it was asked for by name.
            if (options.names) throw;
            refused = e.what();
        }
        // The reason is a local string, so a visitor that needs it after the call has to copy it.
        const bool more = each(d, value, refused.empty() ? nullptr : &refused);
        // The value is dropped before its bytes are given back, so the budget does not count
        // memory as free while it is still held. A visitor that keeps values must have values_kept
        // set, or they go uncounted.
        value = DataValue();
        if (!values_kept) h5::release_size_to(mark);
        if (!more) return;
    }
}

Hdf5Contents read_hdf5_quantities(const fs::path& path, const ReadHdf5QuantitiesOptions& options) {
    if (supervised_reading()) {
        ReadHdf5QuantitiesOptions inner = options;
        inner.register_vectors = false;
        Hdf5Contents rec =
            supervised_read<Hdf5Contents>(path, kComponent, [&] { return read_hdf5_quantities(path, inner); });
        rec.path = path;
        if (options.register_vectors && options.load_data) register_quantities(rec, path, options.store_key);
        return rec;
    }
    Hdf5Contents rec;
    ValueMap refused;
    // The shell is copied first, with a placeholder for each quantity; the visitor then fills them
    // in place and always asks for more. Since the values stay in `rec`, their bytes remain
    // charged to the budget.
    each_hdf5_quantity(
        path, options, [&rec](const Hdf5Contents& shell) { rec = shell; },
        [&](const std::string& d, const DataValue& value, const std::string* why) {
            rec.quantities.set(d, value);
            if (why) refused.set(d, DataValue(*why));
            return true;
        },
        /*values_kept=*/true);
    rec.meta.set("n_loaded", DataValue(Scalar(static_cast<std::int64_t>(rec.quantities.size()))));
    // Copied by value because erase destroys the stored one; setting it again moves the entry
    // behind n_loaded.
    const DataValue root = *rec.meta.find("root_attributes");
    rec.meta.erase("root_attributes");
    rec.meta.set("root_attributes", root);
    if (!refused.empty()) rec.meta.set("refused", DataValue(std::move(refused)));

    if (options.register_vectors && options.load_data) register_quantities(rec, path, options.store_key);
    return rec;
}

DataValue get_hdf5_quantity(std::string_view name, const Hdf5Contents& source) {
    return source.get(name);
}

// Because the quantity is asked for by name, an unknown or ambiguous name throws, and so does a
// dataset that cannot be decoded.
DataValue get_hdf5_quantity(std::string_view name, const fs::path& source) {
    Hdf5Contents rec =
        read_hdf5_quantities(source, {.names = std::vector<std::string>{std::string(name)}, .register_vectors = false});
    return rec.get(name);
}

std::string quantity_type_word(const DataValue& value) {
    return type_word(value);
}

namespace {

void print_quantities_head(const Hdf5Contents& source, std::size_t n, std::ostream& out) {
    out << "HDF5 file : " << format_path(source.path) << '\n';
    out << "  groups     : " << source.groups.size() << '\n';
    out << "  quantities : " << n << '\n';
    if (const auto* root = source.attributes.find(""); root && !root->empty())
        out << "  root attrs : " << format_list(root->keys()) << '\n';
    out << "  quantities :" << '\n';
}

// A reason takes precedence over the value, which is absent for a refused dataset. Arrays show
// only shape and type; other values are printed themselves.
void print_quantity_line(const Hdf5Contents& source, const std::string& key, const DataValue& value,
                         const DataValue* why, const PrintHdf5Options& options, std::ostream& out) {
    if (why)
        out << "    - " << key << ": not read: " << format_value(*why) << '\n';
    else if (const auto* a = value.if_array())
        out << "    - " << key << ": shape=" << format_shape(a->shape()) << ", dtype=" << a->dtype().name() << '\n';
    else
        out << "    - " << key << ": type=" << quantity_type_word(value) << ", value=" << format_repr(value) << '\n';
    if (options.show_attrs) {
        const auto* attrs = source.attributes.find(key);
        if (attrs && !attrs->empty()) out << "        attrs: " << format_map(*attrs) << '\n';
    }
}

}  // namespace

void print_hdf5_quantities(const Hdf5Contents& source, const PrintHdf5Options& options, std::ostream& out) {
    print_quantities_head(source, source.quantities.size(), out);
    const ValueMap* refused = nullptr;
    // "refused" maps a path to its reason and exists only when some dataset could not be decoded,
    // so the pointer may stay null.
    if (const auto* r = source.meta.find("refused")) refused = r->if_struct();
    const std::size_t total = source.quantities.size();
    // Without max_items everything is shown; with 10 quantities and a limit of 3, three lines and
    // "... (7 more)" are printed.
    const std::size_t shown = options.max_items ? std::min(*options.max_items, total) : total;
    for (std::size_t i = 0; i < shown; ++i) {
        const auto& e = source.quantities.entry(i);
        print_quantity_line(source, e.key, e.value, refused ? refused->find(e.key) : nullptr, options, out);
    }
    if (shown < total) out << "    ... (" << (total - shown) << " more)" << '\n';
    out.flush();
}

// Prints while reading, so only one value is held at a time and a long file need not fit in
// memory.
void print_hdf5_quantities(const fs::path& source, const ReadHdf5QuantitiesOptions& reading,
                           const PrintHdf5Options& options, std::ostream& out) {
    Hdf5Contents head;
    std::size_t total = 0, shown = 0;
    each_hdf5_quantity(
        source, reading,
        [&](const Hdf5Contents& shell) {
            // Kept as a copy because the lines printed later look up their attributes in it.
            head = shell;
            total = shell.quantities.size();
            shown = options.max_items ? std::min(*options.max_items, total) : total;
            print_quantities_head(head, total, out);
        },
        [&](const std::string& key, const DataValue& value, const std::string* why) {
            // Reached with a limit of 0: nothing is printed for the quantity and the walk stops.
            if (shown == 0) return false;
            const DataValue reason = why ? DataValue(*why) : DataValue();
            print_quantity_line(head, key, value, why ? &reason : nullptr, options, out);
            // Stops right after the last line wanted, so the datasets beyond it are never read: a
            // limit of 3 returns true, true, false.
            return --shown > 0;
        });
    if (options.max_items && *options.max_items < total)
        out << "    ... (" << (total - *options.max_items) << " more)" << '\n';
    out.flush();
}

void print_hdf5_quantities(const fs::path& source, const PrintHdf5Options& options, std::ostream& out) {
    if (supervised_reading()) {
        // The child prints into a string and the parent writes it out, so output appears only once
        // the whole read has succeeded. The inner call picks the overload with reading options,
        // which reads directly and cannot come back here.
        out << supervised_read<std::string>(source, kComponent, [&] {
            std::ostringstream text;
            print_hdf5_quantities(source, {.register_vectors = false}, options, text);
            return text.str();
        });
        out.flush();
        return;
    }
    print_hdf5_quantities(source, {.register_vectors = false}, options, out);
}

}  // namespace Quarnel
