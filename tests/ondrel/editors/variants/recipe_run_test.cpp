// An editor's Run writes the recipe of its record into the file, and that
// recipe makes the same samples again, bit for bit, noise included (each Run
// draws a fresh seed and stores it).
#include "ondrel/widgets/instrument_tumbler.h"
#include "quarnel/parquet/codec.h"
#include "synthesis/recipe.h"
#include "synthesis/save_signal.h"
#include "variant_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTextEdit>
#include <QTemporaryDir>

#include <cstring>

using namespace ondrel;

namespace {

// The stored samples of a signal file as doubles (exact images of int16/float32).
std::vector<double> stored(const QString& path, const std::string& name) {
    // The suffix picks the reader. An .h5 path is read as the HDF5 dataset named after the signal;
    // any other path is read as Parquet, where name plays no part and column 0 is taken.
    if (path.endsWith(QStringLiteral(".h5"))) return variant_test::read_dataset(path, "/variables/" + name);
    // Widening float32 to double on reading lets the final return fetch the column as double. The
    // change is exact, so a bitwise comparison afterwards still speaks for the stored values.
    Quarnel::parquet::Table t = Quarnel::parquet::read_parquet_table(path.toStdString(), {.widen_float32 = true});
    const auto& c = t.columns.at(0);
    if (c.type == Quarnel::parquet::ColumnType::Int16) {
        const auto& v = c.get<std::int16_t>();
        // Building the vector from the iterator pair converts each int16 to double, which holds
        // any int16 exactly.
        return {v.begin(), v.end()};
    }
    return c.get<double>();
}

// memcmp is stricter than == in one way and looser in another: 0.0 and -0.0 differ, while two NaNs
// with the same bits match. The size test must come first, or memcmp could read past the end of a
// shorter b.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace

TEST(VariantRecipe, EditorRunsCarryRecipesThatReplayExactly) {
    variant_test::app();
    struct Case {
        const char* key;
        const char* format;
        const char* suffix;
        const char* type;
    };
    const Case cases[] = {
        {"pulse_train", "HDF5", ".h5", "floating_point"},    {"sweep", "Parquet", ".parquet", "fixed_point"},
        {"trapezoidal_pulse", "HDF5", ".h5", "fixed_point"}, {"gaussian", "HDF5", ".h5", "floating_point"},
        {"laplacian", "Parquet", ".parquet", "fixed_point"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Two folders are needed because the Run and the replay both save under the name "run"; in
        // one folder they would share a path.
        QTemporaryDir folder, again;
        auto editor = variant_test::make(c.key);
        ASSERT_TRUE(editor);
        variant_test::type_into(editor->_dest_edit, folder.path());
        variant_test::type_into(editor->_name_edit, "run");
        editor->_set_signal_type(QString::fromLatin1(c.type));
        variant_test::type_into(editor->_samples_edit, "3000");
        editor->_format_tumbler->setCurrentText(QString::fromLatin1(c.format), false);
        editor->_run_btn->click();
        const QString path = QDir(folder.path()).filePath(QStringLiteral("run") + QString::fromLatin1(c.suffix));
        ASSERT_TRUE(QFileInfo(path).isFile()) << editor->_status_log->toPlainText().toStdString();

        // The recipe comes out of the saved file and not from the editor, so a field that was not
        // written there cannot pass these checks.
        const Recipe r = parse_recipe(read_recipe(path.toStdString()));
        EXPECT_EQ(r.key, c.key);
        EXPECT_EQ(r.signal_type, c.type);
        EXPECT_EQ(r.n_samples, 3000u);
        EXPECT_EQ(r.file_format, c.format);
        EXPECT_EQ(r.signal_name, "run");
        // This works in both directions: a generator that draws random numbers must have a seed
        // stored, and one that does not must have none.
        EXPECT_EQ(r.seed.has_value(), generator_uses_seed(r.generator));

        // The replay uses nothing but r. The editor takes no further part, so equal samples mean
        // that the recipe alone is enough.
        const SampleArray samples = run_recipe(r);
        const auto copy = save_signal(samples, r.signal_name, again.path().toStdString() + "/", r.file_format, r.fs,
                                      SignalType(r.signal_type));
        const std::vector<double> first = stored(path, "run");
        // Without this size check two empty reads would count as the same bits.
        ASSERT_EQ(first.size(), 3000u);
        EXPECT_TRUE(same_bits(first, stored(QString::fromStdString(copy.string()), "run")));
    }
}

TEST(VariantRecipe, EachNoiseRunDrawsAndStoresItsOwnSeed) {
    QTemporaryDir folder;
    auto editor = variant_test::make("uniform");
    ASSERT_TRUE(editor);
    variant_test::type_into(editor->_dest_edit, folder.path());
    const QString path = QDir(folder.path()).filePath(QStringLiteral("uniform_white_noise.h5"));
    editor->_run_btn->click();
    const Recipe a = parse_recipe(read_recipe(path.toStdString()));
    // These samples must be read before the next click, because each Run of this test writes to
    // the same path.
    const std::vector<double> first = variant_test::read_dataset(path, "/variables/uniform_white_noise");
    editor->_run_btn->click();
    const Recipe b = parse_recipe(read_recipe(path.toStdString()));
    // Both seeds are optional values, so they must be present before they are dereferenced below.
    ASSERT_TRUE(a.seed && b.seed);
    EXPECT_NE(*a.seed, *b.seed);
    EXPECT_FALSE(same_bits(first, variant_test::read_dataset(path, "/variables/uniform_white_noise")));
    // A seed set on the editor is the seed stored.
    editor->generator_seed = 99;
    editor->_run_btn->click();
    EXPECT_EQ(parse_recipe(read_recipe(path.toStdString())).seed, 99u);
}
