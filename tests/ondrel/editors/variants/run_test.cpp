// Run of every editor: a real synthesis into a real HDF5 file in a temporary
// folder, compared with the generator called with the editor's own record in
// the argument order of that generator (noise: the statistics the record asks
// for, since every run draws fresh entropy).
#include "ondrel/editors/editor_kinds.h"
#include "ondrel/widgets/instrument_dial.h"
#include "synthesis/generate_signal.h"
#include "variant_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

using namespace ondrel;

namespace {

// The record keys each generator takes, in its argument order.
const std::map<std::string, std::vector<const char*>>& argument_keys() {
    // The order in these lists is binding: the values are handed to call_generator by position,
    // with no names attached.
    static const std::vector<const char*> periodic = {"signal_type", "amplitude", "fs",
                                                      "frequency",   "dc_level",  "n_samples"};
    // The lambda runs once, on the first call, and the finished table lives until the program
    // ends, so the reference returned stays valid for callers.
    static const std::map<std::string, std::vector<const char*>> table = [] {
        std::map<std::string, std::vector<const char*>> t;
        for (const char* key : {"sine", "square", "triangle", "sawtooth", "reverse_sawtooth", "impulse_train",
                                "gaussian", "uniform", "laplacian"})
            t[key] = periodic;
        t["pulse_train"] = {"signal_type", "amplitude", "fs", "frequency", "dc_level", "n_samples", "pulse_width"};
        t["trapezoidal"] = {"signal_type", "amplitude", "fs",        "frequency",
                            "dc_level",    "n_samples", "rise_time", "fall_time"};
        t["sweep"] = {"signal_type", "amplitude", "fs", "dc_level", "n_samples", "f1", "f2"};
        t["exponential"] = {"signal_type", "amplitude", "fs", "dc_level", "n_samples", "t0", "rc"};
        t["damped_sine"] = {"signal_type", "amplitude", "fs", "frequency", "dc_level", "n_samples", "t0", "rc"};
        t["discrete_time_exponential"] = {"signal_type", "amplitude", "fs", "dc_level", "n_samples", "n0", "base"};
        t["exponentially_damped_discrete_sinusoid"] = {"signal_type", "amplitude", "fs", "frequency",
                                                       "dc_level",    "n_samples", "n0", "base"};
        t["impulse"] = {"signal_type", "amplitude", "fs", "dc_level", "n_samples", "location"};
        // Copying works only after the source entry has been filled. If this line stood above the
        // impulse line, operator[] would insert an empty list for impulse and step would take
        // that.
        t["step"] = t["impulse"];
        t["rectangular_pulse"] = {"signal_type", "amplitude", "fs", "dc_level", "n_samples", "start", "width"};
        t["triangle_pulse"] = t["rectangular_pulse"];
        t["trapezoidal_pulse"] = {"signal_type", "amplitude", "fs",      "dc_level", "n_samples",
                                  "location",    "rise",      "plateau", "fall"};
        return t;
    }();
    return table;
}

// Text such as signal_type stays text, and any other value goes over as a double, so an integer
// n_samples of 3000 becomes 3000.0.
GeneratorArg as_argument(const QVariant& value) {
    if (value.typeId() == QMetaType::QString) return GeneratorArg(value.toString().toStdString());
    return GeneratorArg(value.toDouble());
}

class VariantRun : public ::testing::TestWithParam<const char*> {
protected:
    // Runs once before the first editor of the suite is tested, and not again for each key.
    static void SetUpTestSuite() { variant_test::app(); }
};

}  // namespace

TEST_P(VariantRun, FileHoldsTheGeneratorsSamplesForTheEditorsRecord) {
    const std::string key = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto editor = variant_test::make(key.c_str());
    ASSERT_TRUE(editor);
    editor->show();
    // Noise keys are judged by mean and spread and the rest sample by sample, so this flag also
    // chooses the inputs typed below.
    const bool noise = key == "gaussian" || key == "uniform" || key == "laplacian";

    // Away from the start values, so that every argument is really carried.
    variant_test::type_into(editor->_dest_edit, folder.path());
    variant_test::type_into(editor->_name_edit, "run");
    // Noise needs the longer record for its statistics to settle. With independent samples and a
    // deviation of 4, the mean of 40000 scatters by about 4 / 200 = 0.02, well inside the
    // tolerance of 0.1 used further down.
    variant_test::type_into(editor->_samples_edit, noise ? "40000" : "3000");
    variant_test::type_into(editor->_amp_edit, noise ? "2" : "2.5");
    variant_test::type_into(editor->_dc_edit, noise ? "3" : "0.25");
    // The frequency field has a different meaning in some editors. For noise it carries the
    // variance, so a scale of 2 and a variance of 4 give a deviation of 2 x 2 = 4. The last branch
    // tests _freq_dial first because an editor may have no such dial.
    if (noise)
        variant_test::type_into(editor->_freq_edit, "4");
    else if (key == "trapezoidal_pulse")
        variant_test::type_into(editor->_freq_edit, "30");
    else if (editor->_freq_dial && editor->constants().FREQ_DIAL_LOG)
        variant_test::type_into(editor->_freq_edit, "440");
    variant_test::type_into(editor->_fs_edit, "44100");

    // The record is taken after the last edit and before the click, so it describes the settings
    // that this Run uses.
    const QVariantMap record = editor->parameters();
    EXPECT_EQ(record.value("n_samples").toInt(), noise ? 40000 : 3000);
    editor->_run_btn->click();
    const QString path = QDir(folder.path()).filePath("run.h5");
    ASSERT_TRUE(QFileInfo(path).isFile()) << editor->_status_log->toPlainText().toStdString();
    const std::vector<double> stored = variant_test::read_dataset(path, "/variables/run");
    ASSERT_EQ(stored.size(), noise ? 40000u : 3000u);
    // Comparing with a vector of one element checks the length as well: /fs must hold exactly one
    // value.
    EXPECT_EQ(variant_test::read_dataset(path, "/fs"), std::vector<double>{44100.0});

    // The generator with the record's values in its own argument order.
    std::vector<GeneratorArg> args;
    for (const char* name : argument_keys().at(key)) {
        // A missing key would otherwise go unnoticed, because an invalid QVariant converts to 0.0
        // and would reach the generator as a real argument.
        ASSERT_TRUE(record.contains(name)) << name;
        args.push_back(as_argument(record.value(name)));
    }
    // The seed makes the noise in expected repeatable. It must be the same number that is given to
    // the editor's generator_seed near the end of this test.
    const generate_signal generator(std::uint64_t{7});
    const SampleArray expected = generator.call_generator(editor->constants().GENERATOR_NAME, args);
    ASSERT_EQ(expected.size(), stored.size());

    if (!noise) {
        double energy = 0.0;
        for (std::size_t i = 0; i < stored.size(); ++i) {
            // The file holds float32, so the generator's double is rounded to float and widened
            // again before an exact comparison. A value of 0.1, for example, is expected as
            // 0.10000000149011612, and no tolerance is needed.
            ASSERT_EQ(stored[i], static_cast<double>(static_cast<float>(expected.value(i)))) << i;
            // Sums the distances from the DC level typed above. Samples of 0.25, 2.75 and 0.25 add
            // 0 + 2.5 + 0 = 2.5, while a flat record adds nothing and fails the check after the
            // loop.
            energy += std::fabs(stored[i] - 0.25);
        }
        EXPECT_GT(energy, 0.0) << "a record that is only its DC level";
    } else {
        // Mean 3, standard deviation scale x sqrt(variance) = 4, in the file and in a seeded call.
        for (const bool from_file : {true, false}) {
            double sum = 0.0, squares = 0.0;
            for (std::size_t i = 0; i < stored.size(); ++i) {
                const double v = from_file ? stored[i] : expected.value(i);
                sum += v;
                squares += v * v;
            }
            const double n = static_cast<double>(stored.size());
            const double mean = sum / n;
            // The variance is the mean square less the squared mean. With a mean of 3 and a
            // deviation of 4 the mean square is near 25, and 25 - 9 = 16 gives back 4.
            const double sd = std::sqrt(squares / n - mean * mean);
            EXPECT_NEAR(mean, 3.0, 0.1) << from_file;
            EXPECT_NEAR(sd, 4.0, 0.12) << from_file;
        }
        // A fresh draw each run: the file is not the seeded record.
        std::size_t equal = 0;
        // Each comparison adds 0 or 1. Two separate draws seldom agree in a float, so fewer than
        // one sample in a hundred, 400 of 40000, may match.
        for (std::size_t i = 0; i < stored.size(); ++i)
            equal += stored[i] == static_cast<double>(static_cast<float>(expected.value(i)));
        EXPECT_LT(equal, stored.size() / 100);

        // With the generator's seed set, the Run writes exactly the seeded record.
        editor->generator_seed = 7;
        // This Run replaces run.h5, so the unseeded samples had to be read earlier. The settings
        // have not changed since then, which is why expected can be used again.
        editor->_run_btn->click();
        const std::vector<double> seeded = variant_test::read_dataset(path, "/variables/run");
        ASSERT_EQ(seeded.size(), expected.size());
        for (std::size_t i = 0; i < seeded.size(); ++i)
            ASSERT_EQ(seeded[i], static_cast<double>(static_cast<float>(expected.value(i)))) << i;
    }
}

// A key listed here must also be in argument_keys(), or the at() lookup throws. The key becomes
// the test's name, so it may contain only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    AllKeys, VariantRun,
    ::testing::Values("sine", "square", "triangle", "sawtooth", "reverse_sawtooth", "impulse_train", "pulse_train",
                      "trapezoidal", "sweep", "exponential", "damped_sine", "discrete_time_exponential",
                      "exponentially_damped_discrete_sinusoid", "impulse", "step", "rectangular_pulse",
                      "triangle_pulse", "trapezoidal_pulse", "gaussian", "uniform", "laplacian"),
    [](const ::testing::TestParamInfo<const char*>& param_info) { return std::string(param_info.param); });

// Fixed point: amplitude and DC go to the generator as integer counts, and the
// file holds the generator's integers as int16.
TEST(VariantRunFixed, CountsReachTheGeneratorAndTheFile) {
    variant_test::app();
    for (const char* key : {"pulse_train", "sweep", "discrete_time_exponential", "trapezoidal_pulse", "step"}) {
        SCOPED_TRACE(key);
        QTemporaryDir folder;
        auto editor = variant_test::make(key);
        ASSERT_TRUE(editor);
        variant_test::type_into(editor->_dest_edit, folder.path());
        variant_test::type_into(editor->_name_edit, "counts");
        // The type is switched before the levels are typed, so 2500 and -300 are entered while the
        // editor is already working in counts.
        editor->_set_signal_type("fixed_point");
        variant_test::type_into(editor->_amp_edit, "2500");
        variant_test::type_into(editor->_dc_edit, "-300");
        variant_test::type_into(editor->_samples_edit, "2000");
        const QVariantMap record = editor->parameters();
        // The record must hold a true integer here. as_argument would turn 2500 and 2500.0 into
        // the same argument, so the type has to be checked on the record itself.
        EXPECT_EQ(record.value("amplitude").typeId(), QMetaType::Int);
        EXPECT_EQ(record.value("amplitude").toInt(), 2500);
        EXPECT_EQ(record.value("dc_level").toInt(), -300);
        editor->_run_btn->click();

        std::vector<GeneratorArg> args;
        for (const char* name : argument_keys().at(key)) args.push_back(as_argument(record.value(name)));
        // No seed is needed, since none of the five keys is a noise generator and a second call
        // gives the same samples.
        const SampleArray expected = generate_signal().call_generator(editor->constants().GENERATOR_NAME, args);
        // Shows that the signal type arrived as the first argument and switched the generator to
        // integers, before the values are compared.
        ASSERT_TRUE(expected.is_integer());
        const std::vector<double> stored =
            variant_test::read_dataset(QDir(folder.path()).filePath("counts.h5"), "/variables/counts");
        ASSERT_EQ(stored.size(), expected.size());
        bool moves = false;
        for (std::size_t i = 0; i < stored.size(); ++i) {
            // A count outside the int16 range is expected at the limit and not wrapped round:
            // 40000 is stored as 32767 and -40000 as -32768, while 2200 stays as it is.
            ASSERT_EQ(stored[i], std::clamp(expected.value(i), -32768.0, 32767.0)) << i;
            // One sample away from the DC level of -300 is enough. Without this a flat record on
            // both sides would pass the comparison.
            moves = moves || stored[i] != -300.0;
        }
        EXPECT_TRUE(moves);
    }
}
