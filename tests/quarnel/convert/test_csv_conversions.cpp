// CSV tables converted to MAT, HDF5 and Parquet: layouts checked by scipy.io,
// Octave, h5py and DuckDB; report lines, destinations and skipping of invalid
// files checked through the library.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "quarnel/convert/csv_conversions.h"
#include "quarnel/errors.h"
#include "quarnel/external_readers.h"

namespace fs = std::filesystem;
using namespace Quarnel;

namespace {

// The name keeps tests of one process apart and the process id keeps parallel processes apart.
// Removing the folder first clears leftovers from an earlier process that had the same id, so the
// existence checks below can't pass on stale output.
fs::path fresh_dir(const std::string& name) {
    fs::path d = fs::temp_directory_path() / ("quarnel_csvconv_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

// Creates the parent folders as well, so a test can write straight into a subfolder such as src.
// Binary mode keeps each \n as a single byte on every platform. The stream is a temporary that
// closes at the end of the statement, so the text is on disk before a converter opens the file.
void write_text(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Columns whose names need the MAT name rule, one that collides with a payload
// variable, and a text column.
const char* const MIXED_CSV =
    "# bench run 7\n"
    "# operator: A\n"
    "1st,my col,data,label\n"
    "1,0.5,10,alpha\n"
    "2,1.5,20,beta\n"
    "3,-2.25,30,\n";

// The first row is already numeric, so it has to count as data: three samples, no header. With no
// text column, the whole table fits one 3 x 2 double matrix.
const char* const NUMERIC_NO_HEADER = "1,2.5\n3,4.5\n5,6.5\n";

}  // namespace

// Checks in two stages: the returned paths and report text come from the library alone, then scipy
// and Octave open the same two files independently.
TEST(CsvToMat, PayloadLayoutReportAndReaders) {
    const fs::path dir = fresh_dir("mat");
    const fs::path csv = dir / "run.csv";
    write_text(csv, MIXED_CSV);
    std::ostringstream out;
    CsvFileToMatOptions o;
    o.register_vectors = false;
    // The target has no extension, so it is taken as a folder and the file gets the source's stem:
    // run.csv becomes out/run.mat.
    const fs::path written = convert_csv_file_to_mat(csv, dir / "out", o, out);
    EXPECT_EQ(written, dir / "out" / "run.mat");
    EXPECT_EQ(out.str(), "Source CSV file           : " + csv.string() +
                             "\n"
                             "Destination MATLAB file   : " +
                             written.string() +
                             "\n"
                             "  variables : 4\n"
                             "  samples   : 3\n"
                             "  has_header: True\n"
                             "  header    : ['1st', 'my col', 'data', 'label']\n"
                             "  comments  : 2 leading line(s)\n");

    // Without header: the header is an empty cell array, the numeric columns form `data`.
    const fs::path plain = dir / "plain.csv";
    write_text(plain, NUMERIC_NO_HEADER);
    o.verbose = false;
    // An upper-case .MAT still names a file, and its spelling is kept in the returned path. No
    // stream is passed, and verbose is off by now.
    const fs::path plain_mat = convert_csv_file_to_mat(plain, dir / "out" / "plain.MAT", o);
    EXPECT_EQ(plain_mat, dir / "out" / "plain.MAT");

    // A skip returns from the test at this point, so the readers stay optional while the checks
    // above have already run.
    if (!external::python_available()) GTEST_SKIP() << "python3 with scipy/h5py not available";
    // The written paths are spliced between raw string pieces into one script. Key order is
    // compared too, so reordering the payload breaks this check. MAT names can't start with a
    // digit or hold a space, hence v_1st and my_col, while data becomes data_2 because the payload
    // has its own data. The label column turns that payload into a 3 x 4 cell array; indices are
    // zero-based, so m[2,2] is the 30 of the third row.
    const auto py = external::python(R"(
import scipy.io, numpy as np
d = scipy.io.loadmat(')" + written.string() +
                                     R"(', uint16_codec='utf-16-le')
keys = [k for k in d if not k.startswith('__')]
assert keys == ['v_1st','my_col','data_2','label','data','variable_names','mat_variable_names','has_header',
                'header','comments','delimiter','n_rows','n_columns','source_name','source_path'], keys
cells = lambda a: [c[0] if c.size else '' for c in a.ravel()]
assert cells(d['variable_names']) == ['1st','my col','data','label']
assert cells(d['mat_variable_names']) == ['v_1st','my_col','data_2','label']
assert d['v_1st'].shape == (3,1) and list(d['v_1st'][:,0]) == [1,2,3]
assert list(d['my_col'][:,0]) == [0.5,1.5,-2.25]
assert cells(d['label'][:,0]) == ['alpha','beta','']
m = d['data']
assert m.dtype == object and m.shape == (3,4), m.shape
assert m[1,1][0,0] == 1.5 and m[0,3][0] == 'alpha' and m[2,2][0,0] == 30
assert d['has_header'][0,0] == 1 and cells(d['comments']) == ['bench run 7','operator: A']
assert d['delimiter'][0] == ',' and d['n_rows'][0,0] == 3 and d['n_columns'][0,0] == 4
assert d['source_name'][0] == 'run.csv' and d['source_path'][0] == ')" +
                                     csv.string() + R"('
p = scipy.io.loadmat(')" + plain_mat.string() +
                                     R"(')
assert p['header'].shape == (1,0) and p['data'].dtype == np.float64
assert (p['data'] == np.array([[1,2.5],[3,4.5],[5,6.5]])).all()
print('ok')
)");
    // A failed Python assert ends the script with a non-zero status, and the captured output then
    // says which one it was.
    EXPECT_EQ(py.status, 0) << py.out;

    if (!external::octave_available()) GTEST_SKIP() << "octave-cli not available";
    // Octave confirms that has_header is a real logical, where the Python script only compares its
    // value with 1. Indices start at 1 here, so d.data{2,4} is beta, the label of the second row.
    const auto oct = external::octave("d = load('" + written.string() + R"(');
assert(islogical(d.has_header) && d.has_header);
assert(iscell(d.data) && isequal(size(d.data), [3 4]) && strcmp(d.data{2,4}, 'beta'));
assert(isequal(d.v_1st, [1; 2; 3])); assert(strcmp(d.mat_variable_names{3}, 'data_2'));
p = load(')" + plain_mat.string() + R"('); assert(iscell(p.header) && isempty(p.header));
disp('ok')
)");
    EXPECT_EQ(oct.status, 0) << oct.out;
    // The folder is removed only after a pass, so a failing run leaves its files for inspection.
    if (!HasFailure()) fs::remove_all(dir);
}

// HDF5 link names may hold spaces and leading digits, so the columns keep their CSV names. They
// sit in the variables group, which is why a column called data doesn't clash with the top-level
// data matrix.
TEST(CsvToHdf5, LayoutAttributesAndDataMatrix) {
    const fs::path dir = fresh_dir("h5");
    write_text(dir / "run.csv", MIXED_CSV);
    write_text(dir / "plain.csv", NUMERIC_NO_HEADER);
    CsvFileToHdf5Options o;
    o.verbose = false;
    o.register_vectors = false;
    const fs::path mixed = convert_csv_file_to_hdf5(dir / "run.csv", dir / "out", o);
    // The .hdf5 extension is accepted as a file name and kept, while a folder target gets .h5.
    const fs::path plain = convert_csv_file_to_hdf5(dir / "plain.csv", dir / "out" / "p.hdf5", o);
    EXPECT_EQ(mixed, dir / "out" / "run.h5");
    EXPECT_EQ(plain, dir / "out" / "p.hdf5");

    if (!external::python_available()) GTEST_SKIP() << "python3 with scipy/h5py not available";
    // The has_header attribute must be a one-byte enum with members FALSE and TRUE, the form h5py
    // maps to a NumPy bool. One text column is enough to leave the data matrix out, unlike MAT,
    // which falls back to a cell array. Without a header row, the header dataset still exists with
    // length 0.
    const auto py = external::python(R"(
import h5py, numpy as np
with h5py.File(')" + mixed.string() + R"(', 'r') as f:
    a = f.attrs
    assert list(a.keys()) == ['description','source_format','source_path','source_name','n_samples',
                              'n_variables','has_header','delimiter'], list(a.keys())
    assert a['description'] == 'Data vectors converted from a CSV table' and a['source_format'] == 'csv'
    assert a['n_samples'].dtype == np.int32 and a['n_samples'] == 3 and a['n_variables'] == 4
    assert a['has_header'].dtype == np.bool_ and bool(a['has_header']) is True
    t = f.attrs.get_id('has_header').get_type()
    assert t.get_class() == h5py.h5t.ENUM and t.get_size() == 1
    assert [t.get_member_name(i) for i in range(t.get_nmembers())] == [b'FALSE', b'TRUE']
    assert list(f['variables'].keys()) == ['1st','my col','data','label']
    assert f['variables/my col'].attrs['original_name'] == 'my col'
    assert list(f['variables/1st'][()]) == [1,2,3]
    assert [s.decode() for s in f['variables/label'][()]] == ['alpha','beta','']
    assert [s.decode() for s in f['variable_names'][()]] == ['1st','my col','data','label']
    assert [s.decode() for s in f['comments'][()]] == ['bench run 7','operator: A']
    assert 'data' not in f, 'a text column leaves the data matrix out'
with h5py.File(')" + plain.string() + R"(', 'r') as f:
    assert bool(f.attrs['has_header']) is False
    assert f['header'].shape == (0,)
    d = f['data']
    assert d.shape == (3,2) and d.dtype == np.float64 and d.compression == 'gzip'
    assert (d[()] == np.array([[1,2.5],[3,4.5],[5,6.5]])).all()
print('ok')
)");
    EXPECT_EQ(py.status, 0) << py.out;
    if (!HasFailure()) fs::remove_all(dir);
}

TEST(CsvToParquet, DestinationRuleAndDuckDb) {
    const fs::path dir = fresh_dir("pq");
    write_text(dir / "run.csv", MIXED_CSV);
    CsvFileToParquetOptions o;
    o.verbose = false;
    o.register_vectors = false;
    // An upper-case target extension names the file; another extension names a folder.
    const fs::path as_file = convert_csv_file_to_parquet(dir / "run.csv", dir / "out" / "result.PARQUET", o);
    // The .txt extension isn't a Parquet one, so result.txt becomes a folder that holds
    // run.parquet.
    const fs::path in_folder = convert_csv_file_to_parquet(dir / "run.csv", dir / "out" / "result.txt", o);
    EXPECT_EQ(as_file, dir / "out" / "result.PARQUET");
    EXPECT_EQ(in_folder, dir / "out" / "result.txt" / "run.parquet");
    // Has to come after the two conversions above, since the refusal below depends on
    // result.PARQUET already being there.
    o.overwrite = false;
    try {
        (void)convert_csv_file_to_parquet(dir / "run.csv", dir / "out" / "result.PARQUET", o);
        ADD_FAILURE() << "overwrite off must refuse an existing output";
    } catch (const OutputExists& e) {
        EXPECT_EQ(std::string(e.what()), "Output already exists: " + as_file.string());
    }
    // The destination out/missing.parquet doesn't exist, so the overwrite rule can't be what fails
    // here; the message must name the source.
    try {
        (void)convert_csv_file_to_parquet(dir / "missing.csv", dir / "out", o);
        ADD_FAILURE() << "a missing source must fail";
    } catch (const PathMissing& e) {
        EXPECT_EQ(std::string(e.what()), "Path not found: " + (dir / "missing.csv").string());
    }

    if (!external::duckdb_available()) GTEST_SKIP() << "DuckDB Node API not installed in the build tree";
    // The quotes are needed because 1st starts with a digit and my col holds a space. Sorting by
    // the first column fixes the row order for the exact text comparison.
    const auto q = external::duckdb("SELECT \"1st\", \"my col\", \"data\", label FROM read_parquet('" +
                                    as_file.string() + "') ORDER BY 1");
    EXPECT_EQ(q.status, 0) << q.out;
    // Whole-number columns print as quoted strings and the fractional one as a plain number. The
    // empty label of the third row is null here, whereas the MAT and HDF5 checks expect an empty
    // string.
    EXPECT_EQ(q.out, "[\"1\",0.5,\"10\",\"alpha\"]\n[\"2\",1.5,\"20\",\"beta\"]\n[\"3\",-2.25,\"30\",null]\n");
    if (!HasFailure()) fs::remove_all(dir);
}

TEST(CsvDirectories, SkipInvalidReportsAndKeepsGoing) {
    const fs::path dir = fresh_dir("dir");
    const fs::path src = dir / "src";
    // The names set the order of the run: a.csv succeeds, b.csv fails with four fields under a
    // two-column header, and c.csv shows whether work went on afterwards. The notes.txt file must
    // not be matched, so the expected total is 3.
    write_text(src / "a.csv", "x,y\n1,2\n3,4\n");
    write_text(src / "b.csv", "x,y\n1,2\n3,4,5,6\n");  // a row with too many fields
    write_text(src / "c.csv", "x\n7\n");
    write_text(src / "notes.txt", "x\n1\n");

    // One row per output format. The target doubles as the subfolder name, and header holds the
    // three report labels, whose padding differs between formats.
    struct Case {
        const char* target;
        // Hides the three unrelated option types behind one signature, so a single loop can drive
        // all the converters.
        std::function<std::vector<fs::path>(bool skip, std::ostream&)> run;
        std::vector<std::string> header;
        std::string ext, done;
    };
    const fs::path dst = dir / "dst";
    const std::vector<Case> cases = {
        {"mat",
         [&](bool skip, std::ostream& out) {
             CsvDirectoryToMatOptions o;
             o.skip_invalid = skip;
             return convert_csv_directory_to_mat(src, dst / "mat", o, out);
         },
         {"Source CSV directory      : ", "Destination MATLAB directory: ", "Files to convert          : "},
         ".mat",
         "MATLAB"},
        {"hdf5",
         [&](bool skip, std::ostream& out) {
             CsvDirectoryToHdf5Options o;
             o.skip_invalid = skip;
             return convert_csv_directory_to_hdf5(src, dst / "hdf5", o, out);
         },
         {"Source CSV directory      : ", "Destination HDF5 directory: ", "Files to convert          : "},
         ".h5",
         "HDF5"},
        {"parquet",
         [&](bool skip, std::ostream& out) {
             CsvDirectoryToParquetOptions o;
             o.skip_invalid = skip;
             return convert_csv_directory_to_parquet(src, dst / "parquet", o, out);
         },
         {"Source CSV directory        : ", "Destination Parquet directory: ", "Files to convert            : "},
         ".parquet",
         "Parquet"},
    };
    for (const auto& c : cases) {
        // Adds the format name to each failure message, since the three formats share the same
        // assertions.
        SCOPED_TRACE(c.target);
        const fs::path folder = dst / c.target;
        // Without skipping, the malformed file stops the run; the earlier output stays.
        std::ostringstream quiet;
        // Files are handled in name order and written one by one, so a is finished before b throws
        // and c is never reached.
        EXPECT_THROW((void)c.run(false, quiet), InvalidValue);
        EXPECT_TRUE(fs::exists(folder / ("a" + c.ext)));
        EXPECT_FALSE(fs::exists(folder / ("c" + c.ext)));

        std::ostringstream out;
        // Runs into the same folder, where a's output from the first run still exists; it must be
        // written again and counted, so the default options have to allow overwriting.
        const auto written = c.run(true, out);
        // A fatal check, because the next line indexes element 1 and would read past the end of a
        // shorter vector.
        ASSERT_EQ(written.size(), 2u);
        EXPECT_EQ(written[1], folder / ("c" + c.ext));
        const std::string text = out.str();
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test. It stops inside the SKIP line, leaving the wording of the parser's error open.
        EXPECT_EQ(
            text.rfind(c.header[0] + src.string() + "\n" + c.header[1] + folder.string() + "\n" + c.header[2] +
                           "3\n  [1/3] a.csv -> a" + c.ext + " (2 vars, 2 samples)\n  [2/3] SKIP b.csv (InvalidValue: ",
                       0),
            0u)
            << text;
        // The counter follows the position among the matched files, so c.csv is 3/3 although only
        // two files were written. The totals must add up: 2 written and 1 skipped out of 3.
        EXPECT_NE(text.find("\n  [3/3] c.csv -> c" + c.ext + " (1 vars, 1 samples)\nDone. Wrote 2 " + c.done +
                            " file(s) to " + folder.string() + "\nSkipped 1 invalid CSV file(s).\n"),
                  std::string::npos)
            << text;
    }
    try {
        (void)convert_csv_directory_to_mat(src / "a.csv", dst);
        ADD_FAILURE() << "a file is not a directory";
    } catch (const PathNotFolder& e) {
        EXPECT_EQ(std::string(e.what()), "csv_directory must be a directory: " + (src / "a.csv").string());
    }
    CsvDirectoryToMatOptions none;
    // The source folder holds no .tsv file, and an empty match has to throw rather than return an
    // empty list.
    none.pattern = "*.tsv";
    try {
        (void)convert_csv_directory_to_mat(src, dst, none);
        ADD_FAILURE() << "no matches must fail";
    } catch (const PathMissing& e) {
        EXPECT_EQ(std::string(e.what()), "No CSV files matching '*.tsv' under " + src.string());
    }
    if (!HasFailure()) fs::remove_all(dir);
}
