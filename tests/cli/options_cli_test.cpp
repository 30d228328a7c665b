// The command line that scripts rely on: every command's --help lists the
// options it takes, old spellings keep working, usage mistakes are one line
// naming the option (exit 2), "-" streams, numbers take units and prefixes,
// and clipping is counted.
#include "cli_support.h"
#include "quarnel/json.h"
#include "synthesis/generate_signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using cli_test::Cli;
using cli_test::Result;

namespace {

// The option words ("--level") of the option lines of a help text: lines
// that start with blanks and "-" (the help's option table).
std::set<std::string> listed_options(const std::string& help) {
    // A set drops repeats and order, so a caller compares which options are listed and not how the
    // table is laid out.
    std::set<std::string> words;
    std::istringstream in(help);
    for (std::string line; std::getline(in, line);) {
        const auto first = line.find_first_not_of(' ');
        // The test for npos comes first because a blank line has no character to index. Lines
        // flush with the left margin (first == 0) are skipped even when they begin with "-", so an
        // option has to be indented to count.
        if (first == std::string::npos || first == 0 || line[first] != '-') continue;
        // The word ends at the next blank. When there is none, find returns npos and the oversized
        // count is cut to the end of the line by substr. For "  --pulse-frequency, --frequency
        // [Hz]" the head is "--pulse-frequency,", so a second name written after a comma and a
        // blank is not collected.
        std::string head = line.substr(first, line.find(' ', first) - first);
        std::istringstream names(head);
        // Names joined by commas without blanks are taken apart here, and the filter below drops
        // short forms with a single dash. A trailing comma adds no empty name, because getline
        // then finds nothing left to read.
        for (std::string n; std::getline(names, n, ',');)
            if (n.starts_with("--")) words.insert(n);
    }
    return words;
}

// Single quotes keep the shell from expanding blanks or "$" in s. Nothing is escaped, so s must
// not contain a single quote itself.
std::string sh_quote(const std::string& s) {
    return "'" + s + "'";
}

// Extends the Cli fixture, which supplies run(), d() and dir_, with shell lines for pipes and
// redirections and with small input files.
class OptionsCli : public Cli {
protected:
    // Runs a shell line with ondrel-cli on the PATH, in the test's folder.
    Result shell(const std::string& line) {
        // ONDREL_CLI_PATH names the executable itself, while PATH needs its folder.
        const std::string bin = fs::path(ONDREL_CLI_PATH).parent_path().string();
        // The program's folder goes in front of the inherited PATH, so the tested build wins over
        // an installed one while tools such as python3 are still found. The line is appended
        // unquoted on purpose: its pipes, "<" and "&&" have to reach the shell as syntax.
        return cli_test::run_process({"/bin/sh", "-c", "PATH=" + sh_quote(bin) + ":\"$PATH\"; " + line}, dir_, dir_);
    }
    // Binary mode keeps "\n" as one byte. The stream is a temporary, so the file is flushed and
    // closed before the next statement starts a process that reads it. A folder in the name must
    // exist already, since the stream does not create it.
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
};

// The sets are compared for equality, so adding an option to one of these commands, or dropping
// one, means changing the lists here too.
TEST_F(OptionsCli, EveryHelpListsExactlyTheCommandsOptions) {
    // The options shared by list, summary and dump. dump takes exactly these, which is why "dump
    // --json" is expected to be a usage mistake further down.
    const std::set<std::string> reading = {"--help",  "--from",   "--columns",   "--quantities",
                                           "--names", "--header", "--delimiter", "--encoding",
                                           "--quiet", "--fs",     "--dtype"};
    // The set is taken by value, so each call extends its own copy and the shared base stays as it
    // is for the next command.
    auto with = [](std::set<std::string> s, std::initializer_list<const char*> more) {
        for (const char* m : more) s.insert(m);
        return s;
    };
    // The options shared by convert and merge; each of them adds its own in the cases below.
    const std::set<std::string> converting = {"--help",         "--to",          "--dest",      "--from",
                                              "--quiet",        "--pattern",     "--recursive", "--columns",
                                              "--no-overwrite", "--compression", "--level"};
    const std::vector<std::pair<std::string, std::set<std::string>>> cases = {
        {"list", with(reading, {"--recursive", "--json"})},
        {"summary", with(reading, {"--recursive", "--json"})},
        {"dump", reading},
        {"convert", with(converting, {"--skip-invalid", "--as-table", "--fs", "--dtype", "--name", "--extension",
                                      "--signal", "--header", "--delimiter", "--encoding", "--keep-tree"})},
        {"merge", with(converting, {"--layout", "--no-source-columns"})},
    };
    for (const auto& [command, options] : cases) {
        Result r = run({command, "--help"});
        EXPECT_EQ(r.code, 0) << command << r.err;
        // The whole help text is printed on a mismatch, because the two sets alone don't show
        // whether an option is missing or just laid out differently.
        EXPECT_EQ(listed_options(r.out), options) << command << "\n" << r.out;
        // help COMMAND is the same text.
        EXPECT_EQ(run({"help", command}).out, r.out) << command;
    }
    // generate KEY --help: the arguments of the key and generate's own options.
    Result r = run({"generate", "sine", "--help"});
    ASSERT_EQ(r.code, 0) << r.err;
    // This is a search for a selection of names in the text, not a comparison of sets, so further
    // options in the help of generate do not fail the test.
    for (const char* o :
         {"--dest", "--name", "--format", "--type", "--recipe", "--duration", "--peak", "--peak-dbfs", "--no-overwrite",
          "--quiet", "--fs", "--n", "--amplitude", "--sine-frequency", "--dc-level"}) {
        // "--peak" is also the start of "--peak-dbfs", so a plain search would succeed without the
        // option itself. Looking for "--peak X", with its value placeholder, rules that out.
        EXPECT_NE(r.out.find(std::string(o) + (std::string(o) == "--peak" ? " X" : "")), std::string::npos) << o;
    }
}

TEST_F(OptionsCli, OldSpellingsAreAccepted) {
    write("t.csv", "a,b\n1,2\n3,4\n");
    ASSERT_EQ(run({"generate", "sine", "--dest", d() + "/p/s.parquet", "--n", "8"}).code, 0);
    // The file lies one folder down so that the --keep-tree cases can tell a kept folder
    // (k1/sub/s.parquet) from a flattened one (k2/s.parquet).
    ASSERT_EQ(run({"generate", "sine", "--dest", d() + "/m/sub/s.mat", "--n", "8"}).code, 0);
    struct Case {
        std::vector<std::string> args;
        std::string written;  // a file the call must have written ("" = none checked)
    };
    const std::string t = d() + "/t.csv";
    // Each call writes to a destination of its own, so a file left by an earlier case cannot
    // satisfy the check of a later one. The old names are tried with a separate value and with
    // "=", next to the current --header and --level. --keep-tree is tried with yes, with no and
    // bare, where bare must act like yes.
    const std::vector<Case> cases = {
        {{"convert", t, "--to", "parquet", "--has-header", "yes", "--dest", d() + "/h1"}, "h1/t.parquet"},
        {{"convert", t, "--to", "parquet", "--has-header=no", "--dest", d() + "/h2"}, "h2/t.parquet"},
        {{"convert", t, "--to", "parquet", "--header", "auto", "--dest", d() + "/h3"}, "h3/t.parquet"},
        {{"convert", d() + "/p", "--to", "hdf5", "--compression-level", "3", "--dest", d() + "/l1"}, "l1/s.h5"},
        {{"convert", d() + "/p", "--to", "hdf5", "--compression-level=3", "--dest", d() + "/l2"}, "l2/s.h5"},
        {{"convert", d() + "/p", "--to", "hdf5", "--level", "3", "--dest", d() + "/l3"}, "l3/s.h5"},
        {{"convert", d() + "/m", "--recursive", "--to", "parquet", "--keep-tree", "yes", "--dest", d() + "/k1"},
         "k1/sub/s.parquet"},
        {{"convert", d() + "/m", "--recursive", "--to", "parquet", "--keep-tree", "no", "--dest", d() + "/k2"},
         "k2/s.parquet"},
        {{"convert", d() + "/m", "--recursive", "--to", "parquet", "--keep-tree", "--dest", d() + "/k3"},
         "k3/sub/s.parquet"},
        {{"generate", "sine", "--signal-type", "fixed_point", "--dest", d() + "/st.h5", "--n", "8"}, "st.h5"},
    };
    for (const Case& c : cases) {
        Result r = run(c.args);
        EXPECT_EQ(r.code, 0) << ::testing::PrintToString(c.args) << r.err;
        EXPECT_TRUE(fs::exists(dir_ / c.written)) << ::testing::PrintToString(c.args) << "\n" << r.out;
    }
    // --has-header no: the first line is data.
    Result r = run({"dump", d() + "/h2/t.parquet"});
    // With the header switched off the line "a,b" becomes a row, so the columns have no names of
    // their own and get numbered ones such as col_1. The quotes in the search make it match the
    // whole JSON string.
    EXPECT_NE(r.out.find("\"col_1\""), std::string::npos) << r.out;
}

TEST_F(OptionsCli, UsageMistakesAreOneLineNamingTheOption) {
    write("t.csv", "a,b\n1,2\n");
    ASSERT_EQ(run({"generate", "sine", "--dest", d() + "/s.h5", "--n", "8"}).code, 0);
    const std::string t = d() + "/t.csv", h5 = d() + "/s.h5";
    // The cases cover a bad value, an unknown option, an option convert lists but refuses for this
    // input (--fs with HDF5), an option given twice, a missing value, a value given to a flag, and
    // pairs that exclude each other. "1kV" fails on its unit, as "1kHz" is accepted elsewhere. The
    // last case gives one setting under two spellings, which counts as giving it twice.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"convert", h5, "--to", "parquet", "--level", "x"}, "--level"},
        {{"convert", h5, "--to", "parquet", "--bogus", "1"}, "--bogus"},
        {{"convert", h5, "--to", "parquet", "--fs", "1000"}, "--fs"},
        {{"convert", h5, "--to", "parquet", "--to", "csv"}, "--to"},
        {{"convert", t, "--to", "parquet", "--header", "maybe"}, "--header"},
        {{"convert", "-", "--to", "parquet"}, "--from"},
        {{"list", t, "--header", "maybe"}, "--header"},
        {{"list", t, "--columns"}, "--columns"},
        {{"summary", t, "--quiet=yes"}, "--quiet"},
        {{"summary", t, "--from", "xls"}, "--from"},
        {{"dump", t, "--json"}, "--json"},
        {{"merge", d(), "--to", "hdf5", "--dest", d() + "/m.h5", "--skip-invalid"}, "--skip-invalid"},
        {{"generate", "sine", "--dest", h5, "--fs", "abc"}, "--fs"},
        {{"generate", "sine", "--dest", h5, "--frequency", "1kV"}, "--frequency"},
        {{"generate", "sine", "--dest", h5, "--duration", "2 parsecs"}, "--duration"},
        {{"generate", "sine", "--dest", h5, "--duration", "1s", "--n", "5"}, "--duration"},
        {{"generate", "sine", "--dest", h5, "--peak", "0.5", "--peak-dbfs", "-3"}, "--peak"},
        {{"generate", "sine", "--dest", h5, "--no-overwrite=yes"}, "--no-overwrite"},
        {{"generate", "sine", "--dest", h5, "--sampling-frequency", "1", "--fs", "2"}, "--fs"},
    };
    for (const auto& [args, option] : cases) {
        Result r = run(args);
        EXPECT_EQ(r.code, 2) << ::testing::PrintToString(args) << r.err;
        // Exactly one newline means the message is a single finished line; a usage text printed
        // after it would fail here.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << ::testing::PrintToString(args) << r.err;
        EXPECT_NE(r.err.find(option), std::string::npos) << ::testing::PrintToString(args) << r.err;
        // rfind with position 0 can match at the very start and nowhere else, so this is a test
        // for a prefix.
        EXPECT_EQ(r.err.rfind("ondrel-cli: ", 0), 0u) << r.err;
    }
}

TEST_F(OptionsCli, DashStreamsAndDevicesAreWrittenAsTheyAre) {
    // A 16-bit WAV stream on standard output, read by python's wave module.
    Result r = shell(
        "ondrel-cli generate sine --type fixed_point --fs 8k --duration 0.25s --dest - | python3 -c "
        "'import wave,sys; w=wave.open(sys.stdin.buffer); print(w.getframerate(), w.getnframes(), w.getsampwidth())'");
    // The status of a pipeline is that of its last command, so this is python's result. A failure
    // of ondrel-cli shows up as a stream python cannot read.
    ASSERT_EQ(r.code, 0) << r.err;
    // 8000 Hz for 0.25 s gives 2000 frames of 2 bytes. The frame count is derived from the size in
    // the header, so the header must hold the final size when it is sent: a pipe cannot be rewound
    // to fill it in later.
    EXPECT_EQ(r.out, "8000 2000 2\n");
    // A device is not given a suffix: /dev/stdout is standard output.
    r = run({"generate", "sine", "--n", "10", "--dest", "/dev/stdout"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The first four bytes must already be the WAV header, so no path or message may go to
    // standard output ahead of the samples.
    EXPECT_EQ(r.out.substr(0, 4), "RIFF");
    EXPECT_FALSE(fs::exists("/dev/stdout.wav"));
    // Other formats need a file.
    r = run({"generate", "sine", "--dest", "-", "--format", "hdf5"});
    // Exit 1 and not 2: the options are well formed, but the request is refused.
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.last_err().find("Only WAV is written to standard output"), std::string::npos) << r.err;

    // Standard input: dump, summary, convert.
    write("t.psv", "x|y\n1|2\n3|4\n");
    r = shell("ondrel-cli dump - < t.psv");
    ASSERT_EQ(r.code, 0) << r.err;
    const Quarnel::Json doc = Quarnel::parse_json(r.out);
    EXPECT_EQ(doc.get("path")->str, "-");
    // No --delimiter was given and a stream has no suffix to go by, so "|" has to be found from
    // the text.
    EXPECT_EQ(doc.get("delimiter")->str, "|");
    // "&&" skips the summary if generating fails, and /dev/null takes the path generate prints,
    // which leaves the summary's JSON alone in r.out. The format has to be recognised from the
    // bytes, as there is neither a name nor --from.
    r = shell("ondrel-cli generate sine --n 16 --dest s.h5 >/dev/null && ondrel-cli summary --json - < s.h5");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Quarnel::parse_json(r.out).get("format")->str, "hdf5") << r.out;
    // Unlike dump and summary, convert needs --from for a stream; leaving it out is one of the
    // usage mistakes tested above.
    r = shell("ondrel-cli convert - --from csv --to parquet --dest out --quiet < t.psv");
    ASSERT_EQ(r.code, 0) << r.err;
    // With --quiet standard output holds the written path and nothing else, relative as --dest
    // was. "stdin" stands in for the stem an input file would have given.
    EXPECT_EQ(r.out, "out/stdin.parquet\n");
    EXPECT_TRUE(fs::exists(dir_ / "out" / "stdin.parquet"));
    // .psv is delimited text for convert as for the readers.
    r = run({"convert", d() + "/t.psv", "--to", "parquet", "--dest", d() + "/psv", "--quiet"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir_ / "psv" / "t.parquet"));
}

TEST_F(OptionsCli, SeveralFilesAndFoldersOneBlockEach) {
    ASSERT_EQ(run({"generate", "sine", "--dest", d() + "/in/a.h5", "--n", "8", "--fs", "4k"}).code, 0);
    ASSERT_EQ(run({"generate", "step", "--dest", d() + "/in/b.parquet", "--n", "4", "--fs", "2k"}).code, 0);
    // A file of an unknown kind in a folder must be passed over without an error: the run below
    // exits 0 and yields two documents, not three.
    write("in/notes.md", "not data\n");
    Result r = run({"summary", "--json", d() + "/in"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<Quarnel::Json> docs;
    // Each line is parsed by itself, so a document spread over several lines would fail here.
    for (std::string line; std::getline(lines, line);) docs.push_back(Quarnel::parse_json(line));
    // Has to be an ASSERT, since the lines below index docs[0] and docs[1].
    ASSERT_EQ(docs.size(), 2u) << r.out;
    EXPECT_EQ(docs[0].get("path")->str, d() + "/in/a.h5");
    EXPECT_EQ(docs[0].get("fs")->num, 4000.0);
    EXPECT_EQ(docs[0].get("n_rows")->num, 8.0);
    EXPECT_EQ(docs[1].get("format")->str, "parquet");
    EXPECT_EQ(docs[1].get("fs")->num, 2000.0);
    EXPECT_EQ(docs[1].get("variables")->items.at(0).get("max")->num, 1.0);

    r = run({"list", d() + "/in/a.h5", d() + "/in/b.parquet"});
    ASSERT_EQ(r.code, 0) << r.err;
    // A blank line stands between the blocks but not before the first. The Parquet file lists dt
    // and T besides fs, the HDF5 file just its signal and fs.
    EXPECT_EQ(r.out, "==> " + d() + "/in/a.h5 <==\nsine_wave\nfs\n\n==> " + d() +
                         "/in/b.parquet <==\nstep_signal\nfs\ndt\nT\n");
    // A file that fails is reported; the others are still read; exit 1.
    r = run({"list", d() + "/in/missing.h5", d() + "/in/a.h5"});
    EXPECT_EQ(r.code, 1);
    // The missing file comes first in the call, so finding sine_wave proves that reading went on
    // after the failure.
    EXPECT_NE(r.out.find("sine_wave"), std::string::npos);
    EXPECT_NE(r.err.find("PathMissing: "), std::string::npos) << r.err;
}

TEST_F(OptionsCli, DurationsPrefixesAndLevelsResolveIntoTheRecipe) {
    Result r =
        run({"generate", "sine", "--fs", "8k", "--frequency", "1kHz", "--duration", "250ms", "--dest", d() + "/a.h5"});
    ASSERT_EQ(r.code, 0) << r.err;
    r = run({"recipe", d() + "/a.h5"});
    ASSERT_EQ(r.code, 0) << r.err;
    const Quarnel::Json recipe = Quarnel::parse_json(r.out);
    // 8000 Hz times 0.25 s is 2000 samples: the recipe stores the resolved count and not the
    // duration text.
    EXPECT_EQ(recipe.get("n_samples")->num, 2000.0);
    EXPECT_EQ(recipe.get("fs")->num, 8000.0);
    const Quarnel::Json* args = recipe.get("arguments");
    ASSERT_NE(args, nullptr);
    // The value given as --frequency is stored under the argument's own name, with the prefix
    // worked out: 1kHz becomes 1000.
    EXPECT_EQ(args->get("sine_frequency")->get("value")->num, 1000.0);
    EXPECT_EQ(args->get("n_samples")->get("value")->num, 2000.0);

    // At 8000 Hz, "1.5min" is 90 s or 720000 samples, "20ms" is 160, and "0.5" without a unit is
    // read as seconds and gives 4000. "2k" is a count, so it goes to --n.
    for (const auto& [text, n] : std::vector<std::pair<std::string, double>>{
             {"2k", 2000}, {"1.5min", 8000.0 * 90}, {"0.5", 4000}, {"20ms", 160}}) {
        // An "m" or "s" in the text marks a duration. "0.5" has neither and is named explicitly,
        // or it would be passed to --n.
        const bool duration = text.find_first_of("ms") != std::string::npos || text == "0.5";
        r = run({"generate", "sine", "--fs", "8000", duration ? "--duration" : "--n", text, "--dest", d() + "/b.h5"});
        ASSERT_EQ(r.code, 0) << text << r.err;
        EXPECT_EQ(Quarnel::parse_json(run({"recipe", d() + "/b.h5"}).out).get("n_samples")->num, n) << text;
    }

    // A level: -6 dBFS of int16 full scale, stored as the scaled amplitude.
    r = run({"generate", "sine", "--type", "fixed_point", "--peak-dbfs", "-6", "--dest", d() + "/l.h5"});
    ASSERT_EQ(r.code, 0) << r.err;
    const double amplitude =
        Quarnel::parse_json(run({"recipe", d() + "/l.h5"}).out).get("arguments")->get("amplitude")->get("value")->num;
    // 10^(-6/20) is about 0.5012, so the amplitude is near 16422.4 counts. The recipe keeps the
    // fraction although the samples cannot.
    EXPECT_NEAR(amplitude, 32767 * std::pow(10.0, -6.0 / 20.0), 1e-6);
    r = run({"summary", "--json", d() + "/l.h5"});
    const Quarnel::Json facts = Quarnel::parse_json(r.out);
    // Stored samples are whole counts, hence the comparison with the rounded amplitude and the
    // tolerance of one count.
    EXPECT_NEAR(facts.get("variables")->items.at(0).get("max")->num, std::round(amplitude), 1.0) << r.out;
    r = run({"generate", "sine", "--peak", "0", "--dest", d() + "/z.h5"});
    EXPECT_EQ(r.code, 1) << r.err;
}

TEST_F(OptionsCli, ClippedSamplesAreCounted) {
    ondrel::generate_signal gen;
    // The signal is built in-process to get the expected count. The command below sets nothing but
    // type and amplitude, so the other figures here must equal its defaults; if a default changes,
    // the two counts drift apart.
    const auto fixed = gen.sine_wave_generator("fixed_point", 40000, 48000, 1000, 0, 1024);
    std::size_t int16_clipped = 0;
    // The int16 range is not symmetric: -32768 still fits, 32768 does not.
    for (auto v : fixed.integers()) int16_clipped += (v > 32767 || v < -32768) ? 1 : 0;
    const auto floats = gen.sine_wave_generator("floating_point", 1.5, 48000, 1000, 0, 1024);
    std::size_t wav_clipped = 0;
    // The comparison is strict, so a sample of exactly 1.0 or -1.0 is not counted.
    for (auto v : floats.floats()) wav_clipped += std::fabs(v) > 1.0 ? 1 : 0;
    // Without these two checks a signal that stayed in range would leave the test comparing counts
    // of zero.
    ASSERT_GT(int16_clipped, 0u);
    ASSERT_GT(wav_clipped, 0u);

    Result r = run({"generate", "sine", "--type", "fixed_point", "--amplitude", "40000", "--dest", d() + "/c.h5"});
    // Clipping is a warning and not a failure: the exit status stays 0 and the file is still
    // written.
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("warning: " + std::to_string(int16_clipped) + " of 1024 samples clipped to the int16 range"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::exists(dir_ / "c.h5"));
    r = run({"generate", "sine", "--amplitude", "1.5", "--dest", d() + "/c.wav", "--quiet"});
    ASSERT_EQ(r.code, 0) << r.err;
    // This run has --quiet, so the warning must appear even then.
    EXPECT_NE(r.err.find("warning: " + std::to_string(wav_clipped) + " of 1024 samples lie beyond +-1.0"),
              std::string::npos)
        << r.err;
    // Floats in HDF5 are stored as they are: nothing to say.
    r = run({"generate", "sine", "--amplitude", "1.5", "--dest", d() + "/f.h5"});
    EXPECT_EQ(r.err, "");
}

}  // namespace
