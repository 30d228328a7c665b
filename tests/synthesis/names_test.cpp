// Name sanitisers, sample-type words, the raw-signal record's fields and the
// output-path rules.
#include "quarnel/hdf5/variables.h"
#include "quarnel/mat/names.h"
#include "quarnel/signal/signal_file.h"
#include "synthesis/save_signal.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <random>

namespace fs = std::filesystem;
using namespace Quarnel;

namespace {

// Turns the outcome of f into text, so that one EXPECT_EQ checks both the kind of exception and
// its wording. An exception of type E gives its bare message, another standard exception gets the
// prefix "wrong kind: ", and a normal return gives "no error". The handler for E has to come
// first, or std::exception could catch it too.
template <class E, class F>
std::string message_of(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("wrong kind: ") + e.what();
    }
    return "no error";
}

// Owns a fresh directory for one test and removes the whole tree at the end of the scope, also
// when an ASSERT returns early. The random number and process id in the name keep test processes
// running side by side apart.
struct Scratch {
    fs::path root;
    Scratch() {
        root = fs::temp_directory_path() /
               ("ondrel-names-" + std::to_string(std::random_device{}()) + "-" + std::to_string(::getpid()));
        fs::create_directories(root);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

}  // namespace

TEST(SafeNames, Hdf5LinkNames) {
    // Separators and control characters turn into underscores, while spaces and dots are stripped
    // from the ends. So " . .. " is left with nothing and becomes "unnamed", but a newline at the
    // end is replaced, not trimmed, and leaves a final underscore. Inner dots and UTF-8 letters
    // stay.
    const std::pair<const char*, const char*> cases[] = {
        {"a/b:c", "a_b_c"},      {" . .. ", "unnamed"},        {" .sig. ", "sig"}, {"", "unnamed"},
        {"x\\y\tz\n", "x_y_z_"}, {"left/right", "left_right"}, {"a.b", "a.b"},     {"..hidden", "hidden"},
        {"Grüße", "Grüße"},      {"cr\rlf", "cr_lf"},
    };
    for (auto [in, want] : cases) EXPECT_EQ(_safe_h5_name(in), want) << in;
}

TEST(SafeNames, MatVariableNames) {
    // Unlike a link name, a MAT name loses its inner dots and spaces: "a.b c" gives "a_b_c". A
    // leading digit gets the prefix "v_". A leading underscore passes through _safe_mat_name, and
    // mat_variable_name is what puts a "v" before it.
    const std::pair<const char*, const char*> cases[] = {
        {"my signal-1", "my_signal_1"}, {"1st", "v_1st"}, {"", "unnamed"},    {"_x", "_x"},
        {"left/right", "left_right"},   {"café", "café"}, {"a.b c", "a_b_c"}, {"9", "v_9"},
    };
    for (auto [in, want] : cases) EXPECT_EQ(_safe_mat_name(in), want) << in;
    // What the MAT writers store: MATLAB refuses a leading underscore.
    EXPECT_EQ(mat_variable_name("_x"), "v_x");
    EXPECT_EQ(mat_variable_name("x"), "x");
}

TEST(SafeNames, UniqueLinkNamesKeepTheFirst) {
    // Uniqueness is judged after sanitising: "a/b" takes "a_b", "a:b" comes out the same and gets
    // the suffix 2, and the last entry gets 3 although it was spelt "a_b" from the start.
    EXPECT_EQ(unique_h5_names({"a/b", "a:b", "c", "a_b"}), (std::vector<std::string>{"a_b", "a_b_2", "c", "a_b_3"}));
}

TEST(RawSignalDtype, WordsAndElementTypes) {
    for (const char* w : {"int", "integer", "fixed", "fixed-point", "fixed_point", "i16", "int16", "  Fixed-Point "}) {
        auto [dt, name] = _normalize_raw_signal_dtype(std::string_view(w));
        EXPECT_EQ(dt, DType(ElementType::Int16)) << w;
        EXPECT_EQ(name, "int16");
    }
    for (const char* w : {"float", "floating", "float-point", "floating-point", "floating_point", "f32", "FLOAT32"}) {
        EXPECT_EQ(_normalize_raw_signal_dtype(std::string_view(w)).second, "float32") << w;
    }
    EXPECT_EQ(_normalize_raw_signal_dtype(DType(ElementType::Float32)).second, "float32");
    EXPECT_EQ(message_of<InvalidValue>([] { _normalize_raw_signal_dtype(std::string_view("fixed point")); }),
              "Unsupported raw-signal dtype 'fixed point'. Use int/int16 (fixed-point) or float/float32 "
              "(floating-point).");
    EXPECT_EQ(message_of<InvalidValue>([] { _normalize_raw_signal_dtype(std::string_view("float64")); }),
              "Unsupported raw-signal dtype 'float64'. Use int/int16 (fixed-point) or float/float32 (floating-point).");
    EXPECT_EQ(message_of<InvalidValue>([] { _normalize_raw_signal_dtype(DType(ElementType::Float64)); }),
              "Unsupported canonical dtype name: float64");
}

TEST(RawSignalRecord, DerivedValuesAndLookup) {
    RawSignalFile r;
    r.path = "/data/x.raw";
    r.signal = DataArray(DType(ElementType::Int16), Shape{500});
    // 500 samples at 1000 Hz give dt = 0.001 s and T = 500 * 0.001 = 0.5 s. The last time value is
    // 0.499, one step short of T, because time starts at 0.
    r.fs = 1000.0;
    r.dtype_name = "int16";
    EXPECT_EQ(r.n_samples(), 500u);
    EXPECT_DOUBLE_EQ(r.dt(), 0.001);
    EXPECT_DOUBLE_EQ(r.T(), 0.5);
    EXPECT_DOUBLE_EQ(r.time().data<double>()[499], 499 * 0.001);
    EXPECT_TRUE(r.get("DATA").is_array());
    EXPECT_EQ(r.get("Time").array().size(), 500u);
    EXPECT_EQ(r.get("FS").scalar().to_double(), 1000.0);
    EXPECT_EQ(r.get("T").scalar().to_double(), 0.5);
    EXPECT_EQ(r.get("Type").text(), "int16");
    // Other lookups above ignore case, but "t" is refused and not folded onto "T", which is the
    // duration.
    EXPECT_EQ(message_of<NameMissing>([&] { (void)r.get("t"); }),
              "Unknown raw-signal field 't'. Available: signal, fs, dt, T, time, dtype");
    r.fs = 0.0;
    EXPECT_EQ(message_of<InvalidValue>([&] { (void)r.T(); }), "Sampling frequency fs must be non-zero.");
}

TEST(OutputPath, ResolutionRules) {
    Scratch s;
    // Must exist before the table is resolved: an existing directory receives "sig" plus the
    // extension, whereas a missing path without a trailing slash is taken as the file itself.
    fs::create_directories(s.root / "existing");
    const std::string d = s.root.string();
    struct Case {
        // The format decides the extension and replaces the one in the destination, so "run.old"
        // becomes "run.h5". In ".hidden" the leading dot belongs to the stem, as std::filesystem
        // defines it, so ".h5" is added instead.
        std::string destination, format, want;
    } cases[] = {
        {d + "/existing", "HDF5", d + "/existing/sig.h5"},
        {d + "/existing", "  PQ ", d + "/existing/sig.parquet"},
        {d + "/out.parquet", "HDF5", d + "/out.h5"},
        {d + "/x.hdf5", "mat", d + "/x.mat"},
        {d + "/run.old", "HDF5", d + "/run.h5"},
        {d + "/run", "Matlab", d + "/run.mat"},
        {d + "/new/", "h5", d + "/new/sig.h5"},
        {d + "/.hidden", "h5", d + "/.hidden.h5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ondrel::_resolve_output_path(c.destination, "sig", c.format), fs::path(c.want)) << c.destination;
    }
    EXPECT_TRUE(fs::is_directory(s.root / "new"));
    EXPECT_EQ(message_of<InvalidValue>([&] { ondrel::_resolve_output_path(d + "/other/", "sig", "CSV"); }),
              "Unsupported target format: 'CSV'");
    // The format is checked before the folder is made, so the refused call leaves nothing behind.
    EXPECT_FALSE(fs::exists(s.root / "other"));
}

TEST(WriterDestinations, OwnSuffixesAndFolders) {
    Scratch s;
    const fs::path src = "/somewhere/take1.raw";
    // For these resolvers a suffix that is not the writer's own marks a folder, where
    // _resolve_output_path would replace it. "result.parquet" therefore becomes a directory, and
    // the stem of the source names the file in it.
    EXPECT_EQ(_resolve_raw_signal_hdf5_destination(src, s.root / "result.parquet"),
              s.root / "result.parquet" / "take1.h5");
    EXPECT_TRUE(fs::is_directory(s.root / "result.parquet"));
    // A suffix the writer knows is kept as given. The parent folder is created, the file itself is
    // not.
    EXPECT_EQ(_resolve_raw_signal_hdf5_destination(src, s.root / "a" / "x.hdf5"), s.root / "a" / "x.hdf5");
    EXPECT_TRUE(fs::is_directory(s.root / "a"));
    EXPECT_FALSE(fs::exists(s.root / "a" / "x.hdf5"));
    EXPECT_EQ(_resolve_raw_signal_parquet_destination(src, s.root / "x.pq"), s.root / "x.pq");
    EXPECT_EQ(_resolve_raw_signal_mat_destination(src, s.root / "out.txt"), s.root / "out.txt" / "take1.mat");
    EXPECT_EQ(default_hdf5_path("/a/b/take1.raw"), fs::path("/a/b/take1.h5"));
    EXPECT_EQ(default_hdf5_path("/a/b/take1"), fs::path("/a/b/take1.h5"));
}

TEST(SignalNames, RefusedBeforeAnythingIsCreated) {
    // Messages show the name escaped, so one backslash appears as two. The reserved names depend
    // on the format, and the clash is judged on the stored form: "source path" is refused for a
    // MAT-file because it would become source_path.
    struct Case {
        const char* name;
        const char* format;
        const char* message;
    } cases[] = {
        {"a/b", "HDF5", "Signal name 'a/b' cannot be used as a file name: it contains '/'"},
        {"a\\b", "HDF5", "Signal name 'a\\\\b' cannot be used as a file name: it contains '\\\\'"},
        {"what?", "Parquet", "Signal name 'what?' cannot be used as a file name: it contains '?'"},
        {"ch:1", "Matlab", "Signal name 'ch:1' cannot be used as a file name: it contains ':'"},
        {"CON", "HDF5", "Signal name 'CON' cannot be used as a file name: it is a reserved device name"},
        {"..", "HDF5", "Signal name '..' cannot be used as a file name"},
        {"fs", "HDF5", "Signal name 'fs' is reserved for a parameter of the HDF5 file; choose another name"},
        {"fs", "pq", "Signal name 'fs' is reserved for a parameter of the Parquet file; choose another name"},
        {"T", "Parquet", "Signal name 'T' is reserved for a parameter of the Parquet file; choose another name"},
        {"n_samples", "mat",
         "Signal name 'n_samples' is reserved for a parameter of the MAT-file; choose another name"},
        {"source path", "Matlab",
         "Signal name 'source path' is reserved for a parameter of the MAT-file; choose another name"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(message_of<InvalidValue>([&] { ondrel::check_signal_name(c.name, c.format); }), c.message) << c.name;
    }
    // The same names are fine where they collide with nothing.
    for (auto [name, format] : {std::pair{"T", "HDF5"}, std::pair{"dt", "HDF5"}, std::pair{"n_samples", "Parquet"},
                                std::pair{"fs1", "Matlab"}, std::pair{"_fs", "Matlab"}}) {
        // An HDF5 file keeps T and dt at its root and the signal in the group "variables", so
        // these names do not meet there.
        EXPECT_NO_THROW(ondrel::check_signal_name(name, format)) << name;
    }
    // save_signal refuses before creating the destination folder.
    Scratch s;
    std::vector<double> x = {1, 2, 3};
    // Resolving a destination with a trailing slash would create "made"; that it is missing
    // afterwards shows that the name is checked first.
    EXPECT_THROW(ondrel::save_signal(std::span<const double>(x), "a/b", (s.root / "made/").string(), "HDF5", 1000,
                                     "floating_point"),
                 InvalidValue);
    EXPECT_FALSE(fs::exists(s.root / "made"));
}

// A name only has to be a file name when it becomes the file's stem: with a
// destination that names the file, it names the variable inside it alone.
TEST(SignalNames, FileNameRulesApplyOnlyWhenTheNameIsTheStem) {
    Scratch s;
    std::vector<double> x = {1, 2, 3};
    for (const char* name : {"a:b", "left/right", "what?"}) {
        for (auto [format, file] :
             {std::pair{"HDF5", "out.h5"}, std::pair{"Parquet", "out.parquet"}, std::pair{"Matlab", "out.mat"}}) {
            fs::path out = ondrel::save_signal(std::span<const double>(x), name, (s.root / file).string(), format, 1000,
                                               "floating_point");
            EXPECT_EQ(out, s.root / file) << name << ' ' << format;
        }
        EXPECT_THROW(
            ondrel::save_signal(std::span<const double>(x), name, s.root.string(), "HDF5", 1000, "floating_point"),
            InvalidValue)
            << name;
        // An existing directory or a trailing slash leaves the file unnamed, so the signal name
        // becomes the stem. "run.old" does not exist and counts as a file name.
        EXPECT_TRUE(ondrel::_signal_name_is_file_stem(s.root.string()));
        EXPECT_TRUE(ondrel::_signal_name_is_file_stem((s.root / "new/").string()));
        EXPECT_FALSE(ondrel::_signal_name_is_file_stem((s.root / "run.old").string()));
    }
    // Parameter names stay reserved whatever the destination.
    EXPECT_THROW(ondrel::check_signal_name("fs", "pq", false), InvalidValue);
    EXPECT_NO_THROW(ondrel::check_signal_name("ch:1", "Matlab", false));
}
