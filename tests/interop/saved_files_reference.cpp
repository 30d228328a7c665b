// Writes every waveform twice for saved_files_compare.py: once through
// save_signal (the saving path as it is), once by a reference writer that
// builds the final layout of a saved signal file from its recipe with the
// plainest means at hand - the whole record narrowed in memory, the HDF5 C
// API with its own deflate filter, matio for the MAT-file and a fully
// materialised four-column table for Parquet.
//
// usage: saved_files_reference OUTDIR N SEED [KEY N2 ...]
//   every catalogue key with N samples, int and float, in HDF5, MAT and
//   Parquet; KEY N2 pairs add longer records of single keys (several chunks,
//   pages and row groups). Prints one line per pair: format TAB new TAB reference.
#include "quarnel/errors.h"
#include "quarnel/printing.h"
#include "quarnel/parquet/codec.h"
#include "quarnel/table.h"
#include "synthesis/catalogue.h"
#include "synthesis/generate_signal.h"
#include "synthesis/save_signal.h"

#include <hdf5.h>
#include <matio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace ondrel;

namespace {

// Ends the whole run with status 1 through std::exit, so no caller's stack is unwound and no catch
// block sees it. Because it never returns, code after a failed check can use the checked value
// without a further test.
[[noreturn]] void die(const std::string& what) {
    std::cerr << "saved_files_reference: " << what << std::endl;
    std::exit(1);
}

// HDF5 calls report failure with a negative number, both those that return a handle and those that
// return a status, so one check serves for H5Dcreate2 and H5Dwrite alike. Returning the id lets
// the call be wrapped where its handle is first stored.
hid_t ok(hid_t id, const char* what) {
    if (id < 0) die(std::string("HDF5 call failed: ") + what);
    return id;
}

// A record in the sample type it has on disk. Only the vector chosen by the flag is filled and the
// other stays empty, so size() and data() must both go by the flag. The pointer from data() is
// untyped: its readers pick the matching int16 or float type from the same flag.
struct Narrowed {
    bool integer = false;
    std::vector<std::int16_t> i16;
    std::vector<float> f32;
    [[nodiscard]] std::size_t size() const { return integer ? i16.size() : f32.size(); }
    [[nodiscard]] const void* data() const {
        return integer ? static_cast<const void*>(i16.data()) : static_cast<const void*>(f32.data());
    }
};

// Converts sample by sample in memory, with no blocks, so the result can't depend on where a block
// would end.
Narrowed narrow(const SampleArray& s, bool integer) {
    Narrowed out;
    out.integer = integer;
    for (std::size_t i = 0; i < s.size(); ++i) {
        double v = s.value(i);
        if (integer) {
            // NaN is caught first because it would pass through clamp, and casting it to an
            // integer is undefined. Rounding comes before clamping, and halves go to the even
            // neighbour in the default rounding mode: 2.5 gives 2, 3.5 gives 4, and 40000.7
            // becomes 40001 and then 32767. Infinities end at the limits.
            double r = std::isnan(v) ? 0.0 : std::clamp(std::nearbyint(v), -32768.0, 32767.0);
            out.i16.push_back(static_cast<std::int16_t>(r));
        } else {
            // Floating-point records are neither rounded to whole numbers nor clamped to the int16
            // range, and a NaN stays a NaN.
            out.f32.push_back(static_cast<float>(v));
        }
    }
    return out;
}

// Stores one variable-length UTF-8 string. The attribute's text type and space are made for this
// call and closed again here, so the caller keeps only its own loc.
void text_attr(hid_t loc, const char* name, const std::string& value) {
    hid_t type = ok(H5Tcopy(H5T_C_S1), "copy");
    H5Tset_size(type, H5T_VARIABLE);
    H5Tset_cset(type, H5T_CSET_UTF8);
    hid_t space = ok(H5Screate(H5S_SCALAR), "space");
    hid_t a = ok(H5Acreate2(loc, name, type, space, H5P_DEFAULT, H5P_DEFAULT), name);
    // For a variable-length string HDF5 expects the address of a char pointer, not the characters
    // themselves, hence &p in the write.
    const char* p = value.c_str();
    ok(H5Awrite(a, type, &p), name);
    H5Aclose(a);
    H5Sclose(space);
    H5Tclose(type);
}

// file_type fixes the bytes on disk, such as little-endian on any machine, while mem_type tells
// HDF5 how to read value. mem_type must therefore match T in size and kind; HDF5 converts between
// the two.
template <class T>
void number_attr(hid_t loc, const char* name, hid_t file_type, hid_t mem_type, T value) {
    hid_t space = ok(H5Screate(H5S_SCALAR), "space");
    hid_t a = ok(H5Acreate2(loc, name, file_type, space, H5P_DEFAULT, H5P_DEFAULT), name);
    ok(H5Awrite(a, mem_type, &value), name);
    H5Aclose(a);
    H5Sclose(space);
}

// Returns the dataset still open so that the caller can attach attributes to it. The caller must
// close it.
template <class T>
hid_t scalar_dataset(hid_t loc, const char* name, hid_t file_type, hid_t mem_type, T value) {
    hid_t space = ok(H5Screate(H5S_SCALAR), "space");
    hid_t d = ok(H5Dcreate2(loc, name, file_type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), name);
    ok(H5Dwrite(d, mem_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, &value), name);
    H5Sclose(space);
    return d;
}

// Writes either a one-dimensional list or, with scalar set, a single string without a dimension.
// In the scalar case the space holds one element, so values must have at least one entry and only
// the first is written.
void text_list(hid_t loc, const char* name, const std::vector<std::string>& values, bool scalar) {
    hid_t type = ok(H5Tcopy(H5T_C_S1), "copy");
    H5Tset_size(type, H5T_VARIABLE);
    H5Tset_cset(type, H5T_CSET_UTF8);
    hsize_t n = values.size();
    hid_t space = scalar ? H5Screate(H5S_SCALAR) : H5Screate_simple(1, &n, nullptr);
    hid_t d = ok(H5Dcreate2(loc, name, type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), name);
    // The pointers refer to the strings in values, which must stay unchanged until the write
    // returns.
    std::vector<const char*> ptrs;
    for (const auto& v : values) ptrs.push_back(v.c_str());
    ok(H5Dwrite(d, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, ptrs.data()), name);
    H5Dclose(d);
    H5Sclose(space);
    H5Tclose(type);
}

// The final content of a saved HDF5 signal file, item by item.
void reference_hdf5(const fs::path& path, const Narrowed& x, const std::string& name, double fs_hz) {
    const std::size_t n = x.size();
    // T is built from the already rounded dt, not as n / fs_hz, which may differ in the last bit.
    // With 2000 samples at 1000 Hz, dt is 0.001 and T is 2.
    const double dt = 1.0 / fs_hz, T = static_cast<double>(n) * dt;
    const std::string dtype = x.integer ? "int16" : "float32";
    hid_t f = ok(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), "create");
    text_attr(f, "description", "Raw binary signal converted to HDF5");
    text_attr(f, "source_format", "raw_signal");
    text_attr(f, "source_path", path.string());
    text_attr(f, "source_name", path.filename().string());
    number_attr(f, "fs", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, fs_hz);
    number_attr(f, "dt", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, dt);
    number_attr(f, "T", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, T);
    number_attr(f, "n_samples", H5T_STD_I32LE, H5T_NATIVE_INT32, static_cast<std::int32_t>(n));
    text_attr(f, "dtype", dtype);
    number_attr(f, "n_variables", H5T_STD_I32LE, H5T_NATIVE_INT32, std::int32_t{2});
    number_attr(f, "sampling_frequency", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, fs_hz);

    hid_t vars = ok(H5Gcreate2(f, "variables", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), "group");
    // A chunk may not be larger than a dataset of fixed size, so short records use their own
    // length: 1000 samples make one chunk of 1000. A record of 10000 takes three chunks of 4096,
    // the last holding 1808 samples.
    hsize_t dims = n, chunk = std::min<hsize_t>(n, 4096);
    hid_t space = ok(H5Screate_simple(1, &dims, nullptr), "space");
    hid_t dcpl = ok(H5Pcreate(H5P_DATASET_CREATE), "dcpl");
    H5Pset_chunk(dcpl, 1, &chunk);
    // HDF5 compresses chunk by chunk, so this filter depends on the chunked layout set just
    // before.
    H5Pset_deflate(dcpl, 4);
    hid_t ft = x.integer ? H5T_STD_I16LE : H5T_IEEE_F32LE;
    hid_t mt = x.integer ? H5T_NATIVE_INT16 : H5T_NATIVE_FLOAT;
    hid_t d = ok(H5Dcreate2(vars, name.c_str(), ft, space, H5P_DEFAULT, dcpl, H5P_DEFAULT), "member");
    ok(H5Dwrite(d, mt, H5S_ALL, H5S_ALL, H5P_DEFAULT, x.data()), "member");
    text_attr(d, "original_name", name);
    {
        // The shape is a list with one entry, not a scalar, so number_attr can't write it.
        hsize_t one = 1;
        hid_t s1 = H5Screate_simple(1, &one, nullptr);
        hid_t a = ok(H5Acreate2(d, "shape", H5T_STD_I32LE, s1, H5P_DEFAULT, H5P_DEFAULT), "shape");
        std::int32_t shape = static_cast<std::int32_t>(n);
        H5Awrite(a, H5T_NATIVE_INT32, &shape);
        H5Aclose(a);
        H5Sclose(s1);
    }
    text_attr(d, "dtype_original", dtype);
    H5Dclose(d);
    H5Pclose(dcpl);
    H5Sclose(space);
    hid_t member = scalar_dataset(vars, "fs", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, fs_hz);
    text_attr(member, "original_name", "fs");
    H5Dclose(member);
    H5Gclose(vars);

    text_list(f, "variable_names", {name, "fs"}, false);
    // Attributes and datasets have separate names in HDF5, so fs, dt, T, n_samples and dtype can
    // each exist at the root in both forms.
    H5Dclose(scalar_dataset(f, "fs", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, fs_hz));
    H5Dclose(scalar_dataset(f, "dt", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, dt));
    H5Dclose(scalar_dataset(f, "T", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, T));
    H5Dclose(scalar_dataset(f, "n_samples", H5T_STD_I32LE, H5T_NATIVE_INT32, static_cast<std::int32_t>(n)));
    text_list(f, "dtype", {dtype}, true);
    // Every other handle is closed by now; by default HDF5 keeps a file open while objects in it
    // are. Closing also flushes buffered data, so a failed write may only show here.
    if (H5Fclose(f) < 0) die("close " + path.string());
}

// Takes over the variable and frees it after writing, so callers pass the result of Mat_VarCreate
// straight in and the null check here covers them all.
void mat_write(mat_t* m, matvar_t* v) {
    if (v == nullptr) die("matio could not create a variable");
    if (Mat_VarWrite(m, v, MAT_COMPRESSION_ZLIB) != 0) die("matio could not write a variable");
    Mat_VarFree(v);
}

// Makes a row of 1 by the text's length in bytes, so a character that takes two bytes in UTF-8
// counts as two. The option 0 has matio copy the data, and the const_cast only satisfies its
// signature.
matvar_t* mat_text(const char* name, const std::string& text) {
    std::size_t dims[2] = {1, text.size()};
    return Mat_VarCreate(name, MAT_C_CHAR, MAT_T_UINT8, 2, dims, const_cast<char*>(text.data()), 0);
}

// The eight variables of a saved MAT-file, written by matio.
void reference_mat(const fs::path& path, const Narrowed& x, const std::string& name, double fs_hz) {
    const std::size_t n = x.size();
    double dt = 1.0 / fs_hz, T = static_cast<double>(n) * dt;
    std::int32_t count = static_cast<std::int32_t>(n);
    mat_t* m = Mat_CreateVer(path.c_str(), nullptr, MAT_FT_MAT5);
    if (m == nullptr) die("matio could not create " + path.string());
    // Dimensions are rows, then columns: the samples form one column of n rows, and the numbers
    // are 1 by 1 matrices.
    std::size_t column[2] = {n, 1}, one[2] = {1, 1};
    mat_write(m, Mat_VarCreate(name.c_str(), x.integer ? MAT_C_INT16 : MAT_C_SINGLE,
                               x.integer ? MAT_T_INT16 : MAT_T_SINGLE, 2, column, const_cast<void*>(x.data()), 0));
    mat_write(m, Mat_VarCreate("fs", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &fs_hz, 0));
    mat_write(m, Mat_VarCreate("dt", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &dt, 0));
    mat_write(m, Mat_VarCreate("T", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &T, 0));
    mat_write(m, Mat_VarCreate("n_samples", MAT_C_INT32, MAT_T_INT32, 2, one, &count, 0));
    mat_write(m, mat_text("dtype", x.integer ? "int16" : "float32"));
    mat_write(m, mat_text("source_name", path.filename().string()));
    mat_write(m, mat_text("source_path", path.string()));
    if (Mat_Close(m) != 0) die("matio could not close " + path.string());
}

// The four columns of a saved Parquet file, every row materialised.
void reference_parquet(const fs::path& path, const Narrowed& x, const std::string& name, double fs_hz) {
    namespace pq = Quarnel::parquet;
    using Quarnel::Column;
    using Quarnel::ColumnType;
    const std::size_t n = x.size();
    const double dt = 1.0 / fs_hz, T = static_cast<double>(n) * dt;
    Quarnel::Table t;
    if (x.integer) {
        t.columns.push_back(Column::of(name, ColumnType::Int16, x.i16));
    } else {
        t.columns.push_back(Column::of(name, ColumnType::Float32, x.f32));
    }
    // A table needs columns of equal length, so each of these three values is repeated in all n
    // rows beside the samples.
    t.columns.push_back(Column::of("fs", ColumnType::Float64, std::vector<double>(n, fs_hz)));
    t.columns.push_back(Column::of("dt", ColumnType::Float64, std::vector<double>(n, dt)));
    t.columns.push_back(Column::of("T", ColumnType::Float64, std::vector<double>(n, T)));
    t.key_value_metadata = {
        {"source_path", Quarnel::format_path(path)},
        {"source_name", Quarnel::path_utf8(path.filename())},
        {"source_format", "raw_signal"},
        {"dtype", x.integer ? "int16" : "float32"},
        {"fs", Quarnel::format_real(fs_hz)},
        {"dt", Quarnel::format_real(dt)},
        {"T", Quarnel::format_real(T)},
    };
    pq::WriteOptions o;
    o.compression = "snappy";
    pq::write_parquet_table(path, t, o);
}

SampleArray synthesize(const Waveform& e, std::size_t n, bool integer, std::uint64_t seed) {
    StartContext ctx;
    ctx.n_samples = static_cast<double>(n);
    // The start frequency goes into the context before start_arguments reads it. A waveform that
    // names a frequency argument must have a start value for it, as the result is dereferenced
    // unchecked.
    if (!e.frequency_argument().empty()) ctx.frequency = *start_value(e, e.frequency_argument());
    std::vector<GeneratorArg> call = start_arguments(e, integer ? "fixed_point" : "floating_point", ctx);
    // The argument's position in the catalogue entry is also its index in the call, so the two
    // lists must run in the same order. Whatever start value stood there is replaced by the exact
    // n.
    call[static_cast<std::size_t>(e.argument("n_samples") - e.arguments.data())] = static_cast<double>(n);
    // A new generator is seeded for each record, so the catalogue's order doesn't carry random
    // state from one record to the next.
    generate_signal g(seed);
    return g.call_generator(e.generator, call);
}

// Synthesizes once and gives both writers the same samples: save_signal gets them as generated,
// the reference gets the narrowed copy. A difference between the files then comes from the saving,
// not from the synthesis.
void write_pair(const fs::path& out, const Waveform& e, std::size_t n, bool integer, std::uint64_t seed) {
    SampleArray s = synthesize(e, n, integer, seed);
    Narrowed x = narrow(s, integer);
    const std::string name(e.waveform_name);
    // The key, length and number type keep the records apart on disk: 5000 samples as integers
    // give a folder ending in _5000_int.
    const std::string tag = std::string(e.key) + "_" + std::to_string(n) + (integer ? "_int" : "_float");
    for (const char* format : {"HDF5", "Matlab", "Parquet"}) {
        fs::path dir_new = out / "new" / tag / format;
        fs::path dir_ref = out / "ref" / tag / format;
        fs::create_directories(dir_new);
        fs::create_directories(dir_ref);
        fs::path saved =
            save_signal(s, name, dir_new.string() + "/", format, START_FS, integer ? "fixed_point" : "floating_point");
        // The reference takes over the file name that save_signal chose, so the stored source_name
        // can agree. Its folder differs, and so does the path it records as source_path.
        fs::path ref = fs::absolute(dir_ref / saved.filename()).lexically_normal();
        std::string f = format;
        if (f == "HDF5") {
            reference_hdf5(ref, x, name, START_FS);
        } else if (f == "Matlab") {
            reference_mat(ref, x, name, START_FS);
        } else {
            reference_parquet(ref, x, name, START_FS);
        }
        std::cout << f << '\t' << saved.string() << '\t' << ref.string() << '\n';
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The program name and three required arguments make 4, and what follows must come in pairs:
    // argc 6 is one extra record, argc 5 is refused.
    if (argc < 4 || (argc - 4) % 2 != 0) die("usage: saved_files_reference OUTDIR N SEED [KEY N2 ...]");
    // Turns off HDF5's own printing of its error stack, leaving failures to be reported by ok and
    // die.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    fs::path out = fs::absolute(argv[1]);
    std::size_t n = std::strtoull(argv[2], nullptr, 10);
    std::uint64_t seed = std::strtoull(argv[3], nullptr, 10);
    try {
        for (const auto& e : waveform_catalogue()) {
            for (bool integer : {false, true}) write_pair(out, e, n, integer, seed);
        }
        // Each pair is written as float and as int, like the catalogue above, but with its own
        // length in place of N.
        for (int i = 4; i + 1 < argc; i += 2) {
            const Waveform* e = find_waveform(argv[i]);
            if (e == nullptr) die(std::string("unknown key ") + argv[i]);
            for (bool integer : {false, true})
                write_pair(out, *e, std::strtoull(argv[i + 1], nullptr, 10), integer, seed);
        }
    } catch (const std::exception& ex) {
        die(ex.what());
    }
    return 0;
}
