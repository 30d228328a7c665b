// Every editor's constant table and hooks against the catalogue and the
// generator table, and every key opened from the main window. The editor,
// the bar's catalogue and the waveform table are included together here, so
// that their names stay apart.
#include "ondrel/editors/editor_kinds.h"
#include "ondrel/editors/sine_editor.h"
#include "ondrel/shell/main_window.h"
#include "ondrel/app/paths.h"
#include "ondrel/shell/waveform_catalogue.h"
#include "ondrel/widgets/instrument_dial.h"
#include "synthesis/catalogue.h"
#include "synthesis/generate_signal.h"
#include "variant_test_support.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QScreen>
#include <QSet>
#include <QSlider>

#include <set>
#include <string>

using namespace ondrel;

namespace {

// The tests build widgets, which need a QApplication first; app() makes one on its first call and
// returns the same object afterwards, so the tests share it.
class EditorTables : public ::testing::Test {
protected:
    static void SetUpTestSuite() { variant_test::app(); }
};

}  // namespace

// Checks each editor row against both catalogues, its own ranges and a freshly built window. A
// failed EXPECT lets the loop go on, while a failed ASSERT ends the whole test and leaves the
// later rows unchecked.
TEST_F(EditorTables, EveryTableAgreesWithTheCatalogueAndTheGenerators) {
    const auto kinds = editor_kinds();
    const QStringList keys = all_waveform_keys();
    // Both lists are indexed with the same i below, so a wrong size has to stop the test before
    // keys is read past its end.
    ASSERT_EQ(kinds.size(), 26u);
    ASSERT_EQ(keys.size(), 26);

    // One set per identity, filled across the rows: insert().second is false when an earlier row
    // already used the value, so a duplicate fails under the later row's key.
    std::set<std::string> titles, names, objects, generators, previews, classes;
    std::set<int> traces;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const EditorKind& kind = kinds[i];
        const EditorConstants& k = *kind.constants;
        SCOPED_TRACE(kind.key);
        EXPECT_EQ(QString::fromLatin1(kind.key), keys[static_cast<int>(i)]) << "catalogue order";

        // Unique identities.
        EXPECT_TRUE(titles.insert(k.WAVEFORM_TITLE).second);
        EXPECT_TRUE(names.insert(k.WAVEFORM_NAME).second);
        EXPECT_TRUE(objects.insert(k.OBJECT_NAME).second);
        EXPECT_TRUE(generators.insert(k.GENERATOR_NAME).second);
        EXPECT_TRUE(previews.insert(k.PREVIEW_KIND).second);
        // a class of its own serves one row; a family's base also wears the names of rows without one
        const std::string class_name = kind.class_name;
        if (class_name != "SineWaveEditor" && class_name != "GaussianNoiseEditor") {
            EXPECT_TRUE(classes.insert(class_name).second);
        }

        // Equal to the catalogue of the bar and of the command line.
        const ondrel::WaveformEntry* shell_entry = ondrel::find_waveform_entry(QString::fromLatin1(kind.key));
        ASSERT_NE(shell_entry, nullptr);
        EXPECT_EQ(shell_entry->icon_file, QString::fromUtf8(k.WAVEFORM_ICON));
        const ondrel::Waveform* synth_entry = ondrel::find_waveform(kind.key);
        ASSERT_NE(synth_entry, nullptr);
        EXPECT_EQ(synth_entry->generator, k.GENERATOR_NAME);
        EXPECT_EQ(synth_entry->waveform_name, k.WAVEFORM_NAME);
        // The trapezoidal pulse's dial sets the plateau, which it passes in samples.
        if (std::string(kind.key) != "trapezoidal_pulse") {
            // The dial is shown exactly when the recipe names a frequency argument. An empty name
            // with SHOW_FREQ_DIAL false compares true with true; a name with the dial hidden
            // compares false with true and fails.
            EXPECT_EQ(synth_entry->frequency_argument().empty(), !k.SHOW_FREQ_DIAL);
        }

        // Ranges.
        EXPECT_LT(k.AMP_DIAL_MIN, k.AMP_DIAL_MAX);
        EXPECT_GE(k.AMP_DIAL_DEFAULT, k.AMP_DIAL_MIN);
        EXPECT_LE(k.AMP_DIAL_DEFAULT, k.AMP_DIAL_MAX);
        EXPECT_LT(k.FREQ_DIAL_MIN, k.FREQ_DIAL_MAX);
        EXPECT_GE(k.FREQ_DIAL_DEFAULT, k.FREQ_DIAL_MIN);
        EXPECT_LE(k.FREQ_DIAL_DEFAULT, k.FREQ_DIAL_MAX);
        // A logarithmic scale has no place for zero or negative values, so such a dial needs a
        // minimum above 0.
        if (k.FREQ_DIAL_LOG) {
            EXPECT_GT(k.FREQ_DIAL_MIN, 0.0);
        }
        // 24000 is half of 48000, the sampling frequency that the typed readout tests find in an
        // untouched editor, so a limited dial does not start above that half.
        if (k.LIMIT_FREQ_TO_NYQUIST) {
            EXPECT_LE(k.FREQ_DIAL_DEFAULT, 24000.0);
        }
        EXPECT_LE(k.DC_VALUE_MIN, 0.0);
        EXPECT_GE(k.DC_VALUE_MAX, 0.0);
        EXPECT_FALSE(k.SWAP_TUMBLER_COLUMNS);
        EXPECT_TRUE(k.PREVIEW_ROW_SPAN == 2 || k.PREVIEW_ROW_SPAN == 3);
        const bool third_row_beside_the_preview = std::string(kind.key) == "modulated";
        // The height follows the preview's row span, 860 for 3 and 780 for 2, except that
        // pulse_train and modulated expect 860 whatever their span. Another span 2 editor of 860
        // needs its key added here.
        EXPECT_EQ(k.WINDOW_HEIGHT,
                  k.PREVIEW_ROW_SPAN == 3 || std::string(kind.key) == "pulse_train" || third_row_beside_the_preview
                      ? 860
                      : 780);

        // The built window: identity, size, and the argument count its hooks produce.
        std::unique_ptr<SineWaveEditor> editor(kind.make());
        EXPECT_EQ(editor->objectName(), QString::fromLatin1(k.OBJECT_NAME));
        EXPECT_EQ(editor->windowTitle(), QString::fromUtf8(k.WAVEFORM_TITLE));
        // The table's size, shrunk to a smaller screen (the faceplate then scrolls).
        const QRect area = editor->screen()->availableGeometry();
        // boundedTo takes the smaller width and the smaller height separately. With 1366 x 768
        // available the bound is 1350 x 728, so a table size of 880 x 860 is expected as 880 x
        // 728.
        EXPECT_EQ(editor->size(), QSize(880, k.WINDOW_HEIGHT).boundedTo(QSize(area.width() - 16, area.height() - 40)));
        EXPECT_EQ(editor->_name_edit->text(), QString::fromLatin1(k.WAVEFORM_NAME));
        EXPECT_EQ(editor->_freq_dial != nullptr, k.SHOW_FREQ_DIAL);
        EXPECT_EQ(editor->_preview->kind(), QString::fromLatin1(k.PREVIEW_KIND));
        // A kind the preview does not know would draw the sine: all traces differ.
        EXPECT_TRUE(traces.insert(static_cast<int>(editor->_preview->trace_kind())).second);
        const auto argument_names = generator_argument_names(k.GENERATOR_NAME);
        const QVariantMap record = editor->parameters();
        // Adds the positional values built from the record to the editor's extra ones. The sum may
        // fall short of the full argument list, but not of its required part, and may not exceed
        // the list.
        const int produced = static_cast<int>(editor->_generator_positional_args(record).size() +
                                              editor->_generator_extra_args().size());
        // every argument the generator needs; optional ones left out run at their start values
        const Waveform* row = find_waveform(k.WAVEFORM_KEY);
        EXPECT_GE(produced, static_cast<int>(row->required_arguments())) << k.WAVEFORM_KEY;
        EXPECT_LE(produced, static_cast<int>(argument_names.size())) << k.WAVEFORM_KEY;
        // Every value handed to the generator is set.
        for (const QVariant& v : editor->_generator_positional_args(record)) EXPECT_TRUE(v.isValid());

        // Every slider and readout of the window carries an accessible name.
        for (QSlider* slider : editor->findChildren<QSlider*>()) EXPECT_FALSE(slider->accessibleName().isEmpty());
        for (QLineEdit* edit : editor->findChildren<QLineEdit*>())
            EXPECT_FALSE(edit->accessibleName().isEmpty()) << edit->text().toStdString();
    }
}

TEST_F(EditorTables, VariantControlsAreNamedAfterTheirCaptions) {
    struct Case {
        const char* key;
        QStringList names;
    };
    const Case cases[] = {
        {"pulse_train", {"Pulse width", "Pulse width readout"}},
        {"trapezoidal", {"Rise time", "Rise time readout", "Fall time", "Fall time readout"}},
        {"sweep", {"Initial frequency", "Initial frequency readout", "Final frequency", "Final frequency readout"}},
        {"exponential", {"Initial time instant (milliseconds)", "Exponential time constant (microseconds) readout"}},
        {"discrete_time_exponential", {"Initial sample", "Numerical base", "Numerical base readout"}},
        {"exponentially_damped_discrete_sinusoid", {"Digital frequency", "Numerical base"}},
        {"impulse", {"Location where the impulse occurs", "Location where the impulse occurs readout"}},
        {"step", {"Location where the step occurs"}},
        {"rectangular_pulse", {"Initial sample", "Pulse length", "Pulse length readout"}},
        {"trapezoidal_pulse",
         {"Location where the pulse occurs", "Plateau duration", "Rise time", "Fall time readout"}},
        {"gaussian", {"Scale factor", "Variance", "Sequence mean", "Sequence mean readout"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        auto editor = variant_test::make(c.key);
        ASSERT_TRUE(editor);
        QSet<QString> present;
        // findChildren searches the whole widget tree, so nested controls are found too. Unnamed
        // widgets add an empty string, which no case asks for, and equal names fall together in
        // the set.
        for (QWidget* w : editor->findChildren<QWidget*>()) present.insert(w->accessibleName());
        for (const QString& name : c.names) EXPECT_TRUE(present.contains(name)) << name.toStdString();
    }
}

// Opens each editor, types a name, closes it, moves the main window and opens it again. The second
// opening has to reuse the same object, typed text included, and place it anew.
TEST_F(EditorTables, EveryKeyOpensItsOwnEditorOnceAndKeepsItsValues) {
    MainWindow window;
    window.show();
    QApplication::processEvents();
    for (const EditorKind& kind : editor_kinds()) {
        SCOPED_TRACE(kind.key);
        const QString key = QString::fromLatin1(kind.key);
        window._open_editor(key);
        auto* editor = qobject_cast<SineWaveEditor*>(window.owned_window(key));
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->objectName(), QString::fromLatin1(kind.constants->OBJECT_NAME));
        EXPECT_TRUE(editor->isVisible());
        variant_test::type_into(editor->_name_edit, "kept");
        // Closing must only hide the window: the pointer is used again right below, and a close
        // that deleted the editor would leave it dangling.
        editor->close();
        EXPECT_FALSE(editor->isVisible());

        // The main window moved meanwhile: the next opening places the editor beside it again.
        window.move(window.pos() + QPoint(7, 3));
        // Handles the pending move before the reopening, whose expected place is worked out from
        // the window's frame.
        QApplication::processEvents();
        window._open_editor(key);
        EXPECT_EQ(window.owned_window(key), editor) << "built once";
        EXPECT_TRUE(editor->isVisible());
        // The expected place is computed from the geometry as it is now, so the check does not
        // depend on one screen size.
        EXPECT_EQ(editor->pos(),
                  place_beside(window.frameGeometry(), framed_size(editor), editor->screen()->availableGeometry()));
        EXPECT_EQ(editor->_name_edit->text(), QStringLiteral("kept"));
        editor->close();
    }
}

TEST_F(EditorTables, ThePopupsDispatchEveryKeyOneTurnLater) {
    MainWindow window;
    window.show();
    const std::pair<void (MainWindow::*)(const QString&), const WaveformTable*> families[] = {
        {&MainWindow::_on_periodic_waveform, &PERIODIC_WAVEFORMS},
        {&MainWindow::_on_non_periodic_waveform, &NON_PERIODIC_WAVEFORMS},
        {&MainWindow::_on_white_noise, &WHITE_NOISE_WAVEFORMS},
    };
    int opened = 0;
    for (const auto& [dispatch, table] : families) {
        for (const auto& entry : *table) {
            (window.*dispatch)(entry.key);
            // The handler opens the editor in a later turn of the event loop, so the loop has to
            // run before the window is looked up; qWait runs it for 5 ms.
            QTest::qWait(5);
            QWidget* editor = window.owned_window(entry.key);
            ASSERT_NE(editor, nullptr) << entry.key.toStdString();
            EXPECT_TRUE(editor->isVisible());
            ++opened;
        }
    }
    // Guards against a key missing from the popups: the three tables together must hold as many
    // entries as there are editor kinds, 26 in the first test.
    EXPECT_EQ(opened, 26);
}
