// Merging MAT files into one MAT file (checked by scipy.io and Octave) and into
// one HDF5 file in the table and nested layouts (checked by h5py).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "quarnel/convert/mat_merges.h"
#include "quarnel/errors.h"
#include "quarnel/external_readers.h"
#include "quarnel/mat/mat_reader.h"
#include "quarnel/mat/mat_writer.h"

namespace fs = std::filesystem;
using namespace Quarnel;

namespace {

// Merges small MAT files written by the helpers and checks the path, the report and the merged
// content, the last through Python and Octave where available. Two tests share the pair of files
// from two_waveforms, so the table and nested layouts can be compared on equal input; the others
// write files that provoke name clashes or refusals. Each test starts from an emptied temp folder
// and removes it at the end if nothing has failed.
fs::path fresh_dir(const std::string& name) {
    fs::path d = fs::temp_directory_path() / ("quarnel_matmerge_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

// The step sets files apart in merged data: three values with step 2 give 0, 2, 4, against 0, 1,
// 2, 3 from four values with step 1.
DataArray ramp(std::size_t n, double step) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<double>(i) * step;
    return DataArray::from_vector(std::move(v));
}

DataValue one(double v) {
    return DataArray::scalar(v).reshaped({1, 1});
}

void write_mat(const fs::path& path, const ValueMap& vars) {
    fs::create_directories(path.parent_path());
    write_mat_payload(path, vars, true);
}

// Two single-waveform files under different variable names.
fs::path two_waveforms(const fs::path& dir) {
    // The folder name is part of the expected result, as the default output is called
    // all_files_runs_mat.h5.
    const fs::path src = dir / "runs";
    // The files differ in waveform name, length and fs, so a value credited to the wrong file
    // shows up in the merged columns.
    write_mat(src / "a.mat", {{"x", ramp(4, 1.0)}, {"fs", one(100.0)}});
    DataValue::Struct meta;
    meta.set("gain", one(2.0));
    // The struct tells the layouts apart: it has no column in the table but is kept as a group in
    // the nested file.
    write_mat(src / "b.mat", {{"y", ramp(3, 2.0)}, {"fs", one(200.0)}, {"meta", DataValue(meta)}});
    return src;
}

}  // namespace

TEST(MatMerges, TableLayoutStacksWaveforms) {
    const fs::path dir = fresh_dir("table");
    const fs::path src = two_waveforms(dir);
    std::ostringstream out;
    // Default options select the table layout, as the report below confirms; the destination is a
    // folder, so the file name is derived from the source folder.
    const fs::path h5 = merge_mat_directory_to_hdf5(src, dir / "out", {}, out);
    EXPECT_EQ(h5, dir / "out" / "all_files_runs_mat.h5");
    EXPECT_EQ(out.str(), "Source MATLAB directory : " + src.string() + "\nDestination HDF5 file   : " + h5.string() +
                             "\nMerge layout            : table\nFiles to merge          : 2\n"
                             "  [1/2] a.mat (2 vars, format=classic)\n  [2/2] b.mat (3 vars, format=classic)\n"
                             "Saved combined HDF5 file: " +
                             h5.string() + "\n");

    if (!external::python_available()) GTEST_SKIP() << "python3 with scipy/h5py not available";
    // The table has 4 + 3 = 7 rows. x and y share the column signal, with their names kept in
    // signal_variable, and each file's fs is repeated over its own rows: four times 100, then
    // three times 200.
    const auto py = external::python(R"(
import h5py, numpy as np
with h5py.File(')" + h5.string() + R"(', 'r') as f:
    a = f.attrs
    assert a['description'] == 'Multiple MATLAB .mat files combined into one HDF5 table', a['description']
    assert a['source_format'] == 'mat' and a['n_files'] == 2 and a['source_directory'] == ')" +
                                     src.string() + R"('
    assert a['source_path'] == ')" + h5.string() +
                                     R"('
    names = [s.decode() for s in f['variable_names'][()]]
    assert names == ['source_name','source_path','signal_variable','signal','fs'], names
    v = f['variables']
    assert [s.decode() for s in v['signal_variable'][()]] == ['x']*4 + ['y']*3
    assert [s.decode() for s in v['source_name'][()]] == ['a.mat']*4 + ['b.mat']*3
    assert list(v['signal'][()]) == [0,1,2,3,0,2,4]
    assert list(v['fs'][()]) == [100]*4 + [200]*3
    assert [s.decode() for s in f['file_names'][()]] == ['a.mat','b.mat']
print('ok')
)");
    EXPECT_EQ(py.status, 0) << py.out;
    if (!HasFailure()) fs::remove_all(dir);
}

TEST(MatMerges, NestedLayoutKeepsEachFile) {
    const fs::path dir = fresh_dir("nested");
    const fs::path src = two_waveforms(dir);
    MatDirectoryToHdf5Options o;
    o.layout = "Nested ";  // trimmed, any case
    o.verbose = false;
    // A destination ending in .hdf5 is taken as the file itself, so no name is derived from the
    // source folder.
    const fs::path h5 = merge_mat_directory_to_hdf5(src, dir / "merged.hdf5", o);
    EXPECT_EQ(h5, dir / "merged.hdf5");
    if (!external::python_available()) GTEST_SKIP() << "python3 with scipy/h5py not available";
    // Each file becomes a group named after its stem, and file_names lists the stems a and b,
    // whereas the table layout lists a.mat and b.mat.
    const auto py = external::python(R"(
import h5py, numpy as np
with h5py.File(')" + h5.string() + R"(', 'r') as f:
    a = f.attrs
    assert list(a.keys()) == ['description','source_format','layout','n_files','source_directory'], list(a.keys())
    assert a['description'] == 'Multiple MATLAB .mat files nested into one HDF5 file' and a['layout'] == 'nested'
    assert list(f['files'].keys()) == ['a','b']
    b = f['files/b']
    assert list(b.attrs.keys()) == ['source_path','source_name','mat_format','n_variables']
    assert b.attrs['source_name'] == 'b.mat' and b.attrs['mat_format'] == 'classic' and b.attrs['n_variables'] == 3
    assert list(b.keys()) == ['y','fs','meta'] and b['meta'].attrs['kind'] == 'struct'
    assert list(b['y'][()].ravel()) == [0,2,4] and b['meta/gain'][()].ravel()[0] == 2.0
    assert [s.decode() for s in f['file_names'][()]] == ['a','b']
print('ok')
)");
    EXPECT_EQ(py.status, 0) << py.out;
    if (!HasFailure()) fs::remove_all(dir);
}

TEST(MatMerges, CombinedMatFileAndItsOwnEarlierOutput) {
    const fs::path dir = fresh_dir("mat");
    const fs::path src = dir / "in";
    // Two clashes are set up here. The stem a-b is not a valid MATLAB name and turns into a_b,
    // which the next file already bears; and the variable source_name collides with the field the
    // merge adds itself.
    write_mat(src / "a-b.mat", {{"x", ramp(3, 1.0)}, {"source_name", DataValue("mine")}});
    // '-' sorts before '_', so this file comes second and is the one renamed, to a_b_2.
    write_mat(src / "a_b.mat", {{"x", ramp(2, 1.0)}});
    MatDirectoryToMatOptions o;
    o.verbose = false;
    // The output lands in the source folder; a second run must not take it as a source.
    const fs::path first = merge_mat_directory_to_mat(src, src, o);
    EXPECT_EQ(first, src / "all_files_in_mat.mat");
    std::ostringstream out;
    o.verbose = true;
    const fs::path second = merge_mat_directory_to_mat(src, src, o, out);
    // Both runs must give the same path, so the second replaces the earlier result instead of
    // adding another file.
    EXPECT_EQ(second, first);
    // Two files to merge, although the folder now holds three: the earlier output is left out.
    EXPECT_EQ(out.str(), "Source MATLAB directory : " + src.string() +
                             "\nFiles to merge          : 2\n"
                             "  [1/2] a-b.mat (2 vars, format=classic)\n  [2/2] a_b.mat (1 vars, format=classic)\n"
                             "Saved combined MATLAB file: " +
                             first.string() + "\n");

    if (!external::python_available()) GTEST_SKIP() << "python3 with scipy/h5py not available";
    // The file's own source_name moves to source_name_2 and keeps the value 'mine', while the
    // plain name holds the added 'a-b.mat'. file_names lists the final names, so each entry can be
    // used to look up its struct.
    const auto py = external::python(R"(
import scipy.io, numpy as np
d = scipy.io.loadmat(')" + first.string() +
                                     R"(', uint16_codec='utf-16-le')
keys = [k for k in d if not k.startswith('__')]
assert keys == ['a_b','a_b_2','n_files','file_names','source_paths','source_directory'], keys
s = d['a_b'][0,0]
assert s.dtype.names == ('x','source_name_2','source_name','source_path','mat_format'), s.dtype.names
assert list(s['x'][:,0]) == [0,1,2] and s['source_name_2'][0] == 'mine' and s['source_name'][0] == 'a-b.mat'
assert s['mat_format'][0] == 'classic'
assert d['n_files'].dtype == np.int32 and d['n_files'][0,0] == 2
assert [c[0] for c in d['file_names'][0]] == ['a_b','a_b_2']
assert d['source_directory'][0] == ')" +
                                     src.string() + R"('
print('ok')
)");
    EXPECT_EQ(py.status, 0) << py.out;
    // Reached after the scipy checks, so a missing Octave skips just the second reader.
    if (!external::octave_available()) GTEST_SKIP() << "octave-cli not available";
    // Octave counts from 1, so file_names{2} is the second file. Its x must load as a column,
    // hence [0; 1].
    const auto oct = external::octave("d = load('" + first.string() + R"(');
assert(isequal(d.a_b_2.x, [0; 1])); assert(strcmp(d.a_b_2.source_name, 'a_b.mat'));
assert(isa(d.n_files, 'int32')); assert(strcmp(d.file_names{2}, 'a_b_2'));
disp('ok')
)");
    EXPECT_EQ(oct.status, 0) << oct.out;
    if (!HasFailure()) fs::remove_all(dir);
}

TEST(MatMerges, RefusalsLeaveNoOutput) {
    const fs::path dir = fresh_dir("errors");
    const fs::path src = dir / "src";
    write_mat(src / "a.mat", {{"x", ramp(4, 1.0)}});
    write_mat(src / "b.mat", {{"x", ramp(4, 1.0)}, {"y", ramp(3, 1.0)}});  // unequal lengths
    ReadMatOptions r;
    r.register_vectors = false;
    // Read up front so the writers can be called on records directly, without a directory scan.
    // The expected message for b.mat shows that a record still knows its source path.
    const std::vector<MatFile> records = {read_mat_file(src / "a.mat", r), read_mat_file(src / "b.mat", r)};

    // A call that must throw InvalidValue, paired with the complete message.
    struct Case {
        const char* name;
        std::function<void()> run;
        std::string message;
    };
    MatHdf5MergeOptions bad_layout;
    bad_layout.layout = "flat";
    // The lambdas capture by reference, so records, bad_layout and dir must outlive this vector.
    // In the unequal case a.mat is valid and comes first, so the refusal arises at the second
    // record.
    const std::vector<Case> cases = {
        {"empty combine", [&] { (void)write_combined_mat_file({}, dir / "o.mat"); },
         "No .mat files to combine (empty list)."},
        {"empty hdf5", [&] { (void)write_mat_files_to_hdf5({}, dir / "o.h5"); },
         "No .mat files to write (empty list)."},
        {"layout", [&] { (void)write_mat_files_to_hdf5(records, dir / "o.h5", bad_layout); },
         "layout must be 'table' or 'nested', got 'flat'"},
        {"unequal", [&] { (void)write_mat_files_to_hdf5(records, dir / "o.h5"); },
         "MATLAB arrays have unequal lengths in " + (src / "b.mat").string() +
             ": {'x': 4, 'y': 3}. Parquet requires equal-length columns."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.run();
            // Does not throw, so the remaining cases still run when one call unexpectedly
            // succeeds.
            ADD_FAILURE() << "expected a failure";
        } catch (const InvalidValue& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // Checked once after the loop, because the three HDF5 cases share o.h5 and any of them could
    // have created it.
    EXPECT_FALSE(fs::exists(dir / "o.h5"));
    EXPECT_FALSE(fs::exists(dir / "o.mat"));
    try {
        (void)merge_mat_directory_to_hdf5(src / "a.mat", dir);
        ADD_FAILURE() << "expected a failure";
    } catch (const PathNotFolder& e) {
        EXPECT_EQ(std::string(e.what()), "source_directory must be a directory: " + (src / "a.mat").string());
    }
    MatDirectoryToMatOptions none;
    // Matches neither a.mat nor b.mat; finding no source is expected to be an error that quotes
    // the pattern, not an empty merged file.
    none.pattern = "*.MAT5";
    try {
        (void)merge_mat_directory_to_mat(src, dir, none);
        ADD_FAILURE() << "expected a failure";
    } catch (const PathMissing& e) {
        EXPECT_EQ(std::string(e.what()), "No .mat files matching '*.MAT5' under " + src.string());
    }
    if (!HasFailure()) fs::remove_all(dir);
}
