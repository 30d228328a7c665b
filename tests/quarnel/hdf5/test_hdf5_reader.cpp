// HDF5 reading: the table reader on the program's own files and on tables of
// the "variables" convention, the any-layout reader (selection, registry,
// datetime and text rules, printed overview) and the failures.
#include <gtest/gtest.h>

#include <hdf5.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <memory>
#include <span>
#include <sstream>

#include "quarnel/hdf5/hdf5.h"
#include "quarnel/hdf5/hdf5_reader.h"
#include "quarnel/hdf5/variables.h"
#include "quarnel/memory.h"
#include "quarnel/printing.h"
#include "quarnel/hdf5/h5_values.h"
#include "quarnel/signal/signal_file.h"
#include "quarnel/registry.h"

using namespace Quarnel;
namespace fs = std::filesystem;

namespace {

// Runs f and demands an exception of type E whose what() equals message to the last character, so
// a changed wording in the library fails here too. A call that returns normally is recorded as a
// failure; an exception of another type passes through and is reported by GoogleTest for the whole
// test.
template <class E, class F>
void expect_error(F&& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no error, expected: " << message;
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

// Gives each test a folder of its own and an empty DATA_VECTORS. The registry outlives a single
// test, and several tests assert on its exact keys or on its being empty, so it is cleared both
// before and after.
class Hdf5Reading : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "quarnel-h5-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, which is why the template sits in a
        // mutable string and root is assigned after the call.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        clear_data_vectors();
    }
    void TearDown() override {
        clear_data_vectors();
        // The error_code overload keeps a failed clean-up from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
};

// Writes through the plain C API, so the dataset carries none of the attributes that the library's
// own writers may add. The file type is fixed as little-endian, while the memory type is the
// machine's own; HDF5 converts between them where they differ.
void scalar_double(hid_t loc, const char* name, double v) {
    hid_t sp = H5Screate(H5S_SCALAR);
    hid_t d = H5Dcreate2(loc, name, H5T_IEEE_F64LE, sp, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    H5Dwrite(d, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, &v);
    H5Dclose(d);
    H5Sclose(sp);
}

// A one-dimensional dataset of fixed length: the null pointer for the maximum dimensions makes
// them equal to the current ones.
void int_vector(hid_t loc, const char* name, std::vector<std::int64_t> v) {
    hsize_t n = v.size();
    hid_t sp = H5Screate_simple(1, &n, nullptr);
    hid_t d = H5Dcreate2(loc, name, H5T_STD_I64LE, sp, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    H5Dwrite(d, H5T_NATIVE_INT64, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data());
    H5Dclose(d);
    H5Sclose(sp);
}

// Covers the route of a saved signal: write, attach the sampling frequency, list the names, read
// the table, then look at the registry. The chosen name contains a slash, which HDF5 takes as a
// path separator and cannot hold in a link name, so the listed name has to come from something
// other than the link itself.
TEST_F(Hdf5Reading, SignalFileOfTheProgramReadsAsATable) {
    RawSignalFile rec;
    rec.path = root / "chirp.h5";
    rec.fs = 8000;
    rec.dtype_name = "int16";
    rec.signal = DataArray::copy_of<std::int16_t>({1, -2, 3, -4, 5});
    // As the signal saver does: the writer, then the sampling-frequency pass.
    write_raw_signal_to_hdf5(rec, std::nullopt, {.signal_name = std::string("left/right")});
    // This pass works on the file that the writer has just made at rec.path, so the two calls
    // cannot be swapped.
    _attach_fs_to_hdf5(rec.path, rec.fs, "left/right");

    EXPECT_EQ(list_hdf5_variables(rec.path), (std::vector<std::string>{"left/right", "fs"}));
    ParquetDataFile t = read_hdf5_file(rec.path);
    EXPECT_EQ(t.variable_names, (std::vector<std::string>{"left/right", "fs"}));
    EXPECT_EQ(t.get("left/right"), rec.signal);
    // The single number comes back as a zero-dimensional array, since a table column is an array
    // whatever its length.
    EXPECT_EQ(t.get("fs"), DataArray::scalar(8000.0));
    EXPECT_EQ(t.meta.keys(), (std::vector<std::string>{"n_rows", "n_columns", "dtypes", "source_format", "description",
                                                       "source_path", "source_name", "n_samples", "n_variables"}));
    // The row count follows the five signal samples, although the fs column holds one value.
    EXPECT_EQ(t.meta.at("n_rows").scalar().to_int64(), 5);
    EXPECT_EQ(t.meta.at("source_format").text(), "raw_signal");
    EXPECT_EQ(t.meta.at("dtypes").as_struct().at("left/right").text(), "int16");
    // The registry key is the file name without its extension, so chirp.h5 registers under
    // "chirp".
    EXPECT_EQ(DATA_VECTORS.at("chirp").keys(), (std::vector<std::string>{"left/right", "fs"}));

    // A name asked for twice is read once; an unknown one fails with both lists.
    ParquetDataFile twice = read_hdf5_file(rec.path, {.columns = std::vector<std::string>{"fs", "fs"}});
    // The name list repeats what was asked for, while the map of loaded variables holds one entry
    // for both mentions.
    EXPECT_EQ(twice.variable_names, (std::vector<std::string>{"fs", "fs"}));
    EXPECT_EQ(twice.variables.size(), 1u);
    expect_error<NameMissing>(
        [&] {
            (void)read_hdf5_file(rec.path, {.columns = std::vector<std::string>{"x", "fs"}});
        },
        "Requested columns not in HDF5 file: ['x']. Available: ['left/right', 'fs']");
}

TEST_F(Hdf5Reading, LargeCompressedSignalsReadBackExactly) {
    // Several deflated chunks and a partial last one, for each stored type.
    const std::size_t n = 300'001;
    std::vector<float> f(n);
    std::vector<std::int16_t> i16(n);
    for (std::size_t k = 0; k < n; ++k) {
        f[k] = static_cast<float>(std::sin(0.001 * static_cast<double>(k)) * 1000.0 + static_cast<double>(k % 7));
        // The subtraction is done in unsigned arithmetic and wraps below 32768; the cast keeps the
        // low 16 bits and so gives the signed value. For k = 0 the result is -32768, for k = 1 it
        // is -32731. As 37 is odd, the sequence passes through all 65536 int16 values before it
        // repeats.
        i16[k] = static_cast<std::int16_t>((k * 37) % 65536 - 32768);
    }
    // Both vectors are moved into the arrays here, so f and i16 must not be used from this point
    // on. The loop variable is the reference that each read is compared with.
    for (DataArray signal : {DataArray::from_vector(std::move(f)), DataArray::from_vector(std::move(i16))}) {
        RawSignalFile rec;
        rec.path = root / ("big_" + signal.dtype().name() + ".h5");
        rec.fs = 1000;
        rec.dtype_name = signal.dtype().name();
        rec.signal = signal;
        write_raw_signal_to_hdf5(rec);
        // No signal name is given, so the variable is looked up under the stem of the file name,
        // for example "big_int16".
        EXPECT_EQ(read_hdf5_file(rec.path, {.register_vectors = false}).get(rec.path.stem().string()), signal);
        // The same path and data are written once more without compression, so one reference array
        // checks both forms of storage.
        write_raw_signal_to_hdf5(rec, std::nullopt, {.compression = std::nullopt});
        EXPECT_EQ(read_hdf5_file(rec.path, {.register_vectors = false}).get(rec.path.stem().string()), signal);
    }
}

// Writes the group by hand, without any list of column names, to see which order the reader falls
// back to and how missing texts and times return.
TEST_F(Hdf5Reading, TableWithoutNamesUsesLinkOrderAndRestoresTextsAndTimes) {
    const fs::path p = root / "t.h5";
    {
        // The handles live in this inner block so that the group and then the file are closed
        // before the reader opens the path.
        h5::Id f = h5::create_file(p);
        h5::Id g = h5::create_group(f, "variables");
        // "b" is written before "a" on purpose: the expected order a, b, when is that of the link
        // names and not that of creation.
        write_h5_variable(g, "b", "b", DataArray::copy_of<double>({1.5, 2.5}));
        DataArray texts = DataArray::from_values({DataValue("x"), DataValue(), DataValue("\u00fc")});
        write_h5_variable(g, "a", "a", texts);
        DataArray when = DataArray::datetimes({0, NAT_VALUE});
        write_h5_variable(g, "when", "when", when);
    }
    ParquetDataFile t = read_hdf5_file(p, {.register_vectors = false});
    EXPECT_EQ(t.variable_names, (std::vector<std::string>{"a", "b", "when"}));
    const DataArray& a = t.get("a");
    EXPECT_EQ(a.dtype().name(), "object");
    EXPECT_EQ(a.text_at(0), "x");
    // The missing text in the middle comes back as an empty string, so a missing text and an empty
    // one look alike after reading.
    EXPECT_EQ(a.text_at(1), "");
    EXPECT_EQ(a.text_at(2), "\u00fc");
    // The not-a-time value has to survive the round trip next to an ordinary timestamp at zero.
    EXPECT_EQ(t.get("when"), DataArray::datetimes({0, NAT_VALUE}));
    EXPECT_TRUE(DATA_VECTORS.empty());

    // A valid HDF5 file without the "variables" group must be refused by the table reader with a
    // message about the layout, even though it holds a readable dataset.
    const fs::path no_group = root / "plain.h5";
    {
        h5::Id f = h5::create_file(no_group);
        scalar_double(f, "x", 1.0);
    }
    expect_error<InvalidValue>([&] { (void)read_hdf5_file(no_group); },
                               "Unrecognized HDF5 layout: missing /variables group (expected a file written by "
                               "write_parquet_to_hdf5 / parquet_to_hdf5).");
}

// Writes the same column twice, once from an object array and once straight from strings with
// validity flags, then compares values, attribute names and their order, attribute values, stored
// type and number of filters.
TEST_F(Hdf5Reading, TextsWrittenFromStringsMatchTheirObjectArray) {
    // The table merges write text columns straight from their strings; readers
    // must not see a difference from the column's object array.
    const std::string long_text(200, 'p');
    const std::vector<std::string> texts{"a", "never written", "", "\u00fc", long_text};
    // The zero flag belongs to "never written", so that string must not reach the file; the
    // matching place in as_array is a missing value.
    const std::vector<std::uint8_t> valid{1, 0, 1, 1, 1};
    const DataArray as_array =
        DataArray::from_values({DataValue("a"), DataValue(), DataValue(""), DataValue("\u00fc"), DataValue(long_text)});
    // Here the second text does count. The direct writer gets an empty flag list for this case,
    // which stands for all values being present.
    const DataArray all_present = DataArray::from_values(
        {DataValue("a"), DataValue("never written"), DataValue(""), DataValue("\u00fc"), DataValue(long_text)});
    const fs::path p = root / "texts.h5";
    {
        h5::Id f = h5::create_file(p);
        h5::Id g = h5::create_group(f, "variables");
        // Both members of a pair get the same variable name, "v" or "w", and differ in their link,
        // so a name kept in the attributes cannot cause a difference.
        write_h5_variable(g, "array", "v", as_array);
        write_h5_texts(g, "direct", "v", texts, valid);
        write_h5_variable(g, "array_full", "w", all_present, {std::nullopt});
        write_h5_texts(g, "direct_full", "w", texts, {}, {std::nullopt});
        // Flags must match the texts one to one unless the list is empty: five texts with a single
        // flag are refused.
        expect_error<InvalidValue>([&] { write_h5_texts(g, "bad", "b", texts, std::vector<std::uint8_t>{1}); },
                                   "Text column 'b' has 5 values but 1 validity flags");
    }
    h5::Id f(H5Fopen(p.string().c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
    for (const auto& [array_name, direct_name] : {std::pair{"variables/array", "variables/direct"},
                                                  std::pair{"variables/array_full", "variables/direct_full"}}) {
        h5::Id a(H5Dopen2(f, array_name, H5P_DEFAULT), H5Dclose);
        h5::Id d(H5Dopen2(f, direct_name, H5P_DEFAULT), H5Dclose);
        EXPECT_EQ(_restore_h5_array(d), _restore_h5_array(a)) << direct_name;
        const ValueMap attrs_a = _read_h5_attrs(a), attrs_d = _read_h5_attrs(d);
        std::vector<std::string> keys_a, keys_d;
        for (const auto& e : attrs_a) keys_a.push_back(e.key);
        for (const auto& e : attrs_d) keys_d.push_back(e.key);
        // Comparing the key lists first also catches an attribute that just one side has; the loop
        // after it walks the keys of the array version alone.
        EXPECT_EQ(keys_d, keys_a) << direct_name;
        for (const auto& e : attrs_a) EXPECT_EQ(format_value(attrs_d.at(e.key)), format_value(e.value)) << e.key;
        h5::Id type_a(H5Dget_type(a), H5Tclose), type_d(H5Dget_type(d), H5Tclose);
        // H5Tequal answers with a positive number for equal types, zero for different ones and a
        // negative one on failure, so the test asks for more than zero.
        EXPECT_GT(H5Tequal(type_a, type_d), 0) << direct_name;
        h5::Id plist_a(H5Dget_create_plist(a), H5Pclose), plist_d(H5Dget_create_plist(d), H5Pclose);
        EXPECT_EQ(H5Pget_nfilters(plist_d), H5Pget_nfilters(plist_a)) << direct_name;
    }
    // The loop above shows that the two forms agree with each other. These checks tie the direct
    // form to the expected values, so an error shared by both would still show.
    h5::Id d(H5Dopen2(f, "variables/direct", H5P_DEFAULT), H5Dclose);
    const DataArray back = _restore_h5_array(d);
    ASSERT_EQ(back.size(), 5u);
    EXPECT_EQ(back.text_at(1), "");
    EXPECT_EQ(back.text_at(4), long_text);
}

// One file holds the cases that the any-layout reader must tell apart: a leaf name found in two
// groups, a dataset at the root, integers with a time unit, and a list of strings.
TEST_F(Hdf5Reading, AnyLayoutSelectionRegistryAndValueRules) {
    const fs::path p = root / "any.h5";
    {
        h5::Id f = h5::create_file(p);
        h5::set_attribute(f, "title", "demo");
        h5::Id g1 = h5::create_group(f, "grp1");
        h5::Id g2 = h5::create_group(f, "grp2");
        int_vector(g1, "x", {1, 2});
        int_vector(g2, "x", {3, 4});
        scalar_double(f, "gain", 0.5);
        int_vector(f, "stamps", {10, 20});
        // int_vector has closed its handle by now, so the dataset is opened again to attach the
        // attribute.
        h5::Id s(H5Dopen2(f, "stamps", H5P_DEFAULT), H5Dclose);
        // This unit turns the plain integers 10 and 20 into datetimes on reading, as the check of
        // "stamps" further down expects.
        h5::set_attribute(s, "units", "ns since 1970-01-01");
        h5::write_string_list(f, "labels", {"one", "two"});
    }
    EXPECT_EQ(list_hdf5_quantities(p), (std::vector<std::string>{"gain", "grp1/x", "grp2/x", "labels", "stamps"}));

    Hdf5Contents all = read_hdf5_quantities(p);
    EXPECT_EQ(all.groups, (std::vector<std::string>{"grp1", "grp2"}));
    EXPECT_EQ(all.get("gain").scalar(), Scalar(0.5));
    // A leading slash is accepted in a lookup, though the listed paths carry none.
    EXPECT_EQ(all.get("/grp1/x").array(), DataArray::copy_of<std::int64_t>({1, 2}));
    EXPECT_EQ(all.get("stamps").array(), DataArray::datetimes({10, 20}));
    EXPECT_EQ(all.get("labels").array().text_at(1), "two");
    EXPECT_EQ(all.meta.keys(), (std::vector<std::string>{"n_groups", "n_datasets", "n_loaded", "root_attributes"}));
    EXPECT_EQ(all.attributes.at("").at("title").text(), "demo");
    // Unique leaves register under the leaf, shared ones under the full path.
    EXPECT_EQ(DATA_VECTORS.at("any").keys(),
              (std::vector<std::string>{"gain", "grp1/x", "grp2/x", "labels", "stamps"}));

    expect_error<NameMissing>(
        [&] { (void)read_hdf5_quantities(p, {.names = std::vector<std::string>{"x"}}); },
        "Requested quantities not found or ambiguous: ['x']. Available paths: ['gain', 'grp1/x', 'grp2/x', 'labels', "
        "'stamps']");
    // The list names grp2/x twice, in the second round with two spellings. The dataset must be
    // loaded once and stay in the order of the request, before gain.
    for (const char* name : {"grp2/x", "/grp2/x"}) {
        Hdf5Contents one = read_hdf5_quantities(
            p, {.names = std::vector<std::string>{name, "gain", "grp2/x"}, .register_vectors = false});
        EXPECT_EQ(one.dataset_names(), (std::vector<std::string>{"grp2/x", "gain"}));
    }
    EXPECT_EQ(get_hdf5_quantity("grp2/x", p).array(), DataArray::copy_of<std::int64_t>({3, 4}));

    // The first full read has filled the registry; without this call the check for an empty one
    // below would fail.
    clear_data_vectors();
    // Without data the entries still exist under their names, but their values are absent and
    // nothing is registered.
    Hdf5Contents bare = read_hdf5_quantities(p, {.load_data = false});
    EXPECT_TRUE(bare.get("gain").is_absent());
    EXPECT_TRUE(DATA_VECTORS.empty());

    std::ostringstream out;
    // Two of the five quantities are printed, which leaves "3 more" in the last line.
    print_hdf5_quantities(all, {.max_items = 2, .show_attrs = true}, out);
    EXPECT_EQ(out.str(), "HDF5 file : " + format_path(p) +
                             "\n  groups     : 2\n  quantities : 5\n  root attrs : ['title']\n  quantities :\n"
                             "    - gain: type=float, value=0.5\n    - grp1/x: shape=(2,), dtype=int64\n"
                             "    ... (3 more)\n");
}

TEST_F(Hdf5Reading, FailuresOfPathsAndFiles) {
    expect_error<PathMissing>([&] { (void)read_hdf5_quantities(root / "none.h5"); },
                              "Path not found: " + format_path(root / "none.h5"));
    expect_error<PathIsFolder>([&] { (void)list_hdf5_variables(root); },
                               "Expected an HDF5 file, got a directory: " + format_path(root));
    const fs::path text = root / "text.h5";
    // The temporary stream is destroyed at the end of the statement, so the text is on disk before
    // the readers open the file.
    std::ofstream(text) << "not an HDF5 file\n";
    EXPECT_THROW((void)read_hdf5_quantities(text), h5::Failure);
    EXPECT_THROW((void)read_hdf5_file(text), h5::Failure);
    EXPECT_TRUE(DATA_VECTORS.empty());
}

// Eight deflated datasets of 32 MiB of zeros each: a file of a few hundred
// kilobytes whose values need 256 MiB. With a read budget of 100 MiB the
// whole-file reader is refused once the values read so far outgrow it, while
// the summary, which lets each dataset go before it reads the next, reads the
// file within the memory of one dataset.
TEST_F(Hdf5Reading, DeflateBombIsRefusedWithinTheReadBudgetAndSummarisedOneDatasetAtATime) {
    const fs::path bomb = root / "bomb.h5";
    // 4 << 20 is 4194304 elements, the number the summary line at the end of the test shows as the
    // shape.
    constexpr std::size_t n = std::size_t{4} << 20;  // float64 elements: 32 MiB
    {
        h5::Id file = h5::create_file(bomb);
        // Serves any requested range with zeros, so the offset is not needed. The returned pointer
        // refers to the caller's scratch buffer and holds until that buffer is changed again.
        const h5::ElementSource zeros = [](std::size_t, std::size_t count, std::vector<unsigned char>& scratch) {
            scratch.assign(count * sizeof(double), 0);
            return static_cast<const void*>(scratch.data());
        };
        for (int i = 0; i < 8; ++i)
            (void)h5::write_array_chunks(file, "d" + std::to_string(i), H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, zeros, n,
                                         sizeof(double), {.deflate_level = 9});
    }
    // Makes sure the file itself is far below the budget, so the refusal must come from the size
    // of the values and not from the size of the file.
    ASSERT_LT(fs::file_size(bomb), std::uintmax_t{2} << 20);
    // Three datasets come to 96 MiB and fit; a fourth would bring the sum to 128 MiB, beyond the
    // 100 MiB allowed.
    set_record_read_budget(std::uint64_t{100} << 20);
    try {
        (void)read_hdf5_quantities(bomb, {.register_vectors = false});
        ADD_FAILURE() << "the whole file was read";
    } catch (const h5::OverBudget& e) {
        EXPECT_NE(std::string(e.what()).find("more than the read budget of 104857600 bytes (100.0 MiB)"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(DATA_VECTORS.empty());
    std::ostringstream summary;
    print_hdf5_quantities(bomb, {}, summary);
    // The budget outlives the test, so it is reset once the summary has run under it; any tests
    // that follow would otherwise read under 100 MiB.
    set_record_read_budget(0);
    // d7 is the last of the eight datasets, so its line shows that the summary got to the end
    // within the budget.
    EXPECT_NE(summary.str().find("    - d7: shape=(4194304,), dtype=float64"), std::string::npos) << summary.str();
}

DataArray bool_array(const std::vector<std::uint8_t>& flags) {
    DataArray a = DataArray::zeros(DType(ElementType::Bool), Shape{flags.size()});
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!flags.empty()) std::memcpy(a.raw_data(), flags.data(), flags.size());
    return a;
}

// A variable written in parts (a merge's column, source by source) is the
// member write_h5_variable writes for the whole array: the same values,
// attributes and chunks, whatever the parts' sizes against the chunk length
// (8192 float64 per chunk, 4096 texts).
TEST_F(Hdf5Reading, AVariableWrittenInPartsIsTheWholeArraysMember) {
    // The sizes probe the chunk borders: empty parts at the start and near the end, 1 + 8191
    // filling one float64 chunk exactly, a whole chunk of 8192, then 3 to put later parts out of
    // step, and parts that span several chunks. They add up to 69168 values, which is eight chunks
    // and 3632 values over.
    const std::vector<std::size_t> parts = {0, 1, 8191, 8192, 3, 20000, 24583, 8193, 0, 5};
    std::size_t n = 0;
    for (std::size_t p : parts) n += p;
    std::vector<double> reals(n);
    std::vector<std::uint8_t> flags(n);
    std::vector<std::int64_t> times(n);
    std::vector<std::string> texts(n);
    std::vector<std::uint8_t> valid(n, 1);
    for (std::size_t i = 0; i < n; ++i) {
        reals[i] = std::sin(static_cast<double>(i) * 0.01);
        flags[i] = static_cast<std::uint8_t>(i % 3 == 0);
        times[i] = static_cast<std::int64_t>(i) * 1000;
        texts[i] = "t" + std::to_string(i % 77);
        if (i % 11 == 0) valid[i] = 0;
    }
    // Entries without a valid flag stay missing, so the object array says the same as texts and
    // valid together.
    std::vector<DataValue> objects(n);
    for (std::size_t i = 0; i < n; ++i)
        if (valid[i]) objects[i] = DataValue(texts[i]);
    const std::vector<std::pair<std::string, DataArray>> wholes = {
        {"reals", DataArray::copy_of(std::span<const double>(reals))},
        {"flags", bool_array(flags)},
        {"times", DataArray::datetimes(std::vector<std::int64_t>(times))},
        {"texts", DataArray::from_values(std::vector<DataValue>(objects))},
    };
    for (std::optional<int> level : {std::optional<int>(4), std::optional<int>()}) {
        SCOPED_TRACE(level ? "deflate" : "contiguous");
        const fs::path whole_file = root / "whole.h5", parts_file = root / "parts.h5";
        {
            h5::Id file = h5::create_file(whole_file);
            for (const auto& [name, array] : wholes) write_h5_variable(file, name, name, array, {level});
        }
        {
            h5::Id file = h5::create_file(parts_file);
            for (const auto& [name, array] : wholes) {
                // The appender is told the element type and the total length before the first part
                // arrives; the parts must then add up to exactly n.
                H5VariableAppender v(file, name, name, array.dtype(), n, {level});
                std::size_t at = 0;
                for (std::size_t p : parts) {
                    if (name == "texts") {
                        v.append_texts(std::span<const std::string>(texts).subspan(at, p),
                                       std::span<const std::uint8_t>(valid).subspan(at, p));
                    } else if (name == "times") {
                        v.append(times.data() + at, p);
                    } else {
                        // The offset is in bytes: at = 8192 is byte 65536 for float64 but byte
                        // 8192 for the one-byte flags.
                        v.append(static_cast<const unsigned char*>(array.raw_data()) + at * array.item_size(), p);
                    }
                    at += p;
                }
                // Must come after the last part, as it also checks that the promised number of
                // elements has arrived.
                v.finish();
            }
        }
        h5::Id a = h5::open_file(whole_file, false), b = h5::open_file(parts_file, false);
        for (const auto& [name, array] : wholes) {
            SCOPED_TRACE(name);
            h5::Id da = h5::open_dataset(a, name), db = h5::open_dataset(b, name);
            // The loop below visits the attributes of the whole-array member alone, so an extra
            // one on the other side would show up just in this count.
            EXPECT_EQ(_read_h5_attrs(da).size(), _read_h5_attrs(db).size());
            for (const auto& entry : _read_h5_attrs(da))
                EXPECT_EQ(stored_text(entry.value), stored_text(_read_h5_attrs(db).at(entry.key))) << entry.key;
            const DataValue va = _load_hdf5_dataset_value(da), vb = _load_hdf5_dataset_value(db);
            ASSERT_TRUE(va.is_array() && vb.is_array());
            const DataArray &xa = va.array(), &xb = vb.array();
            // Equal types and lengths are fatal conditions because the memcmp further down reads
            // as many bytes from xb as xa has.
            ASSERT_EQ(xa.dtype(), xb.dtype());
            ASSERT_EQ(xa.size(), n);
            ASSERT_EQ(xb.size(), n);
            if (xa.element_type() == ElementType::Object) {
                for (std::size_t i = 0; i < n; ++i)
                    ASSERT_EQ(stored_text(xa.element(i)), stored_text(xb.element(i))) << i;
            } else {
                EXPECT_EQ(std::memcmp(xa.raw_data(), xb.raw_data(), xa.nbytes()), 0);
            }
            h5::Id pa(H5Dget_create_plist(da), H5Pclose), pb(H5Dget_create_plist(db), H5Pclose);
            EXPECT_EQ(H5Pget_layout(pa), H5Pget_layout(pb));
            EXPECT_EQ(H5Pget_nfilters(pa), H5Pget_nfilters(pb));
            // A chunk length exists for the chunked layout alone; the round without compression
            // may store the data in one piece.
            if (H5Pget_layout(pa) == H5D_CHUNKED) {
                hsize_t ca = 0, cb = 0;
                H5Pget_chunk(pa, 1, &ca);
                H5Pget_chunk(pb, 1, &cb);
                EXPECT_EQ(ca, cb);
            }
            // Numbers: the very chunk bytes (texts point into the file's heap).
            if (name != "texts") {
                EXPECT_EQ(H5Dget_storage_size(da), H5Dget_storage_size(db));
            }
        }
    }
    // Too many elements, or too few, are refused.
    h5::Id file = h5::create_file(root / "wrong.h5");
    H5VariableAppender more(file, "more", "more", DType(ElementType::Float64), 2);
    EXPECT_THROW(more.append(reals.data(), 3), h5::Failure);
    H5VariableAppender fewer(file, "fewer", "fewer", DType(ElementType::Float64), 2);
    // A shortfall cannot be known while parts may still follow, so the error comes from finish and
    // not from append.
    fewer.append(reals.data(), 1);
    EXPECT_THROW(fewer.finish(), h5::Failure);
}

}  // namespace
