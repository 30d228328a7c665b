// The sine editor, driven through its real widgets: the window it builds, the
// chains between controls and readouts, the Nyquist limit, the preview, the
// numeric mode, the parameter record and the gauge reset.
#include "ondrel/settings/app_config.h"
#include "ondrel/editors/sine_editor.h"
#include "ondrel/shell/window_helpers.h"
#include "ondrel/widgets/circular_gauge.h"
#include "ondrel/widgets/instrument_dial.h"
#include "ondrel/widgets/instrument_tumbler.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QWheelEvent>

#include <memory>

using namespace ondrel;
using editor_test::type_into;

namespace {

// A wheel step on a control that has the focus (on a small screen the
// faceplate scrolls, and a control without the focus leaves the wheel to it).
void wheel(QWidget* widget, int delta_y) {
    // The focus comes first because a control without it passes the wheel on to the faceplate, and
    // the step would then be lost to the test.
    widget->setFocus(Qt::TabFocusReason);
    const QPointF pos(widget->width() / 2.0, widget->height() / 2.0);
    // The step travels in the angle delta, in Qt's unit of 120 per notch, with a null pixel delta.
    // sendEvent delivers it synchronously, so callers can read the control's new value on the next
    // line.
    QWheelEvent event(pos, widget->mapToGlobal(pos), QPoint(), QPoint(0, delta_y), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// Clicks the centre of the indicator as the current style places it. A check box reacts only over
// its indicator and label, so a click at the centre of a widget stretched by its layout could
// miss.
void click_box(QCheckBox* box) {
    QStyleOptionButton option;
    // Copies the box's rectangle, state and layout direction into the option; without them the
    // style would compute the indicator for an empty rectangle.
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, indicator.center());
}

// Gives each test its own visible editor at the start values. GoogleTest constructs a new fixture
// object per test, so nothing typed in one test carries over to the next.
class SineEditorTest : public ::testing::Test {
protected:
    // Runs once, ahead of the first test of the suite, because Qt needs an application object
    // before a widget can be constructed.
    static void SetUpTestSuite() { editor_test::app(); }

    void SetUp() override {
        editor.reset(SineWaveEditor::create<SineWaveEditor>());
        editor->show();
        // Lets the pending show and layout events run, so that sizes and focus are settled before
        // a test reads them.
        QApplication::processEvents();
    }

    std::unique_ptr<SineWaveEditor> editor;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Formatting and parsing

TEST(EditorNumbersTest, FmtFollowsTheReadoutRules) {
    struct Case {
        double value;
        int digits;
        const char* text;
    };
    // From 1000 up the expected text is a whole number even when it has more than four digits
    // (12345.678 gives 12346), and halves go to the even neighbour: 1234.5 gives 1234, 1235.5
    // gives 1236. Below 1000, digits counts significant digits, with exponent form when the number
    // does not fit: 123.456 at 2 digits gives 1.2e+02. Zero digits acts like one.
    const Case cases[] = {
        {48000.0, 4, "48000"}, {1234.5, 4, "1234"}, {1235.5, 4, "1236"},     {12345.678, 4, "12346"},
        {-2500.5, 4, "-2500"}, {1.0, 4, "1"},       {0.785398, 4, "0.7854"}, {999.96, 4, "1000"},
        {0.00001, 4, "1e-05"}, {0.5, 0, "0.5"},     {123.456, 2, "1.2e+02"}, {0.0, 4, "0"},
    };
    // EXPECT lets the loop run on after a mismatch; the streamed value tells which row failed.
    for (const Case& c : cases) EXPECT_EQ(SineWaveEditor::_fmt(c.value, c.digits), QString(c.text)) << c.value;
}

TEST(EditorNumbersTest, ParseAcceptsBlanksExponentsAndDecimalCommas) {
    // The parser returns an optional. Comparing it directly with a double is fine for a refused
    // text too: an empty optional is unequal to any number, so the check fails instead of reading
    // a missing value.
    EXPECT_EQ(SineWaveEditor::_parse_number(" 12.5 "), 12.5);
    EXPECT_EQ(SineWaveEditor::_parse_number("1e3"), 1000.0);
    EXPECT_EQ(SineWaveEditor::_parse_number("+4"), 4.0);
    EXPECT_EQ(SineWaveEditor::_parse_number("-.5"), -0.5);
    EXPECT_EQ(SineWaveEditor::_parse_number("1,5"), 1.5);  // the rules: typed_number_test
    // Text after the number, a second comma and a double sign are refused, and so are inf, nan and
    // 1e999, which exceeds the range of a double. Callers therefore get either a finite number or
    // nothing.
    for (const char* bad : {"", "  ", "1,5,5", "abc", "12V", "inf", "nan", "+-3", "1e999"})
        EXPECT_FALSE(SineWaveEditor::_parse_number(bad).has_value()) << bad;
}

// ---------------------------------------------------------------------------------------
// The window

TEST_F(SineEditorTest, BuildsTheFaceplateWithItsNamesAndStartValues) {
    EXPECT_TRUE(editor->is_built());
    EXPECT_EQ(editor->objectName(), QStringLiteral("SineEditor"));
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Sine wave"));
    // 880 x 780 where the screen has room, never larger than the screen (with
    // its title bar); the faceplate scrolls only where nothing else fits.
    const QRect area = editor->screen()->availableGeometry();
    const QSize room = area.size() - window_frame_extra(editor.get());
    // boundedTo takes the smaller width and the smaller height separately, so equality means that
    // neither dimension exceeds the room left on the screen.
    EXPECT_EQ(editor->size().boundedTo(room), editor->size());
    EXPECT_TRUE(editor->width() >= 880 || editor->width() == room.width());
    EXPECT_LE(editor->minimumSizeHint().height(), 600);
    const Qt::WindowFlags flags = editor->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(editor->styleSheet().isEmpty());

    EXPECT_EQ(editor->findChildren<QFrame*>(QStringLiteral("Faceplate")).size(), 2);
    EXPECT_EQ(editor->findChildren<QFrame*>(QStringLiteral("Readout")).size(), 2);
    EXPECT_EQ(editor->_header_title->objectName(), QStringLiteral("HeaderTitle"));
    EXPECT_EQ(editor->_header_title->text(), QStringLiteral("Sine wave"));
    EXPECT_EQ(editor->_status_log->objectName(), QStringLiteral("StatusLog"));
    EXPECT_TRUE(editor->_status_log->isReadOnly());
    EXPECT_EQ(editor->_run_btn->objectName(), QStringLiteral("RunButton"));
    EXPECT_EQ(editor->_preview->kind(), QStringLiteral("sine"));

    QStringList captions;
    // The labels are gathered by their shared object name. The loop below asks only that the
    // listed captions are present, so an additional label does not fail the test.
    for (QLabel* label : editor->findChildren<QLabel*>(QStringLiteral("FieldLabel"))) captions << label->text();
    for (const char* caption : {"Signal type", "Signal name", "Destination", "Target format", "Number of samples",
                                "DC level", "The percentage (%) synthesized signal", "Status"})
        EXPECT_TRUE(captions.contains(caption)) << caption;

    EXPECT_EQ(editor->_name_edit->text(), QStringLiteral("sine_wave"));
    EXPECT_EQ(editor->_dest_edit->text(), QString());
    EXPECT_TRUE(editor->_float_check->isChecked());
    EXPECT_FALSE(editor->_fixed_check->isChecked());
    EXPECT_EQ(editor->_amp_edit->text(), QStringLiteral("1"));
    EXPECT_EQ(editor->_freq_edit->text(), QStringLiteral("1000"));
    EXPECT_EQ(editor->_fs_edit->text(), QStringLiteral("48000"));
    EXPECT_EQ(editor->_samples_edit->text(), QStringLiteral("1024"));
    EXPECT_EQ(editor->_samples_tumbler->currentText(), QStringLiteral("1024"));
    EXPECT_EQ(editor->_format_tumbler->currentText(), QStringLiteral("HDF5"));
    EXPECT_EQ(editor->_dc_edit->text(), QStringLiteral("0"));
    EXPECT_EQ(editor->_amp_unit->text(), QStringLiteral("V"));
    EXPECT_EQ(editor->_dc_tick_lo->text(), QStringLiteral("-10 V"));
    EXPECT_EQ(editor->_dc_tick_hi->text(), QStringLiteral("+10 V"));
    // The slider holds integers, in volts mode hundredths of a volt: -1000 to 1000 covers -10 to
    // +10 V, a tick falls at each 5 V and a page step of 50 is 0.5 V.
    EXPECT_EQ(editor->_dc_slider->minimum(), -1000);
    EXPECT_EQ(editor->_dc_slider->maximum(), 1000);
    EXPECT_EQ(editor->_dc_slider->tickInterval(), 500);
    EXPECT_EQ(editor->_dc_slider->pageStep(), 50);
    // The Nyquist limit replaced the table's 20000 Hz during the build.
    EXPECT_DOUBLE_EQ(editor->_freq_dial->maximum(), 24000.0);
    EXPECT_TRUE(editor->_freq_dial->isLog());
    EXPECT_DOUBLE_EQ(editor->_circular_gauge->value(), 0.0);
    // The readout sits centred under its knob: pad and unit share one width.
    EXPECT_EQ(editor->_amp_unit_pad->width(), editor->_amp_unit->width());
    EXPECT_EQ(editor->_amp_edit->width(), editor->_amp_dial->sizeHint().width());
}

TEST_F(SineEditorTest, EveryControlAndReadoutCarriesItsCaptionAsAccessibleName) {
    // A readout shares the caption of its control with "readout" appended, so that the two can be
    // told apart by name alone.
    const std::pair<QWidget*, const char*> named[] = {
        {editor->_amp_dial, "Amplitude"},
        {editor->_amp_edit, "Amplitude readout"},
        {editor->_freq_dial, "Sine frequency"},
        {editor->_freq_edit, "Sine frequency readout"},
        {editor->_fs_dial, "Sampling frequency"},
        {editor->_fs_edit, "Sampling frequency readout"},
        {editor->_format_tumbler, "Target format"},
        {editor->_samples_tumbler, "Number of samples"},
        {editor->_samples_edit, "Number of samples readout"},
        {editor->_dc_slider, "DC level"},
        {editor->_dc_edit, "DC level readout"},
        {editor->_name_edit, "Signal name"},
        {editor->_dest_edit, "Destination"},
        {editor->_circular_gauge, "The percentage (%) synthesized signal"},
        {editor->_status_log, "Status"},
    };
    for (const auto& [widget, name] : named) {
        EXPECT_EQ(widget->accessibleName(), QString(name));
        // The name is read a second time through the accessibility interface, which is what
        // assistive tools query. The ASSERT stops the test before a null interface would be
        // dereferenced.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(iface, nullptr) << name;
        EXPECT_EQ(iface->text(QAccessible::Name), QString(name));
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(editor->_run_btn)->text(QAccessible::Name), QStringLiteral("Run"));
}

TEST_F(SineEditorTest, ConstantTableOfTheBaseIsTheSineEditor) {
    const EditorConstants& k = SineWaveEditor::CONSTANTS;
    // The table's texts are C strings, so STREQ compares their characters; EXPECT_EQ would compare
    // the pointers.
    EXPECT_STREQ(k.GENERATOR_NAME, "sine_wave_generator");
    EXPECT_STREQ(k.PREVIEW_KIND, "sine");
    EXPECT_STREQ(k.WAVEFORM_ICON, "sin-wave.png");
    EXPECT_EQ(k.PREVIEW_ROW_SPAN, 2);
    EXPECT_TRUE(k.SHOW_FREQ_DIAL && k.LIMIT_FREQ_TO_NYQUIST && k.VOLT_NUMERIC_RANGES && k.FREQ_DIAL_LOG);
    EXPECT_FALSE(k.SWAP_TUMBLER_COLUMNS);
    EXPECT_EQ(&editor->constants() == &k, false);  // each editor keeps its own copy
    EXPECT_STREQ(editor->constants().OBJECT_NAME, "SineEditor");
    // A second build is ignored.
    const int children = editor->findChildren<QWidget*>().size();
    editor->build();
    EXPECT_EQ(editor->findChildren<QWidget*>().size(), children);
}

// ---------------------------------------------------------------------------------------
// Chains between controls and readouts

TEST_F(SineEditorTest, LoweringFsPullsTheFrequencyDownSilentlyAndRaisingItLeavesIt) {
    // 6000 Hz is chosen to lie under the limit at 48000 Hz (24000) and over the limit at 8000 Hz
    // (4000), so that the next change of fs has to move it.
    type_into(editor->_freq_edit, "6000");
    ASSERT_DOUBLE_EQ(editor->_freq_dial->value(), 6000.0);
    // Attached after the frequency is typed, so it counts only what the changes of fs cause.
    QSignalSpy freq_spy(editor->_freq_dial, &InstrumentDial::valueChanged);

    type_into(editor->_fs_edit, "8000");
    EXPECT_DOUBLE_EQ(editor->_fs_dial->value(), 8000.0);
    EXPECT_EQ(editor->_fs_edit->text(), QStringLiteral("8000"));
    EXPECT_DOUBLE_EQ(editor->_freq_dial->value(), 4000.0);
    EXPECT_DOUBLE_EQ(editor->_freq_dial->maximum(), 4000.0);
    EXPECT_EQ(editor->_freq_edit->text(), QStringLiteral("4000"));
    // The dial went from 6000 to 4000 without valueChanged, so the new readout text cannot have
    // come through that signal. Code that lowers the limit has to refresh the readout itself.
    EXPECT_EQ(freq_spy.count(), 0);

    type_into(editor->_fs_edit, "48000");
    EXPECT_DOUBLE_EQ(editor->_freq_dial->maximum(), 24000.0);
    // Raising the limit again does not bring back the 6000 Hz typed earlier; the lowered value has
    // become the current one.
    EXPECT_DOUBLE_EQ(editor->_freq_dial->value(), 4000.0);
    EXPECT_EQ(editor->_freq_edit->text(), QStringLiteral("4000"));
    EXPECT_EQ(freq_spy.count(), 0);
}

TEST_F(SineEditorTest, TurningTheFsDialAlsoAppliesTheLimit) {
    type_into(editor->_freq_edit, "20000");
    // Each wheel step down divides fs by about 1.171; four steps take 48000 below 40000.
    for (int i = 0; i < 4; ++i) wheel(editor->_fs_dial, -120);
    const double fs = editor->_fs_dial->value();
    // Guards the checks below: only with fs under 40000 is its half under the typed 20000, so that
    // the limit must act. Four steps give roughly 48000 / 1.88, or 25500 Hz, and a limit near
    // 12800 Hz.
    EXPECT_LT(fs, 40000.0);
    EXPECT_EQ(editor->_fs_edit->text(), SineWaveEditor::_fmt(fs, 4));
    // The dial takes the unrounded half of fs; rounding happens only in the text of the readout.
    EXPECT_DOUBLE_EQ(editor->_freq_dial->value(), fs / 2);
    EXPECT_EQ(editor->_freq_edit->text(), SineWaveEditor::_fmt(fs / 2, 4));
}

TEST_F(SineEditorTest, TypedValuesAreClampedIntoTheControlRanges) {
    struct Case {
        // A pointer to a data member, so the table can name a readout without an editor; the loop
        // binds it to the fixture's editor.
        QLineEdit* SineWaveEditor::*edit;
        const char* typed;
        const char* shown;
    };
    // The rows run in order on one editor, and the checks after the loop rely on the last row of
    // each control: 2.5 for the amplitude, 30000 cut to 24000 for the frequency, -3.14159 for the
    // DC level.
    const Case cases[] = {
        {&SineWaveEditor::_amp_edit, "12", "10"},          {&SineWaveEditor::_amp_edit, "-1", "0"},
        {&SineWaveEditor::_amp_edit, "2.5", "2.5"},        {&SineWaveEditor::_freq_edit, "0.2", "1"},
        {&SineWaveEditor::_freq_edit, "30000", "24000"},   {&SineWaveEditor::_dc_edit, "12", "10"},
        {&SineWaveEditor::_dc_edit, "-3.14159", "-3.142"},
    };
    for (const Case& c : cases) {
        type_into(editor.get()->*c.edit, c.typed);
        // The inner parentheses are needed because -> binds more tightly than ->*.
        EXPECT_EQ((editor.get()->*c.edit)->text(), QString(c.shown)) << c.typed;
    }
    EXPECT_DOUBLE_EQ(editor->_amp_dial->value(), 2.5);
    // -3.14159 V is -314.159 hundredths, which the integer slider holds as -314. The readout shows
    // four significant digits of the typed value, -3.142, and so is finer than the slider's step.
    EXPECT_EQ(editor->_dc_slider->value(), -314);
    EXPECT_DOUBLE_EQ(editor->_freq_dial->value(), 24000.0);

    // 500 lies under the lowest sampling frequency and is raised to 1000. The frequency limit
    // follows the raised value, giving 500, while the lower end of the dial stays at 1.
    type_into(editor->_fs_edit, "500");
    EXPECT_EQ(editor->_fs_edit->text(), QStringLiteral("1000"));
    EXPECT_DOUBLE_EQ(editor->_freq_dial->minimum(), 1.0);
    EXPECT_DOUBLE_EQ(editor->_freq_dial->maximum(), 500.0);
}

TEST_F(SineEditorTest, SampleCountStaysExactWhileTheTumblerShowsTheNearestPower) {
    QSignalSpy tumbler_spy(editor->_samples_tumbler, &InstrumentTumbler::indexChanged);
    type_into(editor->_samples_edit, "5000");
    EXPECT_EQ(editor->_samples_edit->text(), QStringLiteral("5000"));
    // 5000 is not an item of the tumbler, which moves to 4096, 904 below it. The exact count
    // therefore lives in the readout, and the record below has to take it from there.
    EXPECT_EQ(editor->_samples_tumbler->currentText(), QStringLiteral("4096"));
    EXPECT_EQ(editor->parameters().value("n_samples").toInt(), 5000);
    // The tumbler moved without indexChanged. Scrolling it writes its item into the readout, so a
    // signal here could overwrite the typed 5000 with 4096.
    EXPECT_EQ(tumbler_spy.count(), 0);

    // The count is held between 16 and 10000000. The readout goes down to 16 although the tumbler
    // then shows 256.
    type_into(editor->_samples_edit, "3");
    EXPECT_EQ(editor->_samples_edit->text(), QStringLiteral("16"));
    EXPECT_EQ(editor->_samples_tumbler->currentText(), QStringLiteral("256"));
    type_into(editor->_samples_edit, "2e9");
    EXPECT_EQ(editor->_samples_edit->text(), QStringLiteral("10000000"));
    // The fraction of a count is cut off, not rounded: 2047.9 becomes 2047.
    type_into(editor->_samples_edit, "2047.9");
    EXPECT_EQ(editor->_samples_edit->text(), QStringLiteral("2047"));
    EXPECT_EQ(editor->_samples_tumbler->currentText(), QStringLiteral("2048"));

    // Scrolling the tumbler writes its item into the readout.
    wheel(editor->_samples_tumbler, -120);
    EXPECT_EQ(editor->_samples_tumbler->currentText(), QStringLiteral("4096"));
    EXPECT_EQ(editor->_samples_edit->text(), QStringLiteral("4096"));
}

TEST_F(SineEditorTest, AnInvalidEntryRestoresItsOwnReadoutOnly) {
    // Gives three readouts values other than their start values. If a bad entry refreshed all
    // readouts from their controls, the count would turn into the tumbler's 4096 and betray it.
    type_into(editor->_samples_edit, "5000");
    type_into(editor->_amp_edit, "2.5");
    type_into(editor->_freq_edit, "440");
    // One text without a number, one with two commas and an empty one; each is refused by the
    // parser.
    for (const char* bad : {"abc", "1,5,5", ""}) {
        type_into(editor->_freq_edit, bad);
        EXPECT_EQ(editor->_freq_edit->text(), QStringLiteral("440")) << bad;
        EXPECT_EQ(editor->_amp_edit->text(), QStringLiteral("2.5"));
        EXPECT_EQ(editor->_fs_edit->text(), QStringLiteral("48000"));
        EXPECT_EQ(editor->_dc_edit->text(), QStringLiteral("0"));
        EXPECT_EQ(editor->_samples_edit->text(), QStringLiteral("5000"));  // the typed count stays
    }
    EXPECT_DOUBLE_EQ(editor->_freq_dial->value(), 440.0);
    // The count itself comes back as typed, not as the tumbler's nearest item.
    type_into(editor->_samples_edit, "many");
    EXPECT_EQ(editor->_samples_edit->text(), QStringLiteral("5000"));
}

TEST_F(SineEditorTest, DialsAndSliderWriteTheirReadouts) {
    wheel(editor->_amp_dial, 120);  // one step: 2 % of the 0..10 V span
    EXPECT_DOUBLE_EQ(editor->_amp_dial->value(), 1.2);
    EXPECT_EQ(editor->_amp_edit->text(), QStringLiteral("1.2"));

    // A step on the logarithmic dial is a ratio and not a fixed amount, so the test checks the
    // direction and that the readout agrees with the dial, not an exact frequency.
    wheel(editor->_freq_dial, 120);
    EXPECT_EQ(editor->_freq_edit->text(), SineWaveEditor::_fmt(editor->_freq_dial->value(), 4));
    EXPECT_GT(editor->_freq_dial->value(), 1000.0);

    editor->_dc_slider->setFocus();
    // Page Up adds the page step of 50 hundredths, giving 0.5 V; Left then takes off a single
    // step, giving 49 or 0.49 V.
    QTest::keyClick(editor->_dc_slider, Qt::Key_PageUp);
    EXPECT_EQ(editor->_dc_slider->value(), 50);
    EXPECT_EQ(editor->_dc_edit->text(), QStringLiteral("0.5"));
    QTest::keyClick(editor->_dc_slider, Qt::Key_Left);
    EXPECT_EQ(editor->_dc_edit->text(), QStringLiteral("0.49"));
}

TEST_F(SineEditorTest, PreviewFollowsTheControls) {
    type_into(editor->_amp_edit, "3");
    type_into(editor->_freq_edit, "440");
    type_into(editor->_dc_edit, "-1.5");
    type_into(editor->_fs_edit, "8000");
    const PreviewParams& p = editor->_preview->params();
    EXPECT_DOUBLE_EQ(p.amplitude, 3.0);
    EXPECT_DOUBLE_EQ(p.frequency, 440.0);
    EXPECT_DOUBLE_EQ(p.dc, -1.5);
    EXPECT_DOUBLE_EQ(p.fs, 8000.0);
    EXPECT_DOUBLE_EQ(p.duty, 0.5);
    EXPECT_DOUBLE_EQ(p.f1, 0.0);
    wheel(editor->_amp_dial, -120);
    // The parameters are fetched anew after the wheel step, so the check holds whether params()
    // returns a reference or a copy.
    EXPECT_DOUBLE_EQ(editor->_preview->params().amplitude, editor->_amp_dial->value());
    // The caption does not mention the amplitude, so the wheel step just made leaves its text as
    // the typed values determine it.
    EXPECT_EQ(preview_math::caption(editor->_preview->params()), QStringLiteral("440 Hz   fs=8000 Hz   DC=-1.5 V"));
}

// ---------------------------------------------------------------------------------------
// Numeric mode

TEST_F(SineEditorTest, FixedPointConvertsVoltsToCountsAndBack) {
    // A DC level other than 0 is needed to see the conversion, since 0 V and 0 counts are the same
    // number.
    type_into(editor->_dc_edit, "0.5");
    QSignalSpy float_spy(editor->_float_check, &QCheckBox::toggled);
    click_box(editor->_fixed_check);
    EXPECT_TRUE(editor->_fixed_check->isChecked());
    EXPECT_FALSE(editor->_float_check->isChecked());
    EXPECT_EQ(float_spy.count(), 0);  // unchecked with its signals blocked
    EXPECT_TRUE(editor->_counts_mode());
    // One volt is 1000 counts, so 1 V becomes 1000 and the dial's end of 10 V becomes 10000.
    EXPECT_DOUBLE_EQ(editor->_amp_dial->value(), 1000.0);
    EXPECT_TRUE(editor->_amp_dial->isInteger());
    EXPECT_DOUBLE_EQ(editor->_amp_dial->maximum(), 10000.0);
    // The slider's own unit changes too, from hundredths of a volt to single counts: 0.5 V was
    // position 50 and is now 500. Its position means nothing without the current mode.
    EXPECT_EQ(editor->_dc_slider->value(), 500);
    EXPECT_EQ(editor->_dc_slider->minimum(), -10000);
    EXPECT_EQ(editor->_dc_slider->tickInterval(), 5000);
    EXPECT_EQ(editor->_dc_slider->pageStep(), 100);
    EXPECT_EQ(editor->_amp_edit->text(), QStringLiteral("1000"));
    EXPECT_EQ(editor->_dc_edit->text(), QStringLiteral("500"));
    // The waveform table's fixed-point unit, as the command line's help shows it.
    EXPECT_EQ(editor->_amp_unit->text(), QStringLiteral("counts"));
    EXPECT_EQ(editor->_dc_unit->text(), QStringLiteral("counts"));
    EXPECT_EQ(editor->_dc_tick_lo->text(), QStringLiteral("-10000"));
    EXPECT_EQ(editor->_dc_tick_hi->text(), QStringLiteral("+10000"));
    EXPECT_EQ(editor->_dc_tick_mid->text(), QStringLiteral("0"));
    // The unit text has grown from V to counts, so the pad must be resized with it or the readout
    // would no longer sit centred under its knob.
    EXPECT_EQ(editor->_amp_unit_pad->width(), editor->_amp_unit->width());
    // The preview still draws volts.
    EXPECT_DOUBLE_EQ(editor->_preview->params().amplitude, 1.0);
    EXPECT_DOUBLE_EQ(editor->_preview->params().dc, 0.5);
    // The record holds integer counts.
    const QVariantMap record = editor->parameters();
    EXPECT_EQ(record.value("signal_type").toString(), QStringLiteral("fixed_point"));
    // toInt would also accept a double of 1000.0, so the stored type is checked on its own.
    EXPECT_EQ(record.value("amplitude").typeId(), QMetaType::Int);
    EXPECT_EQ(record.value("amplitude").toInt(), 1000);
    EXPECT_EQ(record.value("dc_level").toInt(), 500);

    // One wheel step is 10 counts; typed counts are rounded and clamped.
    wheel(editor->_amp_dial, 120);
    EXPECT_EQ(editor->_amp_edit->text(), QStringLiteral("1010"));
    // Exactly halfway between two counts, so the even neighbour 2500 wins; rounding halves up
    // would give 2501. The switch back to volts below starts from this value.
    type_into(editor->_amp_edit, "2500.5");
    EXPECT_EQ(editor->_amp_edit->text(), QStringLiteral("2500"));
    type_into(editor->_dc_edit, "-20000");
    EXPECT_EQ(editor->_dc_edit->text(), QStringLiteral("-10000"));
    EXPECT_EQ(editor->_dc_slider->value(), -10000);
    // One key step is a single count here, so the slider leaves its lower end for -9999.
    QTest::keyClick(editor->_dc_slider, Qt::Key_Right);
    EXPECT_EQ(editor->_dc_edit->text(), QStringLiteral("-9999"));

    // Back to volts.
    type_into(editor->_dc_edit, "500");
    click_box(editor->_float_check);
    EXPECT_FALSE(editor->_fixed_check->isChecked());
    EXPECT_FALSE(editor->_counts_mode());
    EXPECT_DOUBLE_EQ(editor->_amp_dial->value(), 2.5);
    EXPECT_EQ(editor->_amp_edit->text(), QStringLiteral("2.5"));
    EXPECT_EQ(editor->_dc_edit->text(), QStringLiteral("0.5"));
    EXPECT_EQ(editor->_dc_slider->minimum(), -1000);
    EXPECT_EQ(editor->_dc_slider->value(), 50);
    EXPECT_EQ(editor->_amp_unit->text(), QStringLiteral("V"));
    EXPECT_EQ(editor->_dc_tick_lo->text(), QStringLiteral("-10 V"));
    EXPECT_EQ(editor->_dc_tick_hi->text(), QStringLiteral("+10 V"));
    EXPECT_EQ(editor->parameters().value("amplitude").typeId(), QMetaType::Double);
}

TEST_F(SineEditorTest, TiesRoundToEvenWhenEnteringCounts) {
    // 1.2345 V is 1234.5 counts, a tie that goes to the even 1234.
    type_into(editor->_amp_edit, "1.2345");
    // Calls the mode switch directly instead of clicking, so the check boxes have to follow the
    // mode as well as set it.
    editor->_set_signal_type(QStringLiteral("fixed_point"));
    EXPECT_EQ(editor->_amp_edit->text(), QStringLiteral("1234"));
    EXPECT_TRUE(editor->_fixed_check->isChecked());
}

TEST_F(SineEditorTest, ClickingTheCheckedBoxChangesNothing) {
    QSignalSpy toggled(editor->_float_check, &QCheckBox::toggled);
    click_box(editor->_float_check);
    EXPECT_TRUE(editor->_float_check->isChecked());
    EXPECT_FALSE(editor->_fixed_check->isChecked());
    // The two boxes act like radio buttons, where a click on the active one has no effect. No
    // toggled signal means that listeners do not see it go off and on again.
    EXPECT_EQ(toggled.count(), 0);
}

TEST_F(SineEditorTest, SettingTheActiveModeRewritesReadoutsButKeepsRanges) {
    // setText does not emit editingFinished, so the dial still holds 1 while its readout shows
    // something else; only a rewrite from the control can repair the text.
    editor->_amp_edit->setText(QStringLiteral("stale"));
    editor->_dc_unit->setText(QStringLiteral("stale"));
    // QSlider emits rangeChanged only when its minimum or maximum really changes, so a count of 0
    // shows that the range was left alone.
    QSignalSpy slider_range(editor->_dc_slider, &QSlider::rangeChanged);
    editor->_set_signal_type(QStringLiteral("floating_point"));
    EXPECT_EQ(editor->_amp_edit->text(), QStringLiteral("1"));
    EXPECT_EQ(editor->_dc_unit->text(), QStringLiteral("V"));
    EXPECT_EQ(slider_range.count(), 0);
}

// ---------------------------------------------------------------------------------------
// Record and gauge reset

TEST_F(SineEditorTest, ParameterRecordHoldsWhatTheControlsHold) {
    // A name of blanks counts as missing and gives sine_wave in the record; the destination merely
    // loses its outer blanks.
    editor->_name_edit->setText(QStringLiteral("  "));
    editor->_dest_edit->setText(QStringLiteral("  /tmp/out  "));
    wheel(editor->_format_tumbler, -120);
    // Set after the tumbler step, because a user's change can return the gauge to 0.
    editor->_circular_gauge->setValue(40.0);
    const QVariantMap record = editor->parameters();
    EXPECT_EQ(record.value("signal_type").toString(), QStringLiteral("floating_point"));
    EXPECT_EQ(record.value("signal_name").toString(), QStringLiteral("sine_wave"));
    EXPECT_EQ(record.value("destination").toString(), QStringLiteral("/tmp/out"));
    EXPECT_EQ(record.value("format").toString(), QStringLiteral("Parquet"));
    EXPECT_EQ(record.value("n_samples").toInt(), 1024);
    EXPECT_DOUBLE_EQ(record.value("fs").toDouble(), 48000.0);
    EXPECT_DOUBLE_EQ(record.value("frequency").toDouble(), 1000.0);
    EXPECT_DOUBLE_EQ(record.value("amplitude").toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(record.value("dc_level").toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(record.value("index_percent").toDouble(), 40.0);
    EXPECT_EQ(record.value("add_noise").toBool(), false);
    EXPECT_DOUBLE_EQ(record.value("snr_db").toDouble(), SNR_START);
    EXPECT_DOUBLE_EQ(record.value("phase").toDouble(), 0.0);
    // Needed beside the checks by key: value() on a missing key gives an invalid QVariant that
    // converts to 0 or false, so a lost dc_level, add_noise or phase would pass unnoticed above.
    // An added key changes the size too.
    EXPECT_EQ(record.size(), 13);

    editor->_samples_edit->setText(QString());
    // An empty readout does not make the count 0; it falls back to 1024, which is also the item
    // the tumbler shows.
    EXPECT_EQ(editor->parameters().value("n_samples").toInt(), 1024);
    // setText skips the clamping that a finished entry goes through, so parameters() sees the raw
    // text. Cutting the fraction moves towards zero: -7.9 gives -7, not -8.
    editor->_samples_edit->setText(QStringLiteral("-7.9"));
    EXPECT_EQ(editor->parameters().value("n_samples").toInt(), -7);  // not clamped again

    // The generator gets its values by position, so their order is part of the contract: type,
    // amplitude, fs, frequency, DC level, count. The record was taken before the count was edited,
    // hence 1024 and not -7.
    const QVariantList args = editor->_generator_positional_args(record);
    ASSERT_EQ(args.size(), 6);
    EXPECT_EQ(args[0].toString(), QStringLiteral("floating_point"));
    EXPECT_DOUBLE_EQ(args[1].toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(args[2].toDouble(), 48000.0);
    EXPECT_DOUBLE_EQ(args[3].toDouble(), 1000.0);
    EXPECT_DOUBLE_EQ(args[4].toDouble(), 0.0);
    EXPECT_EQ(args[5].toInt(), 1024);
    EXPECT_TRUE(editor->_generator_extra_args().isEmpty());
}

TEST_F(SineEditorTest, UserChangesReturnAFullGaugeToZero) {
    auto fill = [&] { editor->_circular_gauge->setValue(100.0); };
    fill();
    // In Qt, setText does not emit textEdited while typed keys do, which is how a program's change
    // can be told from a user's.
    editor->_name_edit->setText(QStringLiteral("programmatic"));  // not a user edit
    editor->_dest_edit->setText(QStringLiteral("/tmp"));
    EXPECT_DOUBLE_EQ(editor->_circular_gauge->value(), 100.0);

    QTest::keyClicks(editor->_name_edit, "x");
    EXPECT_DOUBLE_EQ(editor->_circular_gauge->value(), 0.0);
    fill();
    QTest::keyClicks(editor->_dest_edit, "x");
    EXPECT_DOUBLE_EQ(editor->_circular_gauge->value(), 0.0);
    fill();
    // No Enter follows: typing alone resets the gauge, before the entry is finished and clamped.
    QTest::keyClicks(editor->_samples_edit, "1");
    EXPECT_DOUBLE_EQ(editor->_circular_gauge->value(), 0.0);
    fill();
    wheel(editor->_amp_dial, 120);
    EXPECT_DOUBLE_EQ(editor->_circular_gauge->value(), 0.0);
    fill();
    wheel(editor->_fs_dial, 120);
    EXPECT_DOUBLE_EQ(editor->_circular_gauge->value(), 0.0);
    fill();
    wheel(editor->_format_tumbler, 120);
    EXPECT_DOUBLE_EQ(editor->_circular_gauge->value(), 0.0);
    fill();
    QTest::keyClick(editor->_dc_slider, Qt::Key_Right);
    EXPECT_DOUBLE_EQ(editor->_circular_gauge->value(), 0.0);
    // A mode switch that moves the DC slider also counts.
    fill();
    // The Right key above left the slider at 1, or 0.01 V, which becomes 10 counts, so the
    // position moves. From 0 it would stay at 0 in both modes.
    editor->_set_signal_type(QStringLiteral("fixed_point"));
    EXPECT_DOUBLE_EQ(editor->_circular_gauge->value(), 0.0);
}

// ---------------------------------------------------------------------------------------
// Saved defaults

TEST(SineEditorDefaultsTest, SavedDefaultsReachOnlyEditorsBuiltAfterwards) {
    editor_test::app();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Built before anything is saved, to show at the end that an open editor keeps its values.
    std::unique_ptr<SineWaveEditor> before(SineWaveEditor::create<SineWaveEditor>());

    DefaultParameters saved;
    saved.destination = dir.path();
    saved.format = QStringLiteral("Matlab");
    saved.n_samples = 1000;
    saved.fs = 8000.0;
    saved.signal_type = QStringLiteral("fixed_point");
    save_config(saved, dir.filePath(QStringLiteral("ondrel_config.json")));
    // Receives neither the saved values nor the path, so they must reach it through state that
    // save_config leaves behind.
    std::unique_ptr<SineWaveEditor> after(SineWaveEditor::create<SineWaveEditor>());
    // Puts the factory values back for later tests in the same process. It has to follow the
    // creation of the second editor and stands ahead of the checks, so that none of them can cut
    // it off.
    save_config(factory_defaults(), dir.filePath(QStringLiteral("ondrel_config.json")));

    EXPECT_EQ(after->_dest_edit->text(), dir.path());
    EXPECT_EQ(after->_format_tumbler->currentText(), QStringLiteral("Matlab"));
    EXPECT_EQ(after->_samples_edit->text(), QStringLiteral("1000"));
    EXPECT_EQ(after->_samples_tumbler->currentText(), QStringLiteral("1024"));
    EXPECT_EQ(after->_fs_edit->text(), QStringLiteral("8000"));
    // The saved 8000 Hz also sets the limit while the editor is built: half of it is 4000.
    EXPECT_DOUBLE_EQ(after->_freq_dial->maximum(), 4000.0);
    EXPECT_TRUE(after->_fixed_check->isChecked());
    EXPECT_TRUE(after->_counts_mode());
    // The amplitude still starts at 1 V; the saved fixed-point mode shows it as 1000 counts, while
    // the preview below keeps 1.0.
    EXPECT_EQ(after->_amp_edit->text(), QStringLiteral("1000"));
    EXPECT_EQ(after->_amp_unit->text(), QStringLiteral("counts"));
    EXPECT_DOUBLE_EQ(after->_preview->params().fs, 8000.0);
    EXPECT_DOUBLE_EQ(after->_preview->params().amplitude, 1.0);
    EXPECT_DOUBLE_EQ(after->_circular_gauge->value(), 0.0);

    EXPECT_EQ(before->_dest_edit->text(), QString());
    EXPECT_EQ(before->_format_tumbler->currentText(), QStringLiteral("HDF5"));
    EXPECT_FALSE(before->_counts_mode());
    EXPECT_EQ(before->_fs_edit->text(), QStringLiteral("48000"));
}

// ---------------------------------------------------------------------------------------
// Destination chooser

namespace {

// Answers the next folder chooser: records where it opened, then picks `choice`
// (or cancels when it is empty).
struct ChooserAnswer {
    // The timer callback fills this and the title while the chooser is open; choice is the input
    // and must be set before the click.
    QString opened_in;
    QString title;
    QString choice;
};

// Has to be called before the click that opens the chooser: the click does not return until the
// modal dialog closes, and the timer fires inside the dialog's own event loop. Both arguments are
// captured by reference and must outlive the answer.
void answer_next_chooser(ChooserAnswer& answer, QTimer& timer) {
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&answer, &timer] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // The chooser is not up yet, or another modal widget is active; the repeating timer tries
        // again 5 ms later.
        if (!dialog) return;
        // Stopped before the dialog is answered, so that a further tick cannot answer it twice.
        timer.stop();
        answer.opened_in = dialog->directory().absolutePath();
        answer.title = dialog->windowTitle();
        if (answer.choice.isEmpty()) {
            dialog->reject();
        } else {
            dialog->selectFile(answer.choice);
            // accept is protected in QFileDialog, so it is invoked by name through the meta-object
            // system.
            QMetaObject::invokeMethod(dialog, "accept");
        }
    });
    timer.start();
}

}  // namespace

TEST_F(SineEditorTest, BrowseOpensBesideTheTypedPathAndTakesTheChosenFolder) {
    QTemporaryDir dir;
    // The folder to choose has to exist, whereas the file typed into the field on the next line
    // deliberately does not.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("chosen")));
    editor->_dest_edit->setText(QDir(dir.path()).filePath(QStringLiteral("not_yet.h5")));
    // A full gauge serves as a marker: it must survive the cancel and drop to 0 after the choice.
    editor->_circular_gauge->setValue(100.0);

    // Cancel: nothing changes.
    ChooserAnswer cancel;
    QTimer cancel_timer;
    answer_next_chooser(cancel, cancel_timer);
    QTest::mouseClick(editor->_browse_btn, Qt::LeftButton);
    EXPECT_EQ(cancel.title, QStringLiteral("Destination"));
    EXPECT_EQ(cancel.opened_in, QDir(dir.path()).absolutePath());  // the parent of the typed path
    EXPECT_EQ(editor->_dest_edit->text(), QDir(dir.path()).filePath(QStringLiteral("not_yet.h5")));
    EXPECT_DOUBLE_EQ(editor->_circular_gauge->value(), 100.0);

    // A chosen folder goes into the field and returns the gauge to 0.
    ChooserAnswer pick;
    pick.choice = QDir(dir.path()).filePath(QStringLiteral("chosen"));
    QTimer pick_timer;
    answer_next_chooser(pick, pick_timer);
    QTest::mouseClick(editor->_browse_btn, Qt::LeftButton);
    // Both paths pass through QDir, so a difference in spelling such as a trailing slash does not
    // matter.
    EXPECT_EQ(QDir(editor->_dest_edit->text()).absolutePath(), QDir(pick.choice).absolutePath());
    EXPECT_DOUBLE_EQ(editor->_circular_gauge->value(), 0.0);
}
