// libFuzzer target: version 7.3 decoding and HDF5 value and attribute decoding
// on HDF5 files described by the input. The input is read as a little program
// that builds a well-formed HDF5 file in memory (groups, datasets of many
// element types and shapes, object references including cycles and null
// references, hard links, attributes such as MATLAB_class, MATLAB_empty and
// MATLAB_sparse with arbitrary values); the decoders must turn it into values
// or a Quarnel error, never a crash, a hang or an unbounded allocation. The
// HDF5 library's own parsing of damaged files is not the subject here.
#include <hdf5.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "quarnel/errors.h"
#include "quarnel/hdf5/h5_values.h"
#include "quarnel/hdf5/hdf5.h"
#include "quarnel/hdf5/hdf5_reader.h"
#include "quarnel/mat/v73.h"
#include "quarnel/printing.h"

namespace {

// Cursor over the input bytes. Past the end, byte() returns 0 instead of failing, so a step that
// runs out of input still finishes, and the same input builds the same file each time. The bytes
// are borrowed and must outlive the cursor.
struct Input {
    const uint8_t* p;
    size_t n;
    size_t i = 0;
    [[nodiscard]] bool more() const { return i < n; }
    uint8_t byte() { return i < n ? p[i++] : 0; }
    // Returns exactly k bytes, padded with zeros once the input is used up, so callers can rely on
    // the length. k is not checked against the remaining input; callers keep it small.
    std::vector<uint8_t> take(size_t k) {
        std::vector<uint8_t> out;
        for (size_t j = 0; j < k; ++j) out.push_back(byte());
        return out;
    }
};

// attribute() picks from this list with modulo 14 and from kAttrNames with modulo 8. These numbers
// are written out there, so a change in either list's length needs the matching change.
const char* const kClasses[] = {"double", "char",   "logical", "cell",   "struct", "function_handle", "int8",
                                "uint64", "single", "string",  "sparse", "",       "datetime64[ns]",  "string "};
const char* const kAttrNames[] = {"MATLAB_class", "MATLAB_empty", "MATLAB_sparse", "MATLAB_object_decode",
                                  "kind",         "units",        "original_name", "MATLAB_int_decode"};

// Turns input bytes into HDF5 objects, one operation per step(). The file handle and the Input are
// borrowed from the caller, and LLVMFuzzerTestOneInput initialises them by position, so these two
// members must stay first.
struct Builder {
    hid_t file;
    Input& in;
    // Paths that references, links and extra attributes may target, and that the fuzz target
    // decodes one by one at the end. A path is added only after its object was created.
    std::vector<std::string> objects{"/"};
    // Possible parents for new objects. Starting with the root keeps pick() from taking a
    // remainder by zero.
    std::vector<std::string> groups{"/"};
    std::vector<std::string> datasets;
    int serial = 0;

    std::string pick(const std::vector<std::string>& v) { return v[in.byte() % v.size()]; }

    // Returns a new type that the caller must close with H5Tclose. vlen tells fill() and the write
    // calls that the data is an array of char pointers instead of raw bytes.
    hid_t make_type(uint8_t code, bool& vlen) {
        vlen = false;
        switch (code % 14) {
            case 0:
                return H5Tcopy(H5T_NATIVE_INT8);
            case 1:
                return H5Tcopy(H5T_NATIVE_UINT16);
            case 2:
                return H5Tcopy(H5T_STD_I32BE);
            case 3:
                return H5Tcopy(H5T_NATIVE_INT64);
            case 4:
                return H5Tcopy(H5T_NATIVE_UINT64);
            case 5:
                return H5Tcopy(H5T_NATIVE_FLOAT);
            case 6:
                return H5Tcopy(H5T_IEEE_F64BE);
            case 7: {
                hid_t t = H5Tcopy(H5T_C_S1);
                // Sizes run from 1 to 6 bytes, so a byte of 11 gives 1 + 5 = 6. The next byte
                // picks one of HDF5's three paddings: null-terminated, null-padded or
                // space-padded.
                H5Tset_size(t, 1 + in.byte() % 6);
                H5Tset_strpad(t, static_cast<H5T_str_t>(in.byte() % 3));
                return t;
            }
            case 8: {
                hid_t t = H5Tcopy(H5T_C_S1);
                H5Tset_size(t, H5T_VARIABLE);
                H5Tset_cset(t, H5T_CSET_UTF8);
                vlen = true;
                return t;
            }
            case 9: {
                hid_t t = H5Tcreate(H5T_COMPOUND, 16);
                // Each member name is chosen on its own, so matching pairs such as real/imag occur
                // as well as mixed ones such as real/i.
                H5Tinsert(t, in.byte() % 2 ? "real" : "r", 0, H5T_NATIVE_DOUBLE);
                H5Tinsert(t, in.byte() % 2 ? "imag" : "i", 8, H5T_NATIVE_DOUBLE);
                return t;
            }
            case 10: {
                // A boolean-like enum over int8. Its data comes from raw input bytes, so stored
                // values other than 0 and 1 occur too.
                hid_t t = H5Tenum_create(H5T_NATIVE_INT8);
                int8_t f = 0, tr = 1;
                H5Tenum_insert(t, "FALSE", &f);
                H5Tenum_insert(t, "TRUE", &tr);
                return t;
            }
            case 11: {
                // A compound with three integer members, which cannot be taken for a complex
                // number.
                hid_t t = H5Tcreate(H5T_COMPOUND, 12);
                H5Tinsert(t, "a", 0, H5T_NATIVE_INT32);
                H5Tinsert(t, "b", 4, H5T_NATIVE_INT32);
                H5Tinsert(t, "c", 8, H5T_NATIVE_INT32);
                return t;
            }
            case 12:
                return H5Tcopy(H5T_NATIVE_B16);
            default:
                return H5Tcopy(H5T_NATIVE_UINT8);
        }
    }

    hid_t make_space(hsize_t& count) {
        // Rank 0 to 3 with extents 0 to 4, so at most 4 * 4 * 4 = 64 elements. One zero extent
        // makes count 0, giving an object with a shape but no data.
        const int rank = in.byte() % 4;
        count = 1;
        if (rank == 0) return H5Screate(H5S_SCALAR);
        hsize_t dims[3];
        for (int k = 0; k < rank; ++k) {
            dims[k] = in.byte() % 5;
            count *= dims[k];
        }
        return H5Screate_simple(rank, dims, nullptr);
    }

    // Writes input bytes (or short texts) as the object's data.
    void fill(hid_t type, bool vlen, hsize_t count, std::vector<uint8_t>& raw, std::vector<std::string>& texts,
              std::vector<const char*>& ptrs) {
        if (vlen) {
            for (hsize_t k = 0; k < count; ++k) {
                const auto bytes = in.take(in.byte() % 4);
                texts.emplace_back(bytes.begin(), bytes.end());
            }
            // The pointers are taken only after the last text is added, because growth of the
            // vector would move the strings and leave earlier pointers dangling. The caller owns
            // both vectors and must keep them until the write is done. A zero byte inside a text
            // ends it early for HDF5.
            for (auto& t : texts) ptrs.push_back(t.c_str());
            return;
        }
        // At most 64 elements of 16 bytes, so no more than 1024 bytes are taken.
        raw = in.take(static_cast<size_t>(count * H5Tget_size(type)));
    }

    void attribute(hid_t obj) {
        const char* name = kAttrNames[in.byte() % 8];
        // HDF5 refuses a second attribute of the same name on an object, so a repeated name is
        // skipped before more input is used.
        if (H5Aexists(obj, name) > 0) return;
        // An odd byte stores a fixed-length text from kClasses, which gets past the decoders'
        // first look at the class; an even byte stores any type and shape under the same name,
        // such as an array or compound where a text or flag is expected.
        if (in.byte() % 2) {
            hid_t t = H5Tcopy(H5T_C_S1);
            const char* text = kClasses[in.byte() % 14];
            // The extra byte holds the terminating null and keeps the size at 1 for the empty
            // text, as HDF5 does not accept a string size of 0.
            H5Tset_size(t, std::string(text).size() + 1);
            hid_t s = H5Screate(H5S_SCALAR);
            hid_t a = H5Acreate2(obj, name, t, s, H5P_DEFAULT, H5P_DEFAULT);
            if (a >= 0) {
                H5Awrite(a, t, text);
                H5Aclose(a);
            }
            H5Sclose(s);
            H5Tclose(t);
            return;
        }
        bool vlen = false;
        hid_t t = make_type(in.byte(), vlen);
        hsize_t count = 0;
        hid_t s = make_space(count);
        std::vector<uint8_t> raw;
        std::vector<std::string> texts;
        std::vector<const char*> ptrs;
        fill(t, vlen, count, raw, texts, ptrs);
        hid_t a = H5Acreate2(obj, name, t, s, H5P_DEFAULT, H5P_DEFAULT);
        if (a >= 0) {
            // With count 0 there is nothing to write and the buffers are empty. The cast gives
            // both branches of the conditional a common pointer type.
            if (count) H5Awrite(a, t, vlen ? static_cast<const void*>(ptrs.data()) : raw.data());
            H5Aclose(a);
        }
        H5Sclose(s);
        H5Tclose(t);
    }

    std::string child(const std::string& parent) {
        // The serial number runs across the whole file, so names never collide, whatever the
        // parent. The root is special-cased to get "/o0" instead of "//o0"; under "/o1" the next
        // child is "/o1/o2".
        return (parent == "/" ? "/" : parent + "/") + "o" + std::to_string(serial++);
    }

    void step() {
        // The parent is drawn before the operation is chosen, so this byte is consumed even when
        // the operation has no use for it. Changing the order of the draws changes what an
        // existing input builds.
        const std::string parent = pick(groups);
        switch (in.byte() % 6) {
            case 0: {  // dataset of values
                bool vlen = false;
                hid_t t = make_type(in.byte(), vlen);
                hsize_t count = 0;
                hid_t s = make_space(count);
                std::vector<uint8_t> raw;
                std::vector<std::string> texts;
                std::vector<const char*> ptrs;
                fill(t, vlen, count, raw, texts, ptrs);
                const std::string path = child(parent);
                hid_t d = H5Dcreate2(file, path.c_str(), t, s, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
                if (d >= 0) {
                    if (count)
                        H5Dwrite(d, t, H5S_ALL, H5S_ALL, H5P_DEFAULT,
                                 vlen ? static_cast<const void*>(ptrs.data()) : raw.data());
                    attribute(d);
                    H5Dclose(d);
                    objects.push_back(path);
                    datasets.push_back(path);
                }
                H5Sclose(s);
                H5Tclose(t);
                break;
            }
            case 1: {  // group
                const std::string path = child(parent);
                hid_t g = H5Gcreate2(file, path.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
                if (g >= 0) {
                    attribute(g);
                    H5Gclose(g);
                    objects.push_back(path);
                    groups.push_back(path);
                }
                break;
            }
            case 2: {  // object references, possibly null, possibly to ancestors
                const hsize_t n = 1 + in.byte() % 4;
                // References start as zero, the null reference, and a byte divisible by 5 leaves
                // them so. The targets come from objects, which includes the root and the groups
                // above the new dataset, so following references can lead back to where it began.
                std::vector<hobj_ref_t> refs(n, 0);
                for (auto& r : refs)
                    if (in.byte() % 5) H5Rcreate(&r, file, pick(objects).c_str(), H5R_OBJECT, -1);
                hid_t s = H5Screate_simple(1, &n, nullptr);
                const std::string path = child(parent);
                hid_t d = H5Dcreate2(file, path.c_str(), H5T_STD_REF_OBJ, s, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
                if (d >= 0) {
                    H5Dwrite(d, H5T_STD_REF_OBJ, H5S_ALL, H5S_ALL, H5P_DEFAULT, refs.data());
                    attribute(d);
                    H5Dclose(d);
                    objects.push_back(path);
                    datasets.push_back(path);
                }
                H5Sclose(s);
                break;
            }
            case 3: {  // another attribute on some object
                hid_t o = H5Oopen(file, pick(objects).c_str(), H5P_DEFAULT);
                if (o >= 0) {
                    attribute(o);
                    H5Oclose(o);
                }
                break;
            }
            case 4: {  // a second hard link (cycles when it names an ancestor group)
                // The root is left out as a target, but another ancestor is allowed: linking "/o1"
                // as "/o1/o2" makes a group that contains itself. The new path is not recorded, so
                // the object is reached through it only when a reader walks the groups.
                const std::string target = pick(objects);
                if (target != "/")
                    H5Lcreate_hard(file, target.c_str(), file, child(parent).c_str(), H5P_DEFAULT, H5P_DEFAULT);
                break;
            }
            default: {  // dangling soft link
                // Steps name their objects "o" plus a number, so "/nowhere" never comes to exist
                // and the link stays unresolved.
                H5Lcreate_soft("/nowhere", file, child(parent).c_str(), H5P_DEFAULT, H5P_DEFAULT);
                break;
            }
        }
        // Failed calls are expected here, and clearing the error stack keeps their records from
        // reaching the next step.
        H5Eclear2(H5E_DEFAULT);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Quarnel::h5::silence_library();
    // The limit is 64 * 2^20 = 67108864, set before any decoding so that a declared size cannot
    // lead to a huge allocation.
    Quarnel::h5::set_size_limit(std::uint64_t{64} << 20);
    hid_t fapl = H5Pcreate(H5P_FILE_ACCESS);
    // The core driver keeps the file in memory and grows it in steps of 65536 bytes. The final 0
    // turns off the backing store, so nothing is written to disk and the file name is only a
    // label.
    H5Pset_fapl_core(fapl, 1 << 16, 0);
    hid_t file = H5Fcreate("fuzz-in-memory.h5", H5F_ACC_TRUNC, H5P_DEFAULT, fapl);
    H5Pclose(fapl);
    if (file < 0) return 0;
    Input in{data, size};
    Builder b{file, in};
    // Ends when the input is used up or after 48 steps, which bounds the size of the file and the
    // time spent on one input.
    for (int k = 0; k < 48 && in.more(); ++k) b.step();
    H5Fflush(file, H5F_SCOPE_GLOBAL);
    // Only Quarnel::Error counts as an acceptable refusal. Another exception type would leave this
    // function, and libFuzzer would report it as a crash.
    try {
        Quarnel::mat::V73Contents c = Quarnel::mat::read_v73_file(file);
        for (const auto& [name, value] : c.variables) (void)Quarnel::format_value(value);
    } catch (const Quarnel::Error&) {}
    // Second pass: each recorded object is decoded directly, so the value and attribute code also
    // runs on objects that read_v73_file skipped or never reached because it threw. The try block
    // sits inside the loop so that an error on one object does not end the pass.
    for (const auto& path : b.objects) {
        hid_t o = H5Oopen(file, path.c_str(), H5P_DEFAULT);
        if (o < 0) continue;
        try {
            (void)Quarnel::format_map(Quarnel::_read_h5_attrs(o));
            if (H5Iget_type(o) == H5I_DATASET) (void)Quarnel::format_value(Quarnel::_load_hdf5_dataset_value(o));
        } catch (const Quarnel::Error&) {}
        // Placed after the catch so that the object is closed on both paths; one left open could
        // keep the in-memory file alive beyond H5Fclose.
        H5Oclose(o);
    }
    H5Eclear2(H5E_DEFAULT);
    H5Fclose(file);
    return 0;
}
