// Saving without whole-record copies: narrowing chunk by chunk, the chunked
// raw-signal writers (read back through the HDF5 C API, matio and the Parquet
// reader), the constant and produced Parquet columns, the zlib stream built
// from libdeflate pieces (inflated by zlib) and the sampling-frequency pass
// worked out from what a writer wrote.
#include "quarnel/hdf5/hdf5.h"
#include "quarnel/mat/matio.h"
#include "quarnel/mat/zlib_pieces.h"
#include "quarnel/parquet/codec.h"
#include "quarnel/signal/signal_file.h"
#include "quarnel/sample_chunks.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>

namespace fs = std::filesystem;
namespace h5 = Quarnel::h5;
namespace mat = Quarnel::mat;
namespace pq = Quarnel::parquet;
using namespace Quarnel;

namespace {

// Working directory for one test. The constructor creates it and the destructor deletes it with
// its contents, so files written under root last only as long as this object, even when an ASSERT
// returns early.
struct Scratch {
    fs::path root;
    Scratch() {
        // A random number and the process id go into the name, so test processes running at the
        // same time don't write into each other's directory.
        root = fs::temp_directory_path() /
               ("ondrel-chunked-" + std::to_string(std::random_device{}()) + "-" + std::to_string(::getpid()));
        fs::create_directories(root);
    }
    ~Scratch() {
        // The error_code overload reports failure instead of throwing; an exception leaving a
        // destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// A float64 record whose narrowing exercises every rule: ties, clipping, NaN,
// values beyond the float32 range.
std::vector<double> awkward_record(std::size_t n) {
    // The fixed entries below are written without a size check, so n must be at least 5.
    std::vector<double> x(n);
    // The sine peaks at 40000, above the int16 maximum of 32767, so clipping occurs within
    // ordinary data too: from about i = 960, where sin(0.96) is 0.819 and 0.819 * 40000 passes
    // 32767.
    for (std::size_t i = 0; i < n; ++i) x[i] = 40000.0 * std::sin(0.001 * static_cast<double>(i)) + 0.5;
    x[0] = 2.5;
    x[1] = -2.5;
    // The largest finite float32 is about 3.4e38, so 1e39 becomes infinity as float32 and is
    // clipped as int16.
    x[2] = 1e39;
    x[3] = std::numeric_limits<double>::quiet_NaN();
    x[4] = -40000.0;
    return x;
}

// Fetches the record as one chunk and copies it out. T must be the C++ type of the stored dtype,
// because chunk() returns an untyped pointer that is simply cast.
template <class T>
std::vector<T> whole(const SampleChunks& s) {
    std::vector<unsigned char> scratch;
    const T* p = static_cast<const T*>(s.chunk(0, s.size(), scratch));
    // The pointer may refer to scratch, which dies on return, so the samples are copied into a
    // vector of their own.
    return std::vector<T>(p, p + s.size());
}

}  // namespace

// Checks the rounding, clipping and NaN rules on known samples first, then uses that single-pass
// result as the reference for narrowing in small pieces.
TEST(SampleChunks, NarrowsEachChunkByTheSavingRules) {
    std::vector<double> x = awkward_record(1000);
    SampleChunks i16 = SampleChunks::narrowing(std::span<const double>(x), ElementType::Int16);
    SampleChunks f32 = SampleChunks::narrowing(std::span<const double>(x), ElementType::Float32);
    EXPECT_EQ(i16.dtype().name(), "int16");
    // Narrowed samples don't exist as one block in memory, so contiguous() is null and a caller
    // has to go through chunk().
    EXPECT_EQ(i16.contiguous(), nullptr);
    std::vector<std::int16_t> a = whole<std::int16_t>(i16);
    EXPECT_EQ(a[0], 2);  // ties to even
    EXPECT_EQ(a[1], -2);
    EXPECT_EQ(a[2], 32767);  // clipped
    EXPECT_EQ(a[3], 0);      // NaN
    EXPECT_EQ(a[4], -32768);
    std::vector<float> b = whole<float>(f32);
    EXPECT_TRUE(std::isinf(b[2]));
    EXPECT_TRUE(std::isnan(b[3]));
    // Any chunking gives the same samples as one pass.
    std::vector<unsigned char> scratch;
    // 77 doesn't divide 1000: twelve chunks cover 924 samples and the last one holds 76, so a
    // short final chunk is checked as well.
    for (std::size_t first = 0; first < x.size(); first += 77) {
        std::size_t count = std::min<std::size_t>(77, x.size() - first);
        // scratch is reused from one chunk to the next, so p is compared at once and not kept past
        // the next call.
        const auto* p = static_cast<const std::int16_t*>(i16.chunk(first, count, scratch));
        ASSERT_EQ(std::memcmp(p, a.data() + first, count * 2), 0) << first;
    }
    // Integer records clip the same way.
    std::vector<std::int32_t> ints = {70000, -70000, 5};
    std::vector<std::int16_t> c =
        whole<std::int16_t>(SampleChunks::narrowing(std::span<const std::int32_t>(ints), ElementType::Int16));
    EXPECT_EQ(c, (std::vector<std::int16_t>{32767, -32768, 5}));
    // Float64 is not a narrower type to convert to, so asking for it is an error of kind and not a
    // plain pass-through.
    EXPECT_THROW(SampleChunks::narrowing(std::span<const double>(x), ElementType::Float64), WrongKind);
}

// Feeds data to ZlibStream in writes of random size, collects what it emits and lets zlib's own
// uncompress judge the result. The seed is fixed, so a failing round number can be reproduced.
TEST(ZlibPieces, AnyZlibReaderInflatesTheStitchedStream) {
    std::mt19937 rng(11);
    for (int round = 0; round < 24; ++round) {
        // Round 0 is the empty input: no write happens, and finish() alone must still yield a
        // valid zlib stream.
        std::size_t n = round == 0 ? 0 : rng() % 400000;
        std::vector<unsigned char> data(n);
        const int kind = round % 3;  // incompressible, skewed bytes, long runs
        for (auto& c : data) c = static_cast<unsigned char>(kind == 0 ? rng() : kind == 1 ? rng() % 5 : 42);
        std::vector<unsigned char> z;
        // The first argument runs from 1 to 12 twice over the 24 rounds, and the second lies
        // between 4096 and 104095. The callback appends to z, as output may arrive in several
        // parts.
        mat::ZlibStream s(1 + round % 12, 4096 + rng() % 100000,
                          [&](const unsigned char* p, std::size_t k) { z.insert(z.end(), p, p + k); });
        for (std::size_t a = 0; a < n;) {
            // Writes range from 0 to 69999 bytes, so they fall on both sides of the stream's
            // second argument. A write of 0 bytes is allowed and just leads to another turn of the
            // loop.
            std::size_t k = std::min<std::size_t>(n - a, rng() % 70000);
            s.write(data.data() + a, k);
            a += k;
        }
        // Must come before z is read: the end of a zlib stream holds a checksum over the whole
        // input, which is known only after the last write.
        s.finish();
        // One byte more than needed: the buffer is never empty, even for n = 0, and a stream that
        // inflates to one byte too many shows up as got = n + 1.
        std::vector<unsigned char> back(n + 1);
        // uncompress takes the buffer's capacity in got and replaces it with the inflated size.
        // Z_OK also means that the stream's Adler-32 checksum matched.
        uLongf got = static_cast<uLongf>(back.size());
        ASSERT_EQ(uncompress(back.data(), &got, z.data(), static_cast<uLong>(z.size())), Z_OK) << round;
        ASSERT_EQ(got, n);
        // An empty vector may have a null data pointer, which memcmp must not be given even for
        // zero bytes.
        if (n > 0) {
            EXPECT_EQ(std::memcmp(back.data(), data.data(), n), 0) << round;
        }
    }
}

TEST(ZlibPieces, DamagedDeflateDataIsRefused) {
    std::mt19937 rng(5);
    // Random bytes can form valid deflate data by chance, so both outcomes pass: an end inside the
    // buffer, or mat::Failure. Another exception type fails the test.
    for (int i = 0; i < 200; ++i) {
        std::vector<unsigned char> junk(1 + rng() % 300);
        for (auto& c : junk) c = static_cast<unsigned char>(rng());
        try {
            mat::DeflateEnd end = mat::find_deflate_end(junk.data(), junk.size());
            // The end is counted in bits, since a deflate stream can stop inside a byte; for 300
            // bytes of junk the limit is 2400.
            EXPECT_LE(end.end_bit, junk.size() * 8);
        } catch (const mat::Failure&) {}
    }
}

// Writes two columns whose samples come from callbacks and two that hold a single repeated value,
// then reads them back as ordinary columns. Callback use, progress reports and file size are
// checked along the way.
TEST(ParquetColumns, ConstantAndProducedColumnsReadBackRowByRow) {
    const std::size_t n = 70001;
    std::vector<float> values(n);
    for (std::size_t i = 0; i < n; ++i) values[i] = static_cast<float>(i % 1000) - 500.0f;
    values[3] = std::numeric_limits<float>::quiet_NaN();
    Table t;
    int calls = 0;
    // The callback must supply count values starting at row first. This one builds them in the
    // scratch buffer it is handed. It captures values and calls by reference, so both must outlive
    // each write of the table or of a copy of it.
    t.columns.push_back(Column::produced("x", ColumnType::Float32, n,
                                         [&](std::size_t first, std::size_t count, std::vector<uint8_t>& scratch) {
                                             ++calls;
                                             scratch.resize(count * sizeof(float));
                                             std::memcpy(scratch.data(), values.data() + first, count * sizeof(float));
                                             return static_cast<const void*>(scratch.data());
                                         }));
    std::vector<std::int16_t> shorts(n);
    // Runs through the whole int16 range: row 0 gives -32768, row 65535 gives 32767, and row 65536
    // starts again at -32768.
    for (std::size_t i = 0; i < n; ++i) shorts[i] = static_cast<std::int16_t>(i % 65536 - 32768);
    // The other way to produce values: scratch stays unused and the pointer leads straight into
    // existing storage, which must hold at least the requested count from there on.
    t.columns.push_back(
        Column::produced("s", ColumnType::Int16, n, [&](std::size_t first, std::size_t, std::vector<uint8_t>&) {
            return static_cast<const void*>(shorts.data() + first);
        }));
    t.columns.push_back(Column::constant("fs", ColumnType::Float64, 48000.0, n));
    t.columns.push_back(Column::constant("k", ColumnType::Int32, std::int32_t{-7}, n));
    pq::WriteOptions o;
    // 70001 rows split into groups of 30000, 30000 and 10001.
    o.row_group_rows = 30000;  // three row groups
    o.page_bytes = 16384;      // several pages per chunk
    std::vector<double> seen;
    o.progress = [&](double done) { seen.push_back(done); };
    std::vector<uint8_t> bytes = pq::write_parquet_buffer(t, o);
    // More calls than the three row groups means that the produced column is fetched in pieces
    // smaller than a row group.
    EXPECT_GT(calls, 3);
    // Progress is reported once per row group, and the last report is exactly 1.0.
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_DOUBLE_EQ(seen.back(), 1.0);
    // The two constant columns cost a few bytes per row group, not 12 per row.
    Table without = t;
    // Keeps x and s and drops the two constant columns, so the size difference below is the cost
    // of those two.
    without.columns.resize(2);
    // Stops the second write from adding to seen.
    o.progress = nullptr;
    // Stored plainly, a float64 and an int32 per row would add 70001 * 12 = 840012 bytes; the
    // allowance is 2048.
    EXPECT_LT(bytes.size(), pq::write_parquet_buffer(without, o).size() + 2048);

    Table back = pq::read_parquet_buffer(bytes.data(), bytes.size());
    ASSERT_EQ(back.num_rows(), n);
    const auto& x = back.find("x")->get<float>();
    for (std::size_t i = 0; i < n; ++i) {
        // NaN never compares equal to itself, so row 3 needs its own check and the vectors can't
        // be compared as a whole.
        if (i == 3) {
            EXPECT_TRUE(std::isnan(x[i]));
        } else {
            ASSERT_EQ(x[i], values[i]) << i;
        }
    }
    EXPECT_EQ(back.find("s")->get<std::int16_t>(), shorts);
    EXPECT_EQ(back.find("fs")->get<double>(), std::vector<double>(n, 48000.0));
    EXPECT_EQ(back.find("k")->get<std::int32_t>(), std::vector<std::int32_t>(n, -7));
}

TEST(ParquetColumns, ConstantColumnsRefuseWhatTheyCannotHold) {
    Table t;
    Column c = Column::constant("fs", ColumnType::Float64, 1.0, 10);
    // The mask marks all ten rows as present, yet the write is refused: having a mask at all is
    // what a constant column can't combine with.
    c.valid.assign(10, 1);
    t.columns.push_back(c);
    EXPECT_THROW(pq::write_parquet_buffer(t), InvalidValue);
    Table nat;
    // The smallest int64 is the usual not-a-time marker for nanosecond timestamps, so as a
    // constant it would stand for a missing value in each row.
    nat.columns.push_back(
        Column::constant("t", ColumnType::TimestampNs, std::numeric_limits<std::int64_t>::min(), std::size_t{4}));
    EXPECT_THROW(pq::write_parquet_buffer(nat), InvalidValue);
    Table text;
    text.columns.push_back(Column::constant("s", ColumnType::String, std::string("a"), std::size_t{4}));
    EXPECT_THROW(pq::write_parquet_buffer(text), InvalidValue);
    // No rows: an ordinary empty column.
    Table empty;
    empty.columns.push_back(Column::constant("fs", ColumnType::Float64, 1.0, 0));
    std::vector<uint8_t> bytes = pq::write_parquet_buffer(empty);
    EXPECT_EQ(pq::read_parquet_buffer(bytes.data(), bytes.size()).num_rows(), 0u);
}

// The chunked writers store what the whole-record writers store.
TEST(ChunkedWriters, MatchTheWholeRecordWriters) {
    Scratch s;
    const std::size_t n = 300007;  // several HDF5 chunks, MAT pieces and Parquet pages
    std::vector<double> x = awkward_record(n);
    for (ElementType stored : {ElementType::Int16, ElementType::Float32}) {
        SCOPED_TRACE(DType(stored).name());
        // Describes the signal by a chunk source instead of an array. The same description goes to
        // the MAT, HDF5 and Parquet writers below.
        RawSignalChunks chunks;
        chunks.path = s.root / "sig.raw";
        chunks.samples = SampleChunks::narrowing(std::span<const double>(x), stored);
        chunks.fs = 8000.0;
        chunks.dtype_name = DType(stored).name();
        RawSignalFile whole_record;
        whole_record.path = chunks.path;
        whole_record.fs = 8000.0;
        whole_record.dtype_name = chunks.dtype_name;
        // Starts without defined contents; the memcpy below must fill all n samples before the
        // array is used.
        whole_record.signal = DataArray::uninitialized(DType(stored), Shape{n});
        {
            std::vector<unsigned char> scratch;
            // The reference takes its samples from the same narrowing source, so a difference
            // found later comes from writing or reading and not from rounding.
            std::memcpy(whole_record.signal.raw_data(), chunks.samples.chunk(0, n, scratch),
                        n * DType(stored).item_size());
        }
        const std::size_t bytes = n * DType(stored).item_size();

        // MAT: matio reads the chunked file's samples and every variable.
        std::vector<double> progress;
        // The writer returns the path of the file it wrote, and the readers below use that path.
        fs::path m1 =
            write_raw_signal_to_mat(chunks, s.root / "a.mat", {.progress = [&](double d) { progress.push_back(d); }});
        fs::path m2 = write_raw_signal_to_mat(whole_record, s.root / "b.mat");
        // back() on an empty vector is undefined, so this has to stop the test. The order check
        // after it accepts repeated values but no step backwards.
        ASSERT_FALSE(progress.empty());
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_DOUBLE_EQ(progress.back(), 1.0);
        auto va = mat::read_variables(m1), vb = mat::read_variables(m2);
        // Asserted before the loop, which indexes both lists by position.
        ASSERT_EQ(va.size(), 8u);
        ASSERT_EQ(va.size(), vb.size());
        for (std::size_t i = 0; i < va.size(); ++i) {
            EXPECT_STREQ(va[i]->name, vb[i]->name);
            EXPECT_EQ(va[i]->class_type, vb[i]->class_type);
            // The signal is the first variable, and its samples are compared byte for byte. For
            // the others the name and class are compared.
            if (i == 0) {
                ASSERT_EQ(va[0]->dims[0], n);
                EXPECT_EQ(std::memcmp(va[0]->data, whole_record.signal.raw_data(), bytes), 0);
            }
        }

        // HDF5, compressed and not: the member's samples and attributes.
        for (bool compressed : {true, false}) {
            RawSignalHdf5Options o;
            if (!compressed) o.compression = std::nullopt;
            fs::path h = write_raw_signal_to_hdf5(chunks, s.root / (compressed ? "a.h5" : "plain.h5"), o);
            h5::Id file = h5::open_file(h, false);
            // No signal_name is set, and the expected member name matches the stem of sig.raw.
            h5::Id d = h5::open_dataset(file, "variables/sig");
            ASSERT_EQ(h5::dataset_shape(d), std::vector<hsize_t>{n});
            std::vector<unsigned char> got(bytes);
            // The memory type has to match the stored one: HDF5 converts while reading, and
            // another type would change the bytes and overrun or underfill got.
            h5::read_all(d, stored == ElementType::Int16 ? H5T_NATIVE_INT16 : H5T_NATIVE_FLOAT, got.data());
            EXPECT_EQ(std::memcmp(got.data(), whole_record.signal.raw_data(), bytes), 0);
            EXPECT_EQ(h5::read_attribute_string(d, "dtype_original"), DType(stored).name());
            EXPECT_EQ(h5::read_attribute_ints(d, "shape"), std::vector<std::int64_t>{static_cast<std::int64_t>(n)});
            EXPECT_EQ(h5::read_string_list(file, "variable_names"), std::vector<std::string>{"sig"});
        }

        // Parquet: our reader sees the four columns.
        fs::path p = write_raw_signal_to_parquet(chunks, s.root / "a.parquet");
        Table t = pq::read_parquet_table(p);
        ASSERT_EQ(t.columns.size(), 4u);
        EXPECT_EQ(t.columns[0].name, "sig");
        // T holds the duration in seconds, repeated in each row: 300007 / 8000 = 37.500875.
        EXPECT_EQ(t.find("T")->get<double>(), std::vector<double>(n, static_cast<double>(n) / 8000.0));
        if (stored == ElementType::Int16) {
            // Bytes are compared instead of values because the float32 record holds a NaN, which
            // would make equal columns look different.
            EXPECT_EQ(std::memcmp(t.columns[0].get<std::int16_t>().data(), whole_record.signal.raw_data(), bytes), 0);
        } else {
            EXPECT_EQ(std::memcmp(t.columns[0].get<float>().data(), whole_record.signal.raw_data(), bytes), 0);
        }
    }
}

// Works from the description of a written file alone, without touching the disk: its format, the
// sampling frequency stored, the variable names and whether the HDF5 attachment is already there.
TEST(SamplingFrequencyPass, WorkedOutFromWhatWasWritten) {
    // A saved HDF5 file already holds everything: nothing to change.
    WrittenSignalFile saved{"hdf5", 48000.0, {"sine", "fs"}, true};
    EXPECT_TRUE(_sampling_frequency_changes(saved, 48000.0, "sine").empty());
    // Another fs (bit for bit) changes the fs items, not the list.
    SamplingFrequencyChanges other = _sampling_frequency_changes(saved, 44100.0, "sine");
    EXPECT_TRUE(other.hdf5_attributes && other.hdf5_root_dataset && other.hdf5_member);
    // "fs" is already in the list of names, so only the items that store the value need rewriting.
    EXPECT_FALSE(other.hdf5_variable_names.has_value());
    EXPECT_FALSE(_sampling_frequency_changes(saved, -0.0, "x").empty());
    // The plain writer's layout gains the attachment.
    SamplingFrequencyChanges plain = _sampling_frequency_changes({"hdf5", 8.0, {"sig"}, false}, 8.0, "sig");
    EXPECT_TRUE(plain.hdf5_attributes && plain.hdf5_member && !plain.hdf5_root_dataset);
    EXPECT_EQ(plain.hdf5_variable_names, (std::vector<std::string>{"sig", "fs"}));
    // For MAT and Parquet the outcome turns on the frequency alone: an equal one needs no change,
    // a different one touches a single variable or column.
    EXPECT_TRUE(_sampling_frequency_changes({"matlab", 8.0}, 8.0, "s").empty());
    EXPECT_TRUE(_sampling_frequency_changes({"matlab", 8.0}, 9.0, "s").mat_variable);
    EXPECT_TRUE(_sampling_frequency_changes({"parquet", 8.0}, 8.0, "s").empty());
    EXPECT_TRUE(_sampling_frequency_changes({"parquet", 8.0}, 9.0, "s").parquet_column);
}

// Reaches the layout with a sampling frequency in two ways, by changing a plain file afterwards
// and by asking the writer for it directly, and puts both files through the same checks.
TEST(SamplingFrequencyPass, AppliedChangesGiveTheSavedLayout) {
    Scratch s;
    std::vector<double> x = awkward_record(5000);
    RawSignalChunks r;
    r.path = s.root / "sig.h5";
    r.samples = SampleChunks::narrowing(std::span<const double>(x), ElementType::Float32);
    r.fs = 8000.0;
    r.dtype_name = "float32";
    fs::path plain = write_raw_signal_to_hdf5(r, s.root / "plain.h5");
    // The description passed here must fit the file on disk: sig alone and no attachment, as the
    // plain writer leaves it.
    _apply_sampling_frequency_changes(
        plain, _sampling_frequency_changes({"hdf5", 8000.0, {"sig"}, false}, 8000.0, "sig"), 8000.0);
    fs::path direct = write_raw_signal_to_hdf5(r, s.root / "direct.h5", {.with_sampling_frequency = true});
    for (const fs::path& p : {plain, direct}) {
        SCOPED_TRACE(p.string());
        h5::Id file = h5::open_file(p, false);
        EXPECT_EQ(h5::read_string_list(file, "variable_names"), (std::vector<std::string>{"sig", "fs"}));
        // The count has to keep up with the list of names: sig and fs make 2.
        EXPECT_EQ(h5::read_attribute_int(file, "n_variables"), 2);
        EXPECT_EQ(h5::read_attribute_double(file, "sampling_frequency"), 8000.0);
        h5::Id member = h5::open_dataset(file, "variables/fs");
        EXPECT_EQ(h5::read_attribute_string(member, "original_name"), "fs");
    }
    // With the attachment asked for, a signal whose safe name is fs is refused.
    EXPECT_THROW(write_raw_signal_to_hdf5(r, s.root / "x.h5", {.signal_name = "fs", .with_sampling_frequency = true}),
                 InvalidValue);
}

// The MAT pass replaces fs in place and copies every other variable as it is.
TEST(SamplingFrequencyPass, MatFileGetsOneVariableReplaced) {
    Scratch s;
    std::vector<double> x = awkward_record(200000);
    RawSignalChunks r;
    r.path = s.root / "sig.mat";
    r.samples = SampleChunks::narrowing(std::span<const double>(x), ElementType::Int16);
    r.fs = 8000.0;
    r.dtype_name = "int16";
    // The replacement has to work on compressed and on plain variables, so both kinds of file go
    // through it.
    for (bool compressed : {true, false}) {
        fs::path p =
            write_raw_signal_to_mat(r, s.root / (compressed ? "z.mat" : "plain.mat"), {.do_compression = compressed});
        // Read into memory before the file is changed; afterwards the old contents can't be had
        // from the same path.
        auto before = mat::read_variables(p);
        _attach_fs_to_mat(p, 9000.0);
        auto after = mat::read_variables(p);
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            SCOPED_TRACE(after[i]->name);
            // Comparing names by position also shows that fs keeps its place and isn't removed and
            // added again at the end.
            EXPECT_STREQ(after[i]->name, before[i]->name);
            EXPECT_EQ(after[i]->class_type, before[i]->class_type);
            std::size_t bytes = after[i]->nbytes;
            // Equal sizes are required before the memcmp below, which reads that many bytes from
            // both variables.
            ASSERT_EQ(bytes, before[i]->nbytes);
            if (std::string(after[i]->name) == "fs") {
                EXPECT_EQ(*static_cast<const double*>(after[i]->data), 9000.0);
            } else {
                EXPECT_EQ(std::memcmp(after[i]->data, before[i]->data, bytes), 0);
            }
        }
    }
    // A file without fs gets it appended last.
    fs::path other = s.root / "other.mat";
    {
        // The writer is closed and gone before the next step opens the same file to change it.
        mat::Writer w(other);
        mat::Var a = mat::scalar("a", 1.0);
        w.write(*a);
        w.close();
    }
    _attach_fs_to_mat(other, 50.0);
    auto vars = mat::read_variables(other);
    ASSERT_EQ(vars.size(), 2u);
    EXPECT_STREQ(vars[1]->name, "fs");
    EXPECT_EQ(*static_cast<const double*>(vars[1]->data), 50.0);
}

// The Parquet pass rewrites the fs column only; the other chunks are copied.
TEST(SamplingFrequencyPass, ParquetFileGetsOneColumnReplaced) {
    Scratch s;
    std::vector<double> x = awkward_record(250000);
    RawSignalChunks r;
    r.path = s.root / "sig.parquet";
    r.samples = SampleChunks::narrowing(std::span<const double>(x), ElementType::Float32);
    r.fs = 8000.0;
    r.dtype_name = "float32";
    fs::path p = write_raw_signal_to_parquet(r, s.root / "a.parquet");
    // Taken before the pass, which changes the file at the same path.
    Table before = pq::read_parquet_table(p);
    _attach_fs_to_parquet(p, 9000.0);
    Table after = pq::read_parquet_table(p);
    ASSERT_EQ(after.columns.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(after.columns[i].name, before.columns[i].name);
    // Compared as bytes because sample 3 is NaN, which would fail a comparison by value.
    EXPECT_EQ(std::memcmp(after.columns[0].get<float>().data(), before.columns[0].get<float>().data(),
                          before.num_rows() * sizeof(float)),
              0);
    EXPECT_EQ(after.find("fs")->get<double>(), std::vector<double>(before.num_rows(), 9000.0));
    // T keeps its old value, 250000 / 8000 = 31.25, and is not worked out again for 9000.
    EXPECT_EQ(after.find("T")->get<double>(), before.find("T")->get<double>());
    EXPECT_EQ(after.key_value_metadata, before.key_value_metadata);

    // Without an fs column, one is appended last.
    Table plain;
    plain.columns.push_back(Column::of("x", ColumnType::Int32, std::vector<std::int32_t>{1, 2, 3}));
    fs::path q = s.root / "plain.parquet";
    pq::write_parquet_table(q, plain);
    _attach_fs_to_parquet(q, 5.0);
    Table appended = pq::read_parquet_table(q);
    ASSERT_EQ(appended.columns.size(), 2u);
    EXPECT_EQ(appended.columns[1].name, "fs");
    // The single value is repeated to match the three rows already in the table, since the columns
    // of a Parquet table have equal length.
    EXPECT_EQ(appended.columns[1].get<double>(), (std::vector<double>{5.0, 5.0, 5.0}));
    EXPECT_EQ(appended.columns[0].get<std::int32_t>(), (std::vector<std::int32_t>{1, 2, 3}));
}
