// The expression and arbitrary waveform editors, driven as a user drives them:
// their Run writes the generator's own samples, a formula that does not read
// shows where and why and makes no file, points come from real CSV and HDF5
// files through the program's file opener, and bad points are named.
#include "ondrel/editors/variants/arbitrary_editor.h"
#include "ondrel/editors/variants/expression_editor.h"
#include "ondrel/widgets/circular_gauge.h"
#include "synthesis/generate_signal.h"
#include "synthesis/recipe.h"
#include "synthesis/run.h"
#include "../test_support.h"
#include "variant_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <hdf5.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

using namespace ondrel;

namespace {

// What a file written by Run holds under "/variables/<name>".
std::vector<double> stored_of(const QString& folder, const QString& name) {
    return variant_test::read_dataset(QDir(folder).filePath(name + ".h5"), "/variables/" + name.toStdString());
}

// The generator's samples as the file stores them (float32, or int16 in fixed point).
std::vector<double> expected_stored(const SampleArray& samples) {
    return stored_samples(samples, samples.is_integer());
}

bool wait_until(const std::function<bool()>& done, int ms = 2000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QTest::qWait(10);
    return done();
}

void write_text(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// An HDF5 file with one dataset of doubles at the root (and a scalar fs
// beside it, as many recorders add), written with the HDF5 library itself.
void write_h5(const QString& path, const char* name, const std::vector<double>& values) {
    const hid_t f = H5Fcreate(path.toUtf8().constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    ASSERT_GE(f, 0);
    const hsize_t dims[1] = {values.size()};
    const hid_t space = H5Screate_simple(1, dims, nullptr);
    const hid_t d = H5Dcreate2(f, name, H5T_IEEE_F64LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    H5Dwrite(d, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
    H5Dclose(d);
    H5Sclose(space);
    const hid_t scalar = H5Screate(H5S_SCALAR);
    const double fs = 8000.0;
    const hid_t r = H5Dcreate2(f, "fs", H5T_IEEE_F64LE, scalar, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    H5Dwrite(r, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, &fs);
    H5Dclose(r);
    H5Sclose(scalar);
    H5Fclose(f);
}

bool folder_is_empty(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty();
}

class ExpressionArbitrary : public ::testing::Test {
protected:
    static void SetUpTestSuite() { variant_test::app(); }
};

}  // namespace

TEST_F(ExpressionArbitrary, ExpressionRunWritesTheGeneratorsSamples) {
    struct Case {
        const char* formula;
        const char* type;
        const char* seed;  // typed into the seed readout ("" leaves it empty)
    };
    const Case cases[] = {
        {"sin(2*pi*440*t)", "floating_point", ""},
        {"0.5*square(2*pi*100*t) + n/N - fs/48000", "fixed_point", ""},
        {"clip(randn(), -2, 2) * exp(-t*50)", "floating_point", "12345"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        QTemporaryDir folder;
        auto editor = variant_test::make<ExpressionEditor>("expression");
        ASSERT_TRUE(editor);
        editor->show();
        editor->_set_signal_type(c.type);
        variant_test::type_into(editor->_dest_edit, folder.path());
        variant_test::type_into(editor->_name_edit, "expr");
        variant_test::type_into(editor->_samples_edit, "3000");
        variant_test::type_into(editor->_fs_edit, "44100");
        variant_test::type_into(editor->_amp_edit, std::string(c.type) == "fixed_point" ? "1500" : "2.5");
        variant_test::type_into(editor->_dc_edit, std::string(c.type) == "fixed_point" ? "-200" : "0.25");
        if (*c.seed) variant_test::type_into(editor->_seed_edit, c.seed);

        // Typing waits for a pause, then the sketch draws the formula's first samples.
        editor->_preview->set_table({});
        editor->_formula_edit->setFocus();
        editor->_formula_edit->selectAll();
        QTest::keyClick(editor->_formula_edit, Qt::Key_Backspace);
        QTest::keyClicks(editor->_formula_edit, c.formula);
        ASSERT_TRUE(wait_until([&] { return editor->_preview->params().table.size() == 512u; }));
        EXPECT_FALSE(editor->_message_is_problem()) << editor->_formula_message->text().toStdString();

        const QVariantMap record = editor->parameters();
        const double amp = record.value("amplitude").toDouble();
        const double dc = record.value("dc_level").toDouble();
        editor->_run_btn->click();
        const std::vector<double> stored = stored_of(folder.path(), "expr");
        ASSERT_EQ(stored.size(), 3000u) << editor->_status_log->toPlainText().toStdString();

        // A random formula is made again from the seed the editor was given.
        const generate_signal generator(*c.seed ? std::optional<std::uint64_t>(12345) : std::nullopt);
        const SampleArray samples = generator.expression_signal_generator(c.type, amp, 44100.0, dc, 3000, c.formula);
        EXPECT_EQ(stored, expected_stored(samples));
        // The sketch is the formula itself, before amplitude and DC.
        const SampleArray raw = generate_signal(std::uint64_t{*c.seed ? 12345u : 1u})
                                    .expression_signal_generator("floating_point", 1.0, 44100.0, 0.0, 3000, c.formula);
        for (std::size_t i = 0; i < 512; ++i) ASSERT_EQ(editor->_preview->params().table[i], raw.value(i)) << i;

        // The recipe in the file holds the formula and makes the file again.
        const Recipe recipe = parse_recipe(read_recipe(QDir(folder.path()).filePath("expr.h5").toStdString()));
        ASSERT_EQ(recipe.arguments.back().text.value_or(""), c.formula);
        EXPECT_EQ(expected_stored(run_recipe(recipe)), stored);
    }
}

TEST_F(ExpressionArbitrary, FormulaErrorsShowWhereAndWhyAndMakeNoFile) {
    struct Case {
        const char* formula;
        const char* message;   // on the message line
        const char* selected;  // the text selected after Return ("" : only the caret moves)
        int caret;
    };
    const Case cases[] = {
        {"sin(2*pi*foo*t)", "At position 10 (\u2018foo\u2019)", "foo", 12},
        {"sin(2*pi*1000*t", "At position 16", "", 15},
        {"2*t +", "At position 6", "", 5},
        {"   ", "The formula is empty", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        QTemporaryDir folder;
        auto editor = variant_test::make<ExpressionEditor>("expression");
        editor->show();
        variant_test::type_into(editor->_dest_edit, folder.path());
        editor->_formula_edit->setFocus();
        editor->_formula_edit->selectAll();
        QTest::keyClick(editor->_formula_edit, Qt::Key_Backspace);
        QTest::keyClicks(editor->_formula_edit, c.formula);
        QTest::keyClick(editor->_formula_edit, Qt::Key_Home);
        QTest::keyClick(editor->_formula_edit, Qt::Key_Return);
        EXPECT_TRUE(editor->_message_is_problem());
        EXPECT_TRUE(editor->_formula_message->text().startsWith(QString::fromUtf8(c.message)))
            << editor->_formula_message->text().toStdString();
        EXPECT_EQ(editor->_formula_edit->selectedText(), QString::fromUtf8(c.selected));
        EXPECT_EQ(editor->_formula_edit->cursorPosition(), c.caret);
        // No trace drawn from a formula that does not read: a flat line.
        EXPECT_EQ(editor->_preview->params().table, std::vector<double>{0.0});

        // Run: the editors' error box and status, no sample, no file.
        editor->_formula_edit->setCursorPosition(0);
        editor_test::MessageBoxWatcher boxes;
        editor->_run_btn->click();
        EXPECT_EQ(boxes.seen.count, 1);
        EXPECT_EQ(boxes.seen.icon, QMessageBox::Critical);
        EXPECT_TRUE(boxes.seen.text.startsWith("Could not synthesize the signal:\nformula "))
            << boxes.seen.text.toStdString();
        EXPECT_TRUE(editor->_status_log->toPlainText().startsWith("Error: formula "));
        EXPECT_EQ(editor->_circular_gauge->value(), 0.0);
        EXPECT_TRUE(folder_is_empty(folder.path()));
        // and the caret is back at the problem.
        EXPECT_EQ(editor->_formula_edit->cursorPosition(), c.caret);
    }
}

TEST_F(ExpressionArbitrary, ResultsThatAreNotFiniteAreNamedByTheirFirstSample) {
    // log(t - 0.01) is NaN up to t = 0.01 s; 1/(n - 1000) is infinite at sample 1000,
    // beyond the sketch, so only the Run finds it.
    const struct {
        const char* formula;
        const char* named;
        bool in_sketch;
    } cases[] = {{"log(t - 0.01)", "gives nan at sample 0", true}, {"1/(n - 1000)", "gives inf at sample 1000", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        QTemporaryDir folder;
        auto editor = variant_test::make<ExpressionEditor>("expression");
        editor->show();
        variant_test::type_into(editor->_dest_edit, folder.path());
        variant_test::type_into(editor->_formula_edit, c.formula);
        EXPECT_EQ(editor->_message_is_problem(), c.in_sketch);
        if (c.in_sketch) {
            EXPECT_TRUE(editor->_formula_message->text().contains(c.named));
        }

        editor_test::MessageBoxWatcher boxes;
        editor->_run_btn->click();
        EXPECT_EQ(boxes.seen.count, 1);
        EXPECT_TRUE(boxes.seen.text.contains(c.named)) << boxes.seen.text.toStdString();
        EXPECT_TRUE(folder_is_empty(folder.path()));
        EXPECT_TRUE(editor->_message_is_problem());
        EXPECT_TRUE(editor->_formula_message->text().contains(c.named))
            << editor->_formula_message->text().toStdString();
    }
}

TEST_F(ExpressionArbitrary, ArbitraryRunWritesTheGeneratorsSamples) {
    struct Case {
        const char* points;
        const char* frequency;
        const char* type;
        std::vector<double> table;
    };
    const Case cases[] = {
        {"0, 1, 0.5, -1", "440", "floating_point", {0, 1, 0.5, -1}},
        {"3 -3 1e-1", "1000", "fixed_point", {3, -3, 0.1}},
        {"0; 2;4 ;2", "97.5", "floating_point", {0, 2, 4, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        QTemporaryDir folder;
        auto editor = variant_test::make<ArbitraryEditor>("arbitrary");
        ASSERT_TRUE(editor);
        editor->show();
        editor->_set_signal_type(c.type);
        variant_test::type_into(editor->_dest_edit, folder.path());
        variant_test::type_into(editor->_name_edit, "arb");
        variant_test::type_into(editor->_samples_edit, "2500");
        variant_test::type_into(editor->_freq_edit, c.frequency);
        variant_test::type_into(editor->_amp_edit, std::string(c.type) == "fixed_point" ? "2000" : "1.5");
        variant_test::type_into(editor->_dc_edit, std::string(c.type) == "fixed_point" ? "100" : "-0.5");
        variant_test::type_into(editor->_points_edit, c.points);
        EXPECT_FALSE(editor->_message_is_problem()) << editor->_points_message->text().toStdString();
        EXPECT_TRUE(editor->_points_message->text().startsWith(QString::number(c.table.size()) + " points"));

        // The sketch: the period scaled to a peak of 1.
        double peak = 0.0;
        for (double v : c.table) peak = std::max(peak, std::fabs(v));
        std::vector<double> shape = c.table;
        for (double& v : shape) v /= peak;
        EXPECT_EQ(editor->_preview->params().table, shape);

        const QVariantMap record = editor->parameters();
        editor->_run_btn->click();
        const std::vector<double> stored = stored_of(folder.path(), "arb");
        ASSERT_EQ(stored.size(), 2500u) << editor->_status_log->toPlainText().toStdString();
        const SampleArray samples = generate_signal().arbitrary_waveform_generator(
            c.type, record.value("amplitude").toDouble(), 48000.0, record.value("frequency").toDouble(),
            record.value("dc_level").toDouble(), 2500, c.table);
        EXPECT_EQ(stored, expected_stored(samples));
    }
}

TEST_F(ExpressionArbitrary, PointsComeFromColumnsOfRealCsvAndHdf5Files) {
    QTemporaryDir folder, sources;
    const std::vector<double> wave = {0.0, 0.25, 1.0, -0.125, -0.75, 0.1};
    const QString csv = QDir(sources.path()).filePath("period.csv");
    write_text(csv, "time,wave\n0,0\n1,0.25\n2,1\n3,-0.125\n4,-0.75\n5,0.1\n");
    // A long period in full double precision: far more text than a line edit takes by default.
    std::vector<double> long_wave(4000);
    for (std::size_t k = 0; k < long_wave.size(); ++k)
        long_wave[k] = 0.7 * std::sin(2.0 * std::numbers::pi * double(k) / 4000.0) + 1e-3 / 3;
    const QString h5 = QDir(sources.path()).filePath("period.h5");
    write_h5(h5, "period", long_wave);

    auto editor = variant_test::make<ArbitraryEditor>("arbitrary");
    editor->show();
    variant_test::type_into(editor->_dest_edit, folder.path());
    variant_test::type_into(editor->_name_edit, "loaded");

    // Two columns: the user is asked, the first one of more than one value offered first.
    QStringList offered;
    QString preselected;
    QTimer answer;
    answer.setInterval(5);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        offered = dialog->comboBoxItems();
        preselected = dialog->textValue();
        dialog->setTextValue(offered.value(1));
        dialog->accept();
    });
    answer.start();
    ASSERT_TRUE(editor->_load_points_file(csv));
    answer.stop();
    EXPECT_EQ(offered, (QStringList{"time (6 values)", "wave (6 values)"}));
    EXPECT_EQ(preselected, "time (6 values)");
    EXPECT_EQ(parse_points(editor->_points_text().toStdString()), wave);
    EXPECT_TRUE(editor->_points_message->text().startsWith("From 'period.csv', column 'wave': 6 points"))
        << editor->_points_message->text().toStdString();

    // One dataset of more than one value (fs is a single value): loaded without a question.
    editor->_points_edit->setText("1, -1");
    editor->choose_column = [](const QStringList&, int) -> std::optional<int> {
        ADD_FAILURE() << "asked for a column";
        return std::nullopt;
    };
    ASSERT_TRUE(editor->_load_points_file(h5));
    EXPECT_EQ(parse_points(editor->_points_text().toStdString()), long_wave);

    // The recipe holds the points: the file is made again without the source.
    editor->_run_btn->click();
    const QString path = QDir(folder.path()).filePath("loaded.h5");
    ASSERT_TRUE(QFileInfo(path).isFile()) << editor->_status_log->toPlainText().toStdString();
    QFile::remove(h5);
    QFile::remove(csv);
    const Recipe recipe = parse_recipe(read_recipe(path.toStdString()));
    ASSERT_TRUE(recipe.arguments.back().points);
    EXPECT_EQ(*recipe.arguments.back().points, long_wave);
    EXPECT_EQ(expected_stored(run_recipe(recipe)), stored_of(folder.path(), "loaded"));

    // A column the file does not have, and a file that is not there: named, the points stay.
    editor_test::MessageBoxWatcher boxes;
    EXPECT_FALSE(editor->_load_points_file(path, QStringLiteral("nope")));
    EXPECT_EQ(boxes.seen.count, 1);
    EXPECT_TRUE(boxes.seen.text.startsWith("Could not load the points:\n'loaded.h5' has no numeric column 'nope'"))
        << boxes.seen.text.toStdString();
    EXPECT_FALSE(editor->_load_points_file(QDir(sources.path()).filePath("missing.csv")));
    EXPECT_EQ(boxes.seen.count, 2);
    EXPECT_TRUE(boxes.seen.text.startsWith("Could not load the points:\n")) << boxes.seen.text.toStdString();
    EXPECT_TRUE(boxes.seen.text.contains("missing.csv")) << boxes.seen.text.toStdString();
    EXPECT_EQ(parse_points(editor->_points_text().toStdString()), long_wave);
}

TEST_F(ExpressionArbitrary, BadPointsAreNamedAndMakeNoFile) {
    const struct {
        const char* points;
        const char* message;
    } cases[] = {
        {"0, 1, x, 2", "points: item 3, 'x', is not a number"},
        {"0, 1,, 2e", "points: item 3, '2e', is not a number"},
        {"5", "points must hold at least 2 values, got 1"},
        {"0 0 0", "points are all 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.points);
        QTemporaryDir folder;
        auto editor = variant_test::make<ArbitraryEditor>("arbitrary");
        editor->show();
        variant_test::type_into(editor->_dest_edit, folder.path());
        variant_test::type_into(editor->_points_edit, c.points);
        EXPECT_TRUE(editor->_message_is_problem());
        EXPECT_TRUE(editor->_points_message->text().startsWith(c.message))
            << editor->_points_message->text().toStdString();

        editor_test::MessageBoxWatcher boxes;
        editor->_run_btn->click();
        EXPECT_EQ(boxes.seen.count, 1);
        EXPECT_EQ(boxes.seen.text,
                  QStringLiteral("Could not synthesize the signal:\n") + editor->_points_message->text());
        EXPECT_TRUE(folder_is_empty(folder.path()));
    }
}
