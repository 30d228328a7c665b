// MAT files converted to Parquet tables (checked by DuckDB) and to HDF5 files
// with nested structure groups (checked by h5py); report lines, destinations,
// the directory converter with keep_tree and skipping.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "quarnel/convert/mat_conversions.h"
#include "quarnel/errors.h"
#include "quarnel/external_readers.h"
#include "quarnel/mat/mat_writer.h"

namespace fs = std::filesystem;
using namespace Quarnel;

namespace {

// Checks three converters by building small values in memory, writing them as MAT files and
// reading the results back with a separate program. The helpers feed the tests: values go into a
// ValueMap, write_mat stores it, and the converter's path, report or exception is compared
// exactly. Each test works in its own temp folder, named after the test and the process id and
// emptied before use. Files stay on disk after a failure, since the removal at the end depends on
// HasFailure().
fs::path fresh_dir(const std::string& name) {
    fs::path d = fs::temp_directory_path() / ("quarnel_matconv_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

DataArray ramp(std::size_t n, double step = 1.0) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<double>(i) * step;
    return DataArray::from_vector(std::move(v));
}

// MATLAB has no zero-dimensional values, so a number is shaped 1 by 1 as MATLAB itself would store
// it.
DataValue one(double v) {
    return DataArray::scalar(v).reshaped({1, 1});
}

// A struct mixing a number and a text. The Parquet cases expect it to give no column, even though
// its field a is numeric.
DataValue meta_struct() {
    DataValue::Struct s;
    s.set("a", one(1.0));
    s.set("b", DataValue("volts"));
    return s;
}

// Matrix of `rows` x 3 with element (r, c) = r * 10 + c.
DataArray matrix(std::size_t rows) {
    // Filled row by row, so element (r, c) sits at r * 3 + c; row 7 holds 70, 71, 72, which makes
    // a transposed or shifted result easy to spot.
    std::vector<double> v(rows * 3);
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < 3; ++c) v[r * 3 + c] = static_cast<double>(r * 10 + c);
    return DataArray::from_vector(std::move(v), {rows, 3});
}

// Creates missing parent folders first, so callers can name a file in a subfolder directly, and
// returns the path for use as the converter's source.
fs::path write_mat(const fs::path& path, const ValueMap& vars) {
    fs::create_directories(path.parent_path());
    write_mat_payload(path, vars, true);
    return path;
}

}  // namespace

TEST(MatToParquet, TableShapesAndFailures) {
    const fs::path dir = fresh_dir("pq");
    // One conversion and its expected outcome. A non-empty error marks a failure case; otherwise
    // columns and rows describe the table.
    struct Case {
        const char* name;
        ValueMap vars;
        std::string columns;  // DuckDB's column names, or empty for a failure
        std::size_t rows;
        std::string error;  // expected message after the path
    };
    // A single number is repeated to the table's length, and a file of scalars alone gives one
    // row. Two real vectors must agree: 1000 against 999 values is refused rather than padded or
    // cut. A matrix gives one column per matrix column, suffixed _0, _1, _2.
    const std::vector<Case> cases = {
        {"wave", {{"x", ramp(1000)}, {"fs", one(48000.0)}, {"meta", meta_struct()}}, "x,fs", 1000, ""},
        {"matrix", {{"M", matrix(1000)}, {"gain", one(2.0)}}, "M_0,M_1,M_2,gain", 1000, ""},
        {"scalars",
         {{"a", one(1.0)}, {"b", DataArray::scalar(std::int32_t{3}).reshaped({1, 1})}, {"ok", DataArray::scalar(true)}},
         "a,b,ok",
         1,
         ""},
        // Empty and text cell arrays hold no numbers: they give no column.
        {"cells",
         {{"x", ramp(3)},
          {"none", DataValue(DataValue::List{})},
          {"names", DataValue(DataValue::List{DataValue("a")})}},
         "x",
         3,
         ""},
        {"unequal",
         {{"x", ramp(1000)}, {"y", ramp(999)}},
         "",
         0,
         ": {'x': 1000, 'y': 999}. Parquet requires equal-length columns."},
        {"nothing", {{"meta", meta_struct()}, {"t", DataValue("text")}}, "", 0, ". Skipped: ['meta', 't']"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name becomes the file stem, from which both the output name and the path inside
        // the error message follow.
        const fs::path src = write_mat(dir / (std::string(c.name) + ".mat"), c.vars);
        MatFileToParquetOptions o;
        o.verbose = false;
        o.register_vectors = false;
        if (!c.error.empty()) {
            // ADD_FAILURE records the problem without leaving the test, so the check for leftover
            // output below still runs.
            try {
                (void)convert_mat_file_to_parquet(src, dir / "out", o);
                ADD_FAILURE() << "expected a failure";
            } catch (const InvalidValue& e) {
                // Both failure cases have no columns and zero rows, so the first character of the
                // error decides: ':' starts the list of lengths and selects the unequal-lengths
                // wording, '.' selects the other.
                const std::string head = c.columns.empty() && c.rows == 0 && c.error[0] == ':'
                                             ? "MATLAB arrays have unequal lengths in "
                                             : "No Parquet-compatible variables in ";
                EXPECT_EQ(std::string(e.what()), head + src.string() + c.error);
            }
            // A refused conversion must not leave a Parquet file behind.
            EXPECT_FALSE(fs::exists(dir / "out" / (std::string(c.name) + ".parquet")));
            continue;
        }
        const fs::path out = convert_mat_file_to_parquet(src, dir / "out", o);
        EXPECT_EQ(out, dir / "out" / (std::string(c.name) + ".parquet"));
        // Without DuckDB the loop goes on, so the paths and error messages of the remaining cases
        // are still checked.
        if (!external::duckdb_available()) continue;
        // DESCRIBE yields one row per column; string_agg joins the names into one value, so names
        // and order are compared together.
        const auto names = external::duckdb(
            "SELECT string_agg(column_name, ',') FROM (DESCRIBE SELECT * FROM "
            "read_parquet('" +
            out.string() + "'))");
        EXPECT_EQ(names.out, "[\"" + c.columns + "\"]\n");
        const auto rows = external::duckdb("SELECT count(*) FROM read_parquet('" + out.string() + "')");
        // The count is expected in quotes, while the sums of doubles further down are bare
        // numbers.
        EXPECT_EQ(rows.out, "[\"" + std::to_string(c.rows) + "\"]\n");
    }
    if (external::duckdb_available()) {
        // Values: the scalar repeats on every row; matrix columns hold the matrix's columns.
        const auto q = external::duckdb("SELECT sum(x), min(fs), max(fs) FROM read_parquet('" +
                                        (dir / "out" / "wave.parquet").string() + "')");
        // The sum of 0 to 999 is 999 * 1000 / 2 = 499500; equal minimum and maximum show that fs
        // is the same on every row.
        EXPECT_EQ(q.out, "[499500,48000,48000]\n");
        // Offset 7 selects the eighth row, where r = 7 gives 70, 71, 72 beside the repeated gain
        // of 2.
        const auto m = external::duckdb("SELECT M_0, M_1, M_2, gain FROM read_parquet('" +
                                        (dir / "out" / "matrix.parquet").string() + "') LIMIT 1 OFFSET 7");
        EXPECT_EQ(m.out, "[70,71,72,2]\n");
    }
    // The source must be a .mat file.
    std::ofstream(dir / "wave.txt") << "x";
    try {
        (void)convert_mat_file_to_parquet(dir / "wave.txt", dir / "out");
        ADD_FAILURE() << "expected a failure";
    } catch (const InvalidValue& e) {
        EXPECT_EQ(std::string(e.what()), "Expected a .mat file, got: " + (dir / "wave.txt").string());
    }
    // An existing folder counts as a missing file. Its name has no .mat ending either, so this
    // also pins which of the two errors is reported.
    try {
        (void)convert_mat_file_to_parquet(dir, dir / "out");
        ADD_FAILURE() << "expected a failure";
    } catch (const PathMissing& e) {
        EXPECT_EQ(std::string(e.what()), "MATLAB .mat file not found: " + dir.string());
    }
    // Placed after the checks that need no DuckDB, so those have run by the time the test is
    // marked as skipped.
    if (!external::duckdb_available()) GTEST_SKIP() << "DuckDB Node API not installed in the build tree";
    if (!HasFailure()) fs::remove_all(dir);
}

TEST(MatToHdf5, NestedGroupsStringsAndReport) {
    const fs::path dir = fresh_dir("h5");
    DataValue::Struct inner;
    inner.set("k", one(3.0));
    DataValue::Struct s;
    s.set("a", ramp(4));
    s.set("b", DataValue("volts"));
    s.set("inner", DataValue(inner));
    // Built by hand as a 1 by 1 Bool array, so that the logical type can be followed through to
    // np.bool_ in h5py.
    DataArray flag(DType(ElementType::Bool), Shape{1, 1});
    flag.data<bool>()[0] = true;
    ValueMap vars;
    // Insertion order matters: the report, the HDF5 group keys and variable_names are all expected
    // in this order, not alphabetically.
    vars.set("s", DataValue(s));
    vars.set("labels", DataValue(DataValue::List{DataValue("left"), DataValue("right")}));
    // A cell of 1 by 1 numbers is expected as one float64 dataset, while the cell of texts above
    // becomes a string dataset.
    vars.set("gains", DataValue(DataValue::List{one(1.0), one(2.5)}));
    vars.set("flag", flag);
    vars.set("M", matrix(2));
    const fs::path src = write_mat(dir / "rec.mat", vars);

    std::ostringstream out;
    MatFileToHdf5Options o;
    o.register_vectors = false;
    const fs::path h5 = convert_mat_file_to_hdf5(src, dir / "out", o, out);
    EXPECT_EQ(h5, dir / "out" / "rec.h5");
    // The options leave verbose at its default, so this also pins that the report is on unless
    // switched off.
    EXPECT_EQ(out.str(), "Source MATLAB file        : " + src.string() +
                             "\nDestination HDF5          : " + h5.string() +
                             "\n  format    : classic\n  variables : 5\n"
                             "  names     : ['s', 'labels', 'gains', 'flag', 'M']\n");
    if (!external::python_available()) GTEST_SKIP() << "python3 with scipy/h5py not available";
    // The script is spliced around the output path. A failed assert ends Python with a non-zero
    // status, and its output is then shown by the check below.
    const auto py = external::python(R"(
import h5py, numpy as np
with h5py.File(')" + h5.string() + R"(', 'r') as f:
    a = f.attrs
    assert list(a.keys()) == ['description','source_format','mat_format','source_path','source_name','n_variables']
    assert a['description'] == 'Variables converted from a MATLAB .mat file' and a['mat_format'] == 'classic'
    assert a['n_variables'].dtype == np.int32 and a['n_variables'] == 5
    v = f['variables']
    assert list(v.keys()) == ['s','labels','gains','flag','M'], list(v.keys())
    s = v['s']
    assert isinstance(s, h5py.Group) and s.attrs['kind'] == 'struct' and s.attrs['original_name'] == 's'
    assert list(s.keys()) == ['a','b','inner'] and s['inner'].attrs['kind'] == 'struct'
    assert s['b'][()] == b'volts' and s['b'].attrs['kind'] == 'string' and s['b'].shape == ()
    assert list(s['a'][()].ravel()) == [0,1,2,3]
    lab = v['labels']
    assert lab.attrs['kind'] == 'string' and [x.decode() for x in lab[()]] == ['left','right']
    g = v['gains'][()]
    assert g.dtype == np.float64 and list(g.ravel()) == [1.0, 2.5]
    assert v['flag'][()].dtype == np.bool_ and bool(v['flag'][()].ravel()[0])
    assert (v['M'][()] == np.array([[0,1,2],[10,11,12]])).all()
    assert [x.decode() for x in f['variable_names'][()]] == ['s','labels','gains','flag','M']
print('ok')
)");
    EXPECT_EQ(py.status, 0) << py.out;
    if (!HasFailure()) fs::remove_all(dir);
}

TEST(MatDirectoryToParquet, KeepTreeAndSkipInvalid) {
    const fs::path dir = fresh_dir("dir");
    const fs::path src = dir / "src", dst = dir / "dst";
    write_mat(src / "a.mat", {{"x", ramp(5)}});
    write_mat(src / "sub" / "one.mat", {{"y", ramp(3)}, {"fs", one(10.0)}});
    // Has the right extension but no MAT content, so it is counted among the three files and must
    // then be skipped, not end the run.
    std::ofstream(src / "broken.mat") << "not a MAT file at all";

    std::ostringstream out;
    MatDirectoryToParquetOptions o;
    o.recursive = true;
    o.keep_tree = true;
    o.skip_invalid = true;
    const auto written = convert_mat_directory_to_parquet(src, dst, o, out);
    // An ASSERT, because the lines below index into the result and must not run on a shorter list.
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], dst / "a.parquet");
    EXPECT_EQ(written[1], dst / "sub" / "one.parquet");
    const std::string text = out.str();
    // With a start position of 0, rfind can match only at the beginning, so this is a prefix
    // check. The text stops at the opening bracket because the reason for the skip is not pinned.
    EXPECT_EQ(text.rfind("Source MATLAB directory     : " + src.string() +
                             "\nDestination Parquet directory: " + dst.string() +
                             "\nFiles to convert            : 3\nrecursive / keep_tree       : True / True\n"
                             "  [1/3] a.mat -> a.parquet (1 vars, format=classic)\n  [2/3] SKIP broken.mat (",
                         0),
              0u)
        << text;
    // Picks up after the skip reason. The last file is still numbered 3 of 3, so a skipped file
    // uses up its number.
    EXPECT_NE(text.find("\n  [3/3] sub/one.mat -> sub/one.parquet (2 vars, format=classic)\nDone. Wrote 2 Parquet "
                        "file(s) to " +
                        dst.string() + "\nSkipped 1 invalid .mat file(s).\n"),
              std::string::npos)
        << text;

    // Flat output without keep_tree; a file is not a directory.
    o.keep_tree = false;
    o.verbose = false;
    const auto flat = convert_mat_directory_to_parquet(src, dir / "flat", o);
    ASSERT_EQ(flat.size(), 2u);
    // The subfolder sub is dropped from the destination, while the order of the results stays the
    // same.
    EXPECT_EQ(flat[1], dir / "flat" / "one.parquet");
    try {
        (void)convert_mat_directory_to_parquet(src / "a.mat", dst);
        ADD_FAILURE() << "expected a failure";
    } catch (const PathNotFolder& e) {
        EXPECT_EQ(std::string(e.what()), "mat_directory must be a directory: " + (src / "a.mat").string());
    }
    if (external::duckdb_available()) {
        // Reads the file from the first, tree-keeping run: y is 0 + 1 + 2 = 3, and fs is the
        // scalar 10.
        const auto q = external::duckdb("SELECT sum(y), max(fs) FROM read_parquet('" + written[1].string() + "')");
        EXPECT_EQ(q.out, "[3,10]\n");
    }
    if (!HasFailure()) fs::remove_all(dir);
}
