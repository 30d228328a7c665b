// The modulated-signal editor with real widgets: its Run writes the
// generator's own samples for AM, FM and PM, the active amount follows the
// modulation, typed values keep the readout conventions, the sketch shows the
// envelope, and the bar opens it.
#include "ondrel/editors/oscilloscope_preview.h"
#include "ondrel/editors/variants/modulated_editor.h"
#include "ondrel/shell/control_bar.h"
#include "ondrel/shell/main_window.h"
#include "ondrel/widgets/instrument_dial.h"
#include "ondrel/widgets/instrument_tumbler.h"
#include "synthesis/generate_signal.h"
#include "synthesis/recipe.h"
#include "../test_support.h"
#include "variant_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

using namespace ondrel;
using Control = ModulatedSignalEditor::Control;

namespace {

// Passes on a null from make instead of showing it, so every test asserts the pointer before
// touching a control.
std::unique_ptr<ModulatedSignalEditor> make_editor() {
    auto editor = variant_test::make<ModulatedSignalEditor>("modulated");
    if (editor) editor->show();
    return editor;
}

// The enum value is itself the index into _edits, and slider_of uses it for _sliders too, so a
// Control must keep the same place in both arrays.
QLineEdit* edit_of(ModulatedSignalEditor& e, Control c) {
    return e._edits[static_cast<std::size_t>(c)];
}
QSlider* slider_of(ModulatedSignalEditor& e, Control c) {
    return e._sliders[static_cast<std::size_t>(c)];
}

// Turns a tumbler to an item as a user does (the change signal goes out).
void choose(InstrumentTumbler* tumbler, const QString& shown) {
    // The text must match an item exactly, case included: for a text the tumbler does not hold,
    // indexOf gives -1 and that is what setCurrentIndex receives.
    tumbler->setCurrentIndex(static_cast<int>(tumbler->items().indexOf(shown)));
}

// Qt needs its application object before the first widget is built, so the suite sets it up once,
// ahead of all its tests.
class ModulatedEditor : public ::testing::Test {
protected:
    static void SetUpTestSuite() { variant_test::app(); }
};

}  // namespace

// The file holds exactly what the generator gives for the typed values,
// called here with its own argument order.
TEST_F(ModulatedEditor, RunWritesTheGeneratorsSamplesForEveryModulation) {
    struct Case {
        const char* modulation;  // as the tumbler shows it
        const char* shape;
        const char* amount;  // typed into the active amount's readout
        // Also picks the scale of the typed amplitude and DC: counts (2500, -300) when set,
        // otherwise 2.5 and 0.25.
        bool fixed;
    };
    // Every modulation and every shape comes up twice, and AM and PM each run once in fixed point.
    const Case cases[] = {
        {"AM", "Sine", "1.5", false},  // over-modulated
        {"AM", "Square", "0.8", true},    {"FM", "Square", "2500", false}, {"FM", "Triangle", "740", false},
        {"PM", "Triangle", "3.2", false}, {"PM", "Sine", "0.6", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.modulation) + " " + c.shape);
        QTemporaryDir folder;
        auto editor = make_editor();
        ASSERT_TRUE(editor);
        // The type goes first because switching to fixed point turns amplitude and DC into counts;
        // values typed before the switch would not stay as typed.
        if (c.fixed) editor->_set_signal_type(QStringLiteral("fixed_point"));
        variant_test::type_into(editor->_dest_edit, folder.path());
        variant_test::type_into(editor->_name_edit, "mod");
        variant_test::type_into(editor->_samples_edit, "3000");
        variant_test::type_into(editor->_fs_edit, "44100");
        variant_test::type_into(editor->_amp_edit, c.fixed ? "2500" : "2.5");
        variant_test::type_into(editor->_dc_edit, c.fixed ? "-300" : "0.25");
        variant_test::type_into(editor->_freq_edit, "3000");
        // The modulation has to be chosen before the amount is typed: _active_amount() follows the
        // tumbler, and the readouts of the other two amounts are disabled.
        choose(editor->_modulation_tumbler, c.modulation);
        choose(editor->_shape_tumbler, c.shape);
        variant_test::type_into(edit_of(*editor, Control::modulating_frequency), "230");
        variant_test::type_into(edit_of(*editor, editor->_active_amount()), c.amount);
        // The file is looked for directly after the click with no waiting, so the test relies on
        // Run finishing its work before click() returns.
        editor->_run_btn->click();

        const QString path = QDir(folder.path()).filePath("mod.h5");
        ASSERT_TRUE(QFileInfo(path).isFile()) << editor->_status_log->toPlainText().toStdString();
        const std::vector<double> stored = variant_test::read_dataset(path, "/variables/mod");
        // The tumbler shows "AM" and "Sine" while the generator takes "am" and "sine".
        const std::string modulation = QString::fromLatin1(c.modulation).toLower().toStdString();
        const std::string shape = QString::fromLatin1(c.shape).toLower().toStdString();
        const double amount = std::stod(c.amount);
        // Only the active amount comes from the case and the other two get fixed fillers. The
        // first case, AM at 1.5, passes depth 1.5, deviation 200 and index 1; an FM case at 2500
        // passes 0.5, 2500 and 1.
        const SampleArray expected = generate_signal().modulated_signal_generator(
            SignalType(c.fixed ? "fixed_point" : "floating_point"), c.fixed ? 2500.0 : 2.5, 44100.0, 3000.0,
            c.fixed ? -300.0 : 0.25, 3000.0, modulation, shape, 230.0, modulation == "am" ? amount : 0.5,
            modulation == "fm" ? amount : 200.0, modulation == "pm" ? amount : 1.0);
        ASSERT_EQ(stored.size(), expected.size());
        for (std::size_t i = 0; i < stored.size(); ++i) {
            // The expected value takes the same step as the stored one, so the comparison can be
            // exact. Fixed point is limited to the int16 range; floating point goes through float,
            // since a double such as 0.1 changes when it is kept as float32.
            const double want = c.fixed ? std::clamp(expected.value(i), -32768.0, 32767.0)
                                        : static_cast<double>(static_cast<float>(expected.value(i)));
            ASSERT_EQ(stored[i], want) << i;
        }
        // The file's recipe holds the words and makes the same samples again.
        const Recipe recipe = parse_recipe(read_recipe(path.toStdString()));
        EXPECT_EQ(recipe.key, "modulated");
        // The rerun is compared with the generator's own values, without the clamp or the float
        // cast, because run_recipe returns samples that have not been through the file.
        const SampleArray again = run_recipe(recipe);
        ASSERT_EQ(again.size(), expected.size());
        for (std::size_t i = 0; i < again.size(); ++i) ASSERT_EQ(again.value(i), expected.value(i)) << i;
    }
}

TEST_F(ModulatedEditor, OnlyTheChosenModulationsAmountIsActiveAndEachKeepsItsValue) {
    auto editor = make_editor();
    ASSERT_TRUE(editor);
    // A new editor starts in AM, so the depth readout is enabled and takes this text without a
    // modulation being chosen first.
    variant_test::type_into(edit_of(*editor, Control::depth), "1.2");
    const struct {
        const char* shown;
        Control active;
        ModulationSketch::Kind sketch;
    } cases[] = {{"FM", Control::deviation, ModulationSketch::Kind::fm},
                 {"PM", Control::index, ModulationSketch::Kind::pm},
                 {"AM", Control::depth, ModulationSketch::Kind::am}};
    // The order matters: AM comes last, so the depth is left and returned to before the checks
    // after the loop read it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        choose(editor->_modulation_tumbler, c.shown);
        EXPECT_EQ(editor->_active_amount(), c.active);
        // All three amounts are checked each time, so a control left enabled from the previous
        // modulation fails as surely as one that was not enabled.
        for (Control amount : {Control::depth, Control::deviation, Control::index}) {
            EXPECT_EQ(slider_of(*editor, amount)->isEnabled(), amount == c.active);
            EXPECT_EQ(edit_of(*editor, amount)->isEnabled(), amount == c.active);
        }
        EXPECT_TRUE(slider_of(*editor, Control::modulating_frequency)->isEnabled());
        EXPECT_EQ(editor->_preview->params().modulation.kind, c.sketch);
        EXPECT_EQ(editor->parameters().value("modulation").toString(), QString::fromLatin1(c.shown).toLower());
    }
    // The depth typed before FM and PM were chosen is still there, and fixed
    // point changes only the carrier's amplitude and DC into counts.
    variant_test::type_into(edit_of(*editor, Control::modulating_frequency), "330");
    editor->_set_signal_type(QStringLiteral("fixed_point"));
    EXPECT_EQ(edit_of(*editor, Control::depth)->text(), QStringLiteral("1.2"));
    EXPECT_EQ(edit_of(*editor, Control::modulating_frequency)->text(), QStringLiteral("330"));
    const QVariantMap record = editor->parameters();
    EXPECT_DOUBLE_EQ(record.value("depth").toDouble(), 1.2);
    EXPECT_DOUBLE_EQ(record.value("modulating_frequency").toDouble(), 330.0);
    // The amplitude was never typed here, so the 1000 comes from the switch to counts alone.
    EXPECT_EQ(record.value("amplitude").toInt(), 1000);
}

// Typed values are clamped to their control's range and a text that is no
// number gives the readout its value back, without a message; a value the
// generator refuses reaches the user in the Run's message.
TEST_F(ModulatedEditor, TypedValuesFollowTheReadoutConventions) {
    // The text and the number are checked apart: " 1.25e0 " must be rewritten as "1.25" and also
    // be held as 1.25. The rows show depth limited to 0 to 2, deviation to at most 20000, and the
    // modulating frequency to 1 up to 24000, which is half of 48000.
    const struct {
        Control control;
        const char* typed;
        const char* shown;
        double value;
    } cases[] = {
        {Control::depth, "abc", "0.5", 0.5},
        {Control::depth, "-1", "0", 0.0},
        {Control::depth, "7", "2", 2.0},
        {Control::depth, " 1.25e0 ", "1.25", 1.25},
        {Control::deviation, "1e9", "20000", 20000.0},
        {Control::deviation, "12.5", "12.5", 12.5},
        {Control::index, "-0.5", "0", 0.0},
        {Control::index, "", "1", 1.0},
        {Control::modulating_frequency, "30000", "24000", 24000.0},
        {Control::modulating_frequency, "0", "1", 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed));
        // Each case gets its own editor, so the "abc" and empty texts fall back to the starting
        // values 0.5 and 1 and not to what an earlier case typed.
        auto editor = make_editor();
        ASSERT_TRUE(editor);
        // An amount's readout is enabled only under its own modulation. AM serves both depth and
        // the modulating frequency, which is enabled under all three.
        choose(editor->_modulation_tumbler, c.control == Control::deviation ? "FM"
                                            : c.control == Control::index   ? "PM"
                                                                            : "AM");
        variant_test::type_into(edit_of(*editor, c.control), c.typed);
        EXPECT_EQ(edit_of(*editor, c.control)->text(), QString::fromLatin1(c.shown));
        EXPECT_DOUBLE_EQ(editor->_value(c.control), c.value);
        // The slider counts integer positions, not hertz or depth, so the expected place comes
        // from the editor's own mapping. This catches a readout that was corrected while its
        // slider stayed behind.
        EXPECT_EQ(slider_of(*editor, c.control)->value(), editor->_position_of_value(c.control, c.value));
    }

    // A lower fs pulls the modulating frequency down to fs / 2, and it stays there when fs rises again.
    auto editor = make_editor();
    ASSERT_TRUE(editor);
    variant_test::type_into(edit_of(*editor, Control::modulating_frequency), "6000");
    variant_test::type_into(editor->_fs_edit, "8000");
    EXPECT_EQ(edit_of(*editor, Control::modulating_frequency)->text(), QStringLiteral("4000"));
    // The slider's top end stands for fs / 2, so 4000 at fs 8000 must sit at the maximum; a slider
    // still scaled for the old fs would stand lower.
    EXPECT_EQ(slider_of(*editor, Control::modulating_frequency)->value(),
              slider_of(*editor, Control::modulating_frequency)->maximum());
    variant_test::type_into(editor->_fs_edit, "48000");
    EXPECT_DOUBLE_EQ(editor->parameters().value("modulating_frequency").toDouble(), 4000.0);

    // A moved slider runs the value its readout shows.
    slider_of(*editor, Control::modulating_frequency)->setValue(617);
    // A slider position can map to a value with more digits than the readout shows. The editor
    // must hold the rounded number, so that the text parsed back gives exactly the value Run uses.
    const QString shown = edit_of(*editor, Control::modulating_frequency)->text();
    EXPECT_EQ(SineWaveEditor::_fmt(editor->_value(Control::modulating_frequency), 4), shown);
    EXPECT_DOUBLE_EQ(editor->_value(Control::modulating_frequency), shown.toDouble());

    // A sample count the readout never committed reaches the generator, which refuses it.
    QTemporaryDir folder;
    variant_test::type_into(editor->_dest_edit, folder.path());
    // setText does not send the signal that ends an edit, so the 0 is neither clamped nor replaced
    // and is still there when Run reads the field.
    editor->_samples_edit->setText(QStringLiteral("0"));
    // The watcher must exist before the click, because a modal message box keeps click() from
    // returning until it is closed.
    editor_test::MessageBoxWatcher boxes;
    editor->_run_btn->click();
    EXPECT_EQ(boxes.seen.count, 1);
    EXPECT_EQ(boxes.seen.icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.seen.title, QStringLiteral("Modulated signal"));
    EXPECT_EQ(boxes.seen.text, QStringLiteral("Could not synthesize the signal:\nn_samples must be at least 1"));
    EXPECT_EQ(editor->_status_log->toPlainText(), QStringLiteral("Error: n_samples must be at least 1"));
    // A refused run must leave the button usable for the next try.
    EXPECT_TRUE(editor->_run_btn->isEnabled());
}

// The sketch draws the envelope: for AM |1 + depth m| around the carrier,
// folding through zero when over-modulated, and the trace stays inside it;
// for FM and PM a constant one. Fixed point draws volts.
TEST_F(ModulatedEditor, TheSketchShowsTheEnvelopeAndOverModulation) {
    auto editor = make_editor();
    ASSERT_TRUE(editor);
    // The size is settled before plot_rect() is read, since the plot area and its middle are taken
    // once and used by every check below.
    editor->resize(1200, 900);
    QApplication::processEvents();
    variant_test::type_into(edit_of(*editor, Control::depth), "1.5");
    // Bound once and read again after each change below, so it has to be a reference to the
    // preview's live parameters and not a copy.
    const PreviewParams& p = editor->_preview->params();
    const QRectF plot = editor->_preview->plot_rect();
    const double mid = plot.center().y();

    // Takes the envelope's expected peak in signal units and whether it should reach zero, and
    // measures both in pixels on what the preview draws now.
    auto check = [&](double peak_envelope, bool folds) {
        const std::vector<QPointF> trace = editor->_preview->trace_points();
        const preview_math::EnvelopeLines envelope = editor->_preview->envelope_lines();
        ASSERT_EQ(envelope.upper.size(), trace.size());
        double highest = 0.0, lowest = 1e9;
        for (std::size_t i = 0; i < trace.size(); ++i) {
            // Screen y grows downwards, so the upper line has the smaller y and this half height
            // comes out positive.
            const double half = mid - envelope.upper[i].y();
            EXPECT_NEAR(envelope.lower[i].y() - mid, half, 1e-9);  // symmetric about DC 0
            EXPECT_LE(std::fabs(trace[i].y() - mid), half + 1e-6) << i;
            highest = std::max(highest, half);
            lowest = std::min(lowest, half);
        }
        // Pixels per signal unit: the value span fills 0.38 of the plot height. For AM at depth
        // 1.5 the span is 2.5, so a peak of 2.5 reaches the full 0.38; for FM the span and the
        // peak are both 1 and reach the same height.
        const double px = 0.38 * plot.height() / preview_math::value_span(TraceKind::Modulated, p);
        EXPECT_NEAR(highest, peak_envelope * px, 0.05 * px);
        if (folds) {
            // The zero lies at m = -2/3 and the drawn points may fall on either side of it, so a
            // tenth of a unit is allowed.
            EXPECT_LT(lowest, 0.1 * px);  // the envelope touches zero where 1 + 1.5 m = 0
        } else {
            EXPECT_NEAR(lowest, highest, 1e-9);
        }
    };
    {
        SCOPED_TRACE("AM, depth 1.5");
        // At amplitude 1 the envelope peaks at 1 + 1.5 = 2.5, and the vertical scale must make
        // room for that.
        EXPECT_DOUBLE_EQ(preview_math::value_span(TraceKind::Modulated, p), 2.5);
        check(2.5, true);
    }
    editor->_set_signal_type(QStringLiteral("fixed_point"));
    {
        SCOPED_TRACE("AM in counts");
        // The record now holds counts, but the sketch stays at 1, so the span and the envelope
        // heights are the same as before the switch.
        EXPECT_DOUBLE_EQ(p.amplitude, 1.0);
        check(2.5, true);
    }
    for (const char* shown : {"FM", "PM"}) {
        SCOPED_TRACE(shown);
        // The depth is still 1.5 here and must have no effect on the span once AM is left.
        choose(editor->_modulation_tumbler, shown);
        EXPECT_DOUBLE_EQ(preview_math::value_span(TraceKind::Modulated, p), 1.0);
        check(1.0, false);
    }
}

TEST_F(ModulatedEditor, TheBarsPeriodicPopupOpensIt) {
    MainWindow window;
    window.show();
    QApplication::processEvents();
    WaveformPopup* popup = window.bar()->popup(QStringLiteral("periodic"));
    ASSERT_NE(popup, nullptr);
    QToolButton* button = nullptr;
    for (QToolButton* b : popup->buttons())
        if (b->toolTip() == QStringLiteral("Modulated signal")) button = b;
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->icon().isNull());
    popup->show();
    button->click();
    // Gives the event loop a moment to handle what the click set off before the window is looked
    // up.
    QTest::qWait(20);
    // The cast gives null both when no window is held under this key and when it is of another
    // class, so the assertion below covers both.
    auto* editor = qobject_cast<ModulatedSignalEditor*>(window.owned_window(QStringLiteral("modulated")));
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->objectName(), QStringLiteral("ModulatedEditor"));
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Modulated signal"));
    editor->close();
}
