// MAT writing of every value kind, read back by scipy.io and Octave.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "quarnel/external_readers.h"
#include "quarnel/mat/mat_writer.h"
#include "quarnel/mat/names.h"

namespace fs = std::filesystem;
using namespace Quarnel;

namespace {

// The process id keeps parallel runs apart. Removing the directory first clears what an earlier
// run with the same id may have left, which the count of files in the test relies on.
fs::path fresh_dir(const std::string& name) {
    fs::path d = fs::temp_directory_path() / ("quarnel_matw_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

// Builds one value of each kind the read-back scripts check. The insertion order matters, because
// the Python script compares the list of keys with it. Arrays go in directly, while texts, single
// numbers, lists, structures and the empty value pass through _to_mat_compatible first.
ValueMap sample_payload() {
    DataValue::Struct inner;
    inner.set("gain", DataValue(2.5));
    inner.set("unit", DataValue("V"));
    DataValue::Struct outer;
    outer.set("inner", DataValue(inner));
    // Blank and hyphen are not allowed in a MATLAB field name, so this key is read back as
    // bad_key_1.
    outer.set("bad key-1", DataValue(true));
    outer.set("nothing", DataValue());

    DataValue::List names{DataValue("a"), DataValue("b c"), DataValue("")};
    // 2 x 3 matrix in row order: [[1, 2, 3], [4, 5, 6]]
    DataArray m = DataArray::copy_of<double>({1, 2, 3, 4, 5, 6}, {2, 3});
    // A one-dimensional array is written as a column, so the scripts expect the size 3x1.
    DataArray v = DataArray::copy_of<std::int16_t>({-1, 0, 7});
    DataArray flags(DType(ElementType::Bool), Shape{3});
    // Just the middle flag is set; the scripts expect false for the other two.
    flags.data<bool>()[1] = true;
    DataArray cells =
        DataArray::from_values({DataValue(1.5), DataValue("x"), DataValue(), DataValue(std::int64_t{4})}, {2, 2});
    // Filled in row order, so the empty value lands in row 2, column 1, and the integer 4 in row
    // 2, column 2.
    DataArray z = DataArray::copy_of<std::complex<double>>({{1.0, 2.0}, {-3.0, 0.5}});

    ValueMap p;
    p.set("s", _to_mat_compatible(outer));
    p.set("names", _to_mat_compatible(names));
    p.set("title", _to_mat_compatible(DataValue("größe µV")));
    p.set("ok", _to_mat_compatible(DataValue(true)));
    p.set("n", _to_mat_compatible(DataValue(std::int32_t{42})));
    p.set("m", m);
    p.set("v", v);
    p.set("flags", flags);
    p.set("cells", cells);
    p.set("z", z);
    p.set("empty", _to_mat_compatible(DataValue()));
    return p;
}

}  // namespace

TEST(MatWriter, ValueMappingOfNonMatValues) {
    DataValue::Struct st;
    st.set("a-b", DataValue(1.0));
    st.set("a_b", DataValue(2.0));  // same safe name: the later value replaces the earlier
    const DataValue mapped = _to_mat_compatible(DataValue(st));
    ASSERT_TRUE(mapped.is_struct());
    // Both keys map to a_b, so one field remains and holds 2.0, the value set last.
    ASSERT_EQ(mapped.as_struct().size(), 1u);
    EXPECT_EQ(mapped.as_struct().at("a_b").array().as_double(0), 2.0);
    // A single number becomes a 1x1 matrix, since MATLAB has no values of fewer than two
    // dimensions.
    EXPECT_EQ(mapped.as_struct().at("a_b").array().shape(), (Shape{1, 1}));
    EXPECT_EQ(_to_mat_compatible(DataValue()), DataValue(std::string()));
    EXPECT_EQ(_to_mat_compatible(DataValue(true)).array().element_type(), ElementType::Bool);
}

TEST(MatWriter, EveryKindReadsBackInScipyAndOctave) {
    const fs::path dir = fresh_dir("kinds");
    const fs::path file = dir / "kinds.mat";
    write_mat_payload(file, sample_payload(), true);
    ASSERT_TRUE(fs::exists(file));
    // No temporary file is left beside the output.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);

    // GTEST_SKIP returns from the test, so neither the Octave part nor the removal of the
    // directory runs after it.
    if (!external::python_available()) GTEST_SKIP() << "python3 with scipy/h5py not available";
    const auto py = external::python(R"(
import scipy.io, numpy as np, sys
# Characters are stored as UTF-16 code units, as MATLAB stores them; scipy
# decodes them with the codec it is given.
d = scipy.io.loadmat(")" + file.string() +
                                     R"(", uint16_codec='utf-16-le')
keys = [k for k in d if not k.startswith('__')]
assert keys == ['s','names','title','ok','n','m','v','flags','cells','z','empty'], keys
s = d['s'][0,0]
assert s['inner'][0,0]['gain'][0,0] == 2.5
assert s['inner'][0,0]['unit'][0] == 'V'
assert s['bad_key_1'][0,0] == 1  # scipy reads logical as uint8; Octave checks the class
assert s['nothing'].size == 0
assert d['names'].shape == (1,3) and [c[0] if c.size else '' for c in d['names'][0]] == ['a','b c','']
assert d['title'][0] == 'größe µV'
assert d['ok'].shape == (1,1) and d['ok'][0,0] == 1
assert d['n'].dtype == np.int32 and d['n'][0,0] == 42
assert (d['m'] == np.array([[1,2,3],[4,5,6]])).all()
assert d['v'].shape == (3,1) and d['v'].dtype == np.int16 and list(d['v'][:,0]) == [-1,0,7]
assert list(d['flags'][:,0]) == [0,1,0]
c = d['cells']
assert c.shape == (2,2) and c[0,0][0,0] == 1.5 and c[0,1][0] == 'x' and c[1,0].size == 0 and c[1,1][0,0] == 4
assert d['z'][0,0] == 1+2j and d['z'][1,0] == -3+0.5j
assert d['empty'].size == 0
print('ok')
)");
    // A failed assert ends the script with a nonzero status, and the captured output then shows
    // which one it was.
    EXPECT_EQ(py.status, 0) << py.out;

    if (!external::octave_available()) GTEST_SKIP() << "octave-cli not available";
    // Octave checks what scipy does not preserve, above all that logical values keep their class.
    // It indexes from 1, so d.z(2) is the second element, -3+0.5i.
    const auto oct = external::octave("d = load('" + file.string() + R"(');
assert(d.s.inner.gain == 2.5); assert(strcmp(d.s.inner.unit, 'V'));
assert(islogical(d.s.bad_key_1) && d.s.bad_key_1);
assert(iscell(d.names) && isequal(size(d.names), [1 3]) && strcmp(d.names{2}, 'b c'));
assert(islogical(d.ok)); assert(islogical(d.flags) && isequal(d.flags, [false; true; false])); assert(isa(d.n, 'int32') && d.n == 42);
assert(isequal(d.m, [1 2 3; 4 5 6])); assert(isa(d.v, 'int16') && isequal(size(d.v), [3 1]));
assert(iscell(d.cells) && d.cells{1,1} == 1.5 && strcmp(d.cells{1,2}, 'x') && isempty(d.cells{2,1}));
assert(d.z(2) == -3+0.5i); assert(strcmp(d.title, 'größe µV')); assert(isempty(d.empty));
disp('ok')
)");
    EXPECT_EQ(oct.status, 0) << oct.out;
    // After a failure the directory stays in place, so the written file can be examined.
    if (!HasFailure()) fs::remove_all(dir);
}
