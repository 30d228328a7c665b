// ondrel-cli and recipes: every file it writes replays bit for bit, refused
// inputs, format choice by suffix, WAV output, --no-overwrite, help texts.
#include "cli_support.h"
#include "ondrel/version.h"
#include "quarnel/hdf5/hdf5.h"
#include "quarnel/json.h"
#include "quarnel/mat/matio.h"
#include "quarnel/parquet/codec.h"
#include "quarnel/wav/wav.h"
#include "synthesis/catalogue.h"
#include "synthesis/generate_signal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace fs = std::filesystem;
namespace h5 = Quarnel::h5;
namespace pq = Quarnel::parquet;
using cli_test::Cli;
using cli_test::Result;

namespace {

// The stored sample array of a signal file as bytes, with its element type.
struct Samples {
    std::string type;  // "int16" or "float32"
    std::string bytes;
    // Compares the type and then the raw bytes, so equality means bit for bit: 0.0 and -0.0 would
    // differ.
    bool operator==(const Samples&) const = default;
};

// Reads the file through the format libraries and not through ondrel-cli, so the tests see what is
// really stored. The suffix picks the reader, and one that is not .h5, .parquet or .wav is read as
// MAT.
Samples stored_samples(const fs::path& path) {
    const std::string suffix = path.extension().string();
    Samples s;
    if (suffix == ".h5") {
        h5::Id f = h5::open_file(path, false);
        s.type = h5::read_attribute_string(f, "dtype");
        std::vector<std::string> names = h5::read_string_list(f, "variable_names");
        // The first entry of variable_names is the signal; those after it, such as fs, are ignored
        // here.
        h5::Id ds = h5::open_dataset(f, "variables/" + names.at(0));
        const std::size_t n = static_cast<std::size_t>(h5::dataset_shape(ds).at(0));
        const bool i16 = s.type == "int16";
        // The buffer must have its full size before read_all, which writes straight into it: 500
        // samples take 1000 bytes as int16 and 2000 as float32.
        s.bytes.resize(n * (i16 ? 2 : 4));
        // Asks for native types in memory, so HDF5 converts if the file's byte order differs.
        h5::read_all(ds, i16 ? H5T_NATIVE_INT16 : H5T_NATIVE_FLOAT, s.bytes.data());
    } else if (suffix == ".parquet") {
        pq::Table t = pq::read_parquet_table(path);
        // As in the other formats, the signal is the first column.
        const pq::Column& c = t.columns.at(0);
        if (c.type == pq::ColumnType::Int16) {
            const auto& v = c.get<std::int16_t>();
            s.type = "int16";
            s.bytes.assign(reinterpret_cast<const char*>(v.data()), v.size() * 2);
        } else {
            const auto& v = c.get<float>();
            s.type = "float32";
            s.bytes.assign(reinterpret_cast<const char*>(v.data()), v.size() * 4);
        }
    } else if (suffix == ".wav") {
        Quarnel::WavInfo info = Quarnel::read_wav_info(path);
        // Format tag 1 is integer PCM. Any other tag is reported as float32 without a further
        // check.
        s.type = info.format_tag == 1 ? "int16" : "float32";
        std::string all = cli_test::slurp(path);
        // Takes just the data chunk, leaving out the header and any chunk after the samples.
        s.bytes = all.substr(info.data_offset, info.data_bytes);
    } else {
        auto vars = Quarnel::mat::read_variables(path);
        s.type = Quarnel::mat::class_name(*vars.at(0)) == "int16" ? "int16" : "float32";
        // The sample count is the first dimension, so the signal has to be stored as a column.
        const std::size_t n = vars[0]->dims[0];
        s.bytes.assign(static_cast<const char*>(vars[0]->data), n * (s.type == "int16" ? 2 : 4));
    }
    return s;
}

// Read in step with kSuffixes: an index must mean the same format in both arrays.
const char* const kFormats[] = {"HDF5", "Parquet", "WAV"};
const char* const kSuffixes[] = {".h5", ".parquet", ".wav"};

}  // namespace

TEST_F(Cli, EveryGeneratorInEveryFamilyAndFormatReplaysFromItsRecipe) {
    // Counts the waveforms met so far in each family; a family not seen before starts at 0.
    std::map<int, int> seen_in_family;
    for (const auto& e : ondrel::waveform_catalogue()) {
        const int k = seen_in_family[static_cast<int>(e.family)]++;
        const std::string key(e.key);
        // Within a family the format changes with each waveform and the type after every three. k
        // = 0, 1, 2 give floating point in HDF5, Parquet and WAV, k = 3, 4, 5 the same formats in
        // fixed point, and k = 6 starts over. This spreads the combinations over the catalogue
        // without running all six for each waveform.
        const std::string format = kFormats[k % 3];
        const std::string type = (k / 3) % 2 == 0 ? "floating_point" : "fixed_point";
        const fs::path first = dir_ / "a" / (key + kSuffixes[k % 3]);
        Result g = run({"generate", key, "--dest", first.string(), "--n", "500", "--fs", "16000", "--type", type});
        ASSERT_EQ(g.code, 0) << key << " " << g.err;
        // The last line of standard output is the path written, which scripts can pick up.
        ASSERT_EQ(g.last_out(), first.string());

        Result r = run({"recipe", first.string()});
        ASSERT_EQ(r.code, 0) << key << " " << r.err;
        const Quarnel::Json j = Quarnel::parse_json(r.out);
        EXPECT_EQ(j.get("key")->str, key);
        EXPECT_EQ(j.get("generator")->str, e.generator);
        EXPECT_EQ(j.get("signal_type")->str, type);
        EXPECT_EQ(j.get("n_samples")->num, 500);
        EXPECT_EQ(j.get("fs")->num, 16000);
        EXPECT_EQ(j.get("file_format")->str, format);
        EXPECT_EQ(j.get("dtype")->str, type == "fixed_point" ? "int16" : "float32");
        // The seed is a JSON string exactly for the generators that draw random numbers. Both
        // directions are checked: a stored seed on a waveform without randomness fails as well.
        EXPECT_EQ(j.get("seed")->kind == Quarnel::Json::String, e.draws_random_numbers()) << key;
        EXPECT_EQ(j.get("arguments")->get("sampling_frequency")->get("unit")->str, "Hz");
        EXPECT_FALSE(j.get("written")->str.empty());

        // Replayed into a folder: same format, same name, same samples.
        Result again = run({"generate", "--recipe", first.string(), "--dest", d() + "/b/"});
        ASSERT_EQ(again.code, 0) << key << " " << again.err;
        // The replay was sent to a folder, so the file is named after the waveform and not after
        // the key used for the first file. The suffix shows that the recipe's format was kept.
        const fs::path second = dir_ / "b" / (std::string(e.waveform_name) + kSuffixes[k % 3]);
        EXPECT_EQ(again.last_out(), second.string());
        const Samples stored = stored_samples(first);
        // Also makes sure that the comparison below is not between two empty arrays.
        EXPECT_EQ(stored.bytes.size(), 500u * (type == "fixed_point" ? 2 : 4)) << key;
        EXPECT_EQ(stored, stored_samples(second)) << key << " " << format << " " << type;
    }
}

TEST_F(Cli, NoiseDrawsAFreshSeedEachRunAndStoresIt) {
    ASSERT_EQ(run({"generate", "laplacian", "--dest", d() + "/1.h5", "--n", "300"}).code, 0);
    ASSERT_EQ(run({"generate", "laplacian", "--dest", d() + "/2.h5", "--n", "300"}).code, 0);
    // Neither run was given a seed, so equal samples would mean that a fixed one was used.
    EXPECT_NE(stored_samples(dir_ / "1.h5"), stored_samples(dir_ / "2.h5"));
    auto seed_of = [&](const char* f) { return Quarnel::parse_json(run({"recipe", d() + f}).out).get("seed")->str; };
    EXPECT_NE(seed_of("/1.h5"), seed_of("/2.h5"));
    // A seed given is the seed stored; the MAT copy of a replay has the same samples.
    ASSERT_EQ(run({"generate", "uniform", "--dest", d() + "/3.parquet", "--seed", "18446744073709551615"}).code, 0);
    // This is 2^64 - 1, the largest seed. A double would round it to 2^64, so the exact digits
    // show that it is not stored as a JSON number.
    EXPECT_EQ(seed_of("/3.parquet"), "18446744073709551615");
    ASSERT_EQ(run({"generate", "--recipe", d() + "/3.parquet", "--dest", d() + "/3.mat"}).code, 0);
    // The suffix of --dest overrides the recipe's Parquet format. Equal bytes show that the full
    // seed was used in the replay and that the format does not alter the samples.
    EXPECT_EQ(stored_samples(dir_ / "3.parquet"), stored_samples(dir_ / "3.mat"));
}

TEST_F(Cli, RecipesFromJsonFilesAndOverrides) {
    { std::ofstream(dir_ / "r.json") << R"({"key": "sine", "arguments": {"sine_frequency": 440, "n_samples": 64}})"; }
    ASSERT_EQ(run({"generate", "--recipe", d() + "/r.json", "--dest", d() + "/r.h5"}).code, 0);
    ASSERT_EQ(run({"generate", "sine", "--dest", d() + "/s.h5", "--frequency", "440", "--n", "64"}).code, 0);
    // The recipe names just a key and two arguments, so everything else must fall back to the
    // defaults that plain options get.
    EXPECT_EQ(stored_samples(dir_ / "r.h5"), stored_samples(dir_ / "s.h5"));
    // An option given with --recipe replaces the recipe's value; a key must agree.
    ASSERT_EQ(run({"generate", "sine", "--recipe", d() + "/r.json", "--dest", d() + "/t.h5", "--n", "32"}).code, 0);
    // A sine sample depends on its index and not on the length of the record, so 32 samples must
    // equal the first 32 * 4 = 128 bytes of the longer float32 file.
    EXPECT_EQ(stored_samples(dir_ / "t.h5").bytes, stored_samples(dir_ / "s.h5").bytes.substr(0, 32 * 4));
    Result r = run({"generate", "square", "--recipe", d() + "/r.json", "--dest", d() + "/u.h5"});
    // Contradicting arguments are a usage mistake, hence 2 and not 1.
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.last_err(), "ondrel-cli: the key 'square' does not match the recipe's 'sine'");
}

TEST_F(Cli, RefusedInputsNameTheOptionAndExitAsDocumented) {
    // Shared by the refused calls below. None of them may write to it, which the check of files()
    // confirms later.
    const std::string dest = d() + "/never/";
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;  // last line of standard error
    };
    // Exit 2 is for text that cannot be read as the option's value, such as "0x10", "1,5" or an
    // empty string. Exit 1 is for a value that was read but is refused: infinities, NaN, 1e999,
    // which overflows to infinity, or 0 samples. The limit of 24000 Hz is half the default rate of
    // 48000 Hz.
    const std::vector<Case> cases = {
        {{"sine", "--fs", "inf"}, 1, "--fs must be a finite number, got 'inf'"},
        {{"sine", "--amplitude", "nan"}, 1, "--amplitude must be a finite number, got 'nan'"},
        {{"sine", "--dc=-Infinity"}, 1, "--dc must be a finite number, got '-Infinity'"},
        {{"sine", "--n", "1e999"}, 1, "--n must be a finite number, got '1e999'"},
        {{"gaussian", "--sequence-mean", "NaN"}, 1, "--sequence-mean must be a finite number, got 'NaN'"},
        {{"sine", "--n", "0x10"}, 2, "ondrel-cli: --n: '0x10' is not a number"},
        {{"sine", "--sine-frequency", "1,5"}, 2, "ondrel-cli: --sine-frequency: '1,5' is not a number"},
        {{"sine", "--fs", ""}, 2, "ondrel-cli: --fs: '' is not a number"},
        {{"sine", "--amplitude", "++1"}, 2, "ondrel-cli: --amplitude: '++1' is not a number"},
        {{"sine", "--seed", "-1"}, 2, "ondrel-cli: --seed needs an unsigned 64-bit integer, got '-1'"},
        {{"sine", "--no-overwrite=yes"}, 2, "ondrel-cli: option --no-overwrite takes no value"},
        {{"sine", "--n", "0"}, 1, "n_samples must be at least 1"},
        {{"sine", "--frequency", "30000"},
         1,
         "waveform frequency must be at most half the sampling frequency (fmax = fs/2 = 24000 Hz)"},
        {{"sine", "--type", "double"}, 1, "signal_type must be int or float, got 'double'"},
        {{"gaussian", "--variance", "-1"}, 1, "variance must be 0 or greater"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"generate"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--dest", dest});
        Result r = run(args);
        EXPECT_EQ(r.code, c.code) << ::testing::PrintToString(c.args) << r.err;
        EXPECT_EQ(r.last_err(), c.message) << ::testing::PrintToString(c.args);
        // A refused call prints nothing on standard output, so a script reading the path from
        // there gets no false one.
        EXPECT_EQ(r.out, "");
    }
    // A WAV file cannot hold a sample rate that is not a whole number of hertz.
    Result r = run({"generate", "sine", "--dest", d() + "/x.wav", "--fs", "44100.5"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.last_err(),
              "InvalidValue: A WAV file stores the sample rate as a whole number of hertz from 1 to 4294967295; fs = "
              "44100.5 cannot "
              "be stored");
    // Reading a recipe: a missing file, a MAT-file, something else.
    r = run({"recipe", d() + "/missing.h5"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.last_err(), "PathMissing: Path not found: " + d() + "/missing.h5");
    // Has to stay ahead of the next call, the first in this test that writes a file. It covers the
    // refused calls above, the WAV one included.
    EXPECT_TRUE(files().empty()) << ::testing::PrintToString(files());

    ASSERT_EQ(run({"generate", "step", "--dest", d() + "/s.mat"}).code, 0);
    r = run({"recipe", d() + "/s.mat"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.last_err(), "NameMissing: " + d() +
                                "/s.mat carries no recipe; MAT files keep only the variables of their fixed layout");
    // The same MAT file is refused as a source for a replay, not just by the recipe command.
    r = run({"generate", "--recipe", d() + "/s.mat", "--dest", d()});
    EXPECT_EQ(r.code, 1);
    { std::ofstream(dir_ / "notes.txt") << "hello"; }
    r = run({"recipe", d() + "/notes.txt"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.last_err().find("nor a recipe JSON file"), std::string::npos) << r.err;
    r = run({"recipe"});
    // Leaving out the file is a usage mistake, unlike a file that is there but has no recipe.
    EXPECT_EQ(r.code, 2);
}

TEST_F(Cli, DestinationSuffixChoosesTheFormat) {
    struct Case {
        std::string dest, written, type;
    };
    const std::vector<Case> cases = {
        // The suffix selects the format; the saver's rule then writes the format's own suffix.
        {"a.pq", "a.parquet", "Parquet"}, {"b.PARQUET", "b.parquet", "Parquet"},
        {"c.mat", "c.mat", "MAT"},        {"d.hdf5", "d.h5", "HDF5"},
        {"e.wav", "e.wav", "WAV"},        {"f.h5", "f.h5", "HDF5"},
    };
    for (const auto& c : cases) {
        Result r = run({"generate", "triangle", "--dest", d() + "/" + c.dest});
        ASSERT_EQ(r.code, 0) << c.dest << r.err;
        EXPECT_EQ(r.last_out(), d() + "/" + c.written);
        // A known suffix gives no note, even where it is rewritten, as from .pq to .parquet.
        EXPECT_EQ(r.err, "");
        // Eight bytes cover the longest check, "MATLAB" at offset 0 with 6 characters.
        const std::string head = cli_test::slurp(dir_ / c.written).substr(0, 8);
        // Each entry holds an offset and the text expected there. HDF5 starts at 1 because the
        // first byte of its signature is not a letter.
        const std::map<std::string, std::pair<std::size_t, std::string>> magic = {
            {"Parquet", {0, "PAR1"}}, {"MAT", {0, "MATLAB"}}, {"HDF5", {1, "HDF"}}, {"WAV", {0, "RIFF"}}};
        const auto& [at, word] = magic.at(c.type);
        EXPECT_EQ(head.substr(at, word.size()), word) << c.dest;
    }
    // An unknown suffix keeps the rule (HDF5, suffix replaced) and says so.
    Result r = run({"generate", "triangle", "--dest", d() + "/g.txt"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The exit status stays 0 for an unknown suffix: the format falls back to HDF5 and the path
    // printed is the one really written.
    EXPECT_EQ(r.last_out(), d() + "/g.h5");
    EXPECT_NE(r.err.find("note: the suffix '.txt' of --dest names no format"), std::string::npos) << r.err;
    // --format wins over the suffix.
    r = run({"generate", "triangle", "--dest", d() + "/h.mat", "--format", "pq"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The suffix follows the chosen format too, so h.mat is written as h.parquet.
    EXPECT_EQ(r.last_out(), d() + "/h.parquet");
}

TEST_F(Cli, WavFilesAndHdf5RecipesReadByIndependentReaders) {
    // Checked first, so a machine without python3 skips the test and does not fail it.
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
    // 1000 Hz at 8000 Hz is 8 samples per period, so sample 2 is a quarter period in, at the peak:
    // the 0.5 expected below.
    ASSERT_EQ(run({"generate", "sine", "--dest", d() + "/f.wav", "--fs", "8000", "--n", "101", "--frequency", "1000",
                   "--amplitude", "0.5"})
                  .code,
              0);
    // 22050 / 2205 is 10 samples per period, so sample 0 lies in the high half and sample 5 is the
    // first of the low half: 1000 and -1000 counts.
    ASSERT_EQ(run({"generate", "square", "--dest", d() + "/i.wav", "--fs", "22050", "--n", "64", "--type",
                   "fixed_point", "--frequency", "2205"})
                  .code,
              0);
    const std::string script = R"(
import sys, json
from scipy.io import wavfile
import numpy as np
rate, x = wavfile.read(sys.argv[1] + '/f.wav')
rate2, y = wavfile.read(sys.argv[1] + '/i.wav')
print(json.dumps([rate, str(x.dtype), len(x), float(x[2]), rate2, str(y.dtype), int(y[0]), int(y[5]), len(y)]))
import h5py
with h5py.File(sys.argv[1] + '/r.h5', 'r') as f:
    r = json.loads(f.attrs['recipe'])
    print(r['key'], r['arguments']['sine_frequency']['value'], r['arguments']['sine_frequency']['unit'], r['fs'])
)";
    ASSERT_EQ(run({"generate", "sine", "--dest", d() + "/r.h5", "--frequency", "440.5", "--fs", "8000"}).code, 0);
    { std::ofstream(dir_ / "read.py") << script; }
    Result r = cli_test::run_process({"/usr/bin/python3", (dir_ / "read.py").string(), d()}, dir_);
    // A missing python module is a matter of the machine and skips the test. Any other failure of
    // the script goes on to the ASSERT below.
    if (r.code != 0 && r.err.find("No module named") != std::string::npos) GTEST_SKIP() << r.err;
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("[8000, \"float32\", 101, 0.5, 22050, \"int16\", 1000, -1000, 64]\n"), std::string::npos)
        << r.out;
    // Python prints a JSON number with a fraction part as a float, so "8000" without ".0" shows
    // that the recipe holds fs as a whole number.
    EXPECT_EQ(r.last_out(), "sine 440.5 Hz 8000");
}

TEST_F(Cli, NoOverwriteVersionAndFixedPointStartValues) {
    ASSERT_EQ(run({"generate", "sine", "--dest", d()}).code, 0);
    const std::string before = cli_test::slurp(dir_ / "sine_wave.h5");
    // The different frequency matters: if the file were overwritten its samples would change, and
    // the comparison of bytes below would notice.
    Result r = run({"generate", "sine", "--dest", d(), "--frequency", "10", "--no-overwrite"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.last_err(), "OutputExists: Output already exists: " + d() + "/sine_wave.h5");
    EXPECT_EQ(cli_test::slurp(dir_ / "sine_wave.h5"), before);
    // The option refuses an existing output and nothing else; a new name is written as usual.
    EXPECT_EQ(run({"generate", "sine", "--dest", d() + "/other.h5", "--no-overwrite"}).code, 0);

    r = run({"--version"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, std::string("ondrel-cli (Ondrel) ") + ondrel::ONDREL_VERSION + "\n");

    // Fixed point starts where an editor does after switching: 1 V = 1000 counts.
    ASSERT_EQ(run({"generate", "square", "--dest", d() + "/q.h5", "--type", "fixed_point", "--n", "8"}).code, 0);
    Samples s = stored_samples(dir_ / "q.h5");
    ASSERT_EQ(s.type, "int16");
    std::int16_t first = 0;
    // Copies two bytes because the samples are kept as characters, which need not be aligned for
    // an int16.
    std::memcpy(&first, s.bytes.data(), 2);
    // The square starts in its high half, so its first sample is the default amplitude itself.
    EXPECT_EQ(first, 1000);
    // Noise editors keep their ranges in fixed point.
    EXPECT_EQ(*ondrel::start_value(*ondrel::find_waveform("gaussian"), "scale_factor", {.fixed_point = true}), 1.0);
}

TEST_F(Cli, HelpStatesUnitsFormatsAndExitCodes) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> says;
    };
    // The texts are fragments that must occur somewhere in the output. The sine case puts --type
    // before --help, so the help has to follow the options given: the amplitude is then in counts.
    // For gaussian, --frequency is a second name of the variance. "help sweep" shows that a
    // waveform key works as a topic.
    const std::vector<Case> cases = {
        {{"generate", "pulse_train", "--help"},
         {"--pulse-width [s]", "SECONDS", "0.0005 s", "--pulse-frequency, --frequency [Hz]", "Exit status"}},
        {{"generate", "impulse", "--help"}, {"--location [samples]", "SAMPLE INDEX", "percent of the record"}},
        {{"generate", "sine", "--type", "fixed_point", "--help"},
         {"--amplitude [counts]", "1000 counts", "1 V = 1000 counts", "in fixed point"}},
        {{"generate", "gaussian", "--help"}, {"--variance, --frequency [V^2]", "--seed", "fresh 64-bit seed"}},
        {{"help", "formats"}, {"WAV", ".parquet .pq", "ondrel.recipe", "MAT (Level 4, Level 5 and version 7.3)"}},
        {{"help", "exit-codes"}, {"0  success", "1  refused or failed", "2  usage error"}},
        {{"help", "units"}, {"seconds", "sample index", "counts"}},
        {{"help", "seeds"}, {"64-bit", "--recipe"}},
        {{"help", "sweep"}, {"--initial-frequency [Hz]"}},
        {{"help", "recipe"}, {"ondrel.recipe", "MAT files carry no recipe"}},
        {{"help"}, {"ondrel-cli recipe FILE", "--version", "help topics", "exit-codes", "laplacian"}},
        {{"recipe", "--help"}, {"usage: ondrel-cli recipe FILE"}},
    };
    for (const auto& c : cases) {
        Result r = run(c.args);
        EXPECT_EQ(r.code, 0) << ::testing::PrintToString(c.args) << r.err;
        for (const auto& s : c.says) {
            EXPECT_NE(r.out.find(s), std::string::npos) << ::testing::PrintToString(c.args) << " lacks " << s;
        }
    }
    // An unknown topic is a usage mistake, so a script can tell it from a help text that was
    // printed.
    EXPECT_EQ(run({"help", "nonsense"}).code, 2);
}
