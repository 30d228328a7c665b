// Every editor on a small screen, at the smallest and largest interface font
// sizes, and from the keyboard: the window fits the screen with Run and Close
// in view, no label is cut, the dial captions and the scope's text line fit,
// the sliders show their ticks, and Tab walks the faceplate as it reads.
#include "ondrel/look/appearance.h"
#include "ondrel/editors/editor_kinds.h"
#include "ondrel/editors/exclusive_check_box.h"
#include "ondrel/editors/oscilloscope_preview.h"
#include "ondrel/editors/record_view.h"
#include "ondrel/editors/sine_editor.h"
#include "ondrel/look/style.h"
#include "ondrel/shell/window_helpers.h"
#include "synthesis/catalogue.h"
#include "ondrel/widgets/circular_gauge.h"
#include "ondrel/widgets/instrument_dial.h"
#include "ondrel/widgets/instrument_tumbler.h"
#include "ondrel/widgets/ticked_slider.h"
#include "variant_test_support.h"

#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QLayout>
#include <QScrollBar>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace ondrel;

namespace {

// Installs an appearance for the test and puts the factory one back after it.
class WithAppearance {
public:
    // The record goes into a file in this object's own temporary folder, so the test leaves the
    // user's saved appearance alone. The folder member is already built when this body runs.
    explicit WithAppearance(const Appearance& record) {
        save_appearance(record, dir.filePath(QStringLiteral("appearance.json")));
    }
    // The file named here is never written, so the load finds nothing and falls back to the
    // factory look. The folder is still there at this point, because members are destroyed after
    // the destructor's body has run.
    ~WithAppearance() { load_appearance(dir.filePath(QStringLiteral("missing.json"))); }

private:
    QTemporaryDir dir;
};

// The widgets Tab visits in a window, from its first one.
QList<QWidget*> tab_chain(QWidget* window, QWidget* first) {
    QList<QWidget*> chain;
    QWidget* w = first;
    // The loop starts on its own end condition, w == first, so the test has to come after the
    // body. The focus chain is a ring; reaching first again means one full round.
    do {
        // The chain also links widgets that Tab would pass over. Those in another window, without
        // the TabFocus bit, hidden or disabled are left out, but the walk still goes on through
        // them.
        if (w->window() == window && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(window) && w->isEnabled())
            chain << w;
        // The cap of 200 collected widgets stops a walk that does not come back to first.
        w = w->nextInFocusChain();
    } while (w && w != first && chain.size() < 200);
    return chain;
}

bool fully_inside(QWidget* w, QWidget* window) {
    // The widget's corner is translated into the window's coordinates, so window must be an
    // ancestor of w. A widget that sticks out by a single pixel is not inside.
    const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
    return window->rect().contains(r);
}

class EveryEditor : public ::testing::TestWithParam<const EditorKind*> {};

TEST_P(EveryEditor, TabWalksTheFaceplateRowByRow) {
    auto editor = variant_test::make(GetParam()->key);
    ASSERT_TRUE(editor);
    editor->show();
    // The walk starts at the floating-point box, so that box has index 0 and the other indexes
    // count Tab presses from there.
    const QList<QWidget*> chain = tab_chain(editor.get(), editor->_float_check);
    // Besides catching a broken chain, this makes the size() - 2 index used below valid.
    ASSERT_GE(chain.size(), 15);
    // indexOf gives -1 for a widget that Tab does not reach, which is why the expected ones are
    // first checked against 0.
    auto at = [&chain](QWidget* w) { return chain.indexOf(w); };

    QList<QWidget*> expected = {editor->_float_check, editor->_fixed_check, editor->_name_edit, editor->_dest_edit,
                                editor->_browse_btn,  editor->_amp_dial,    editor->_amp_edit};
    // Not every editor has a frequency dial. Where the pointer is null, the order goes straight
    // from amplitude to sampling rate.
    if (editor->_freq_dial) expected << editor->_freq_dial << editor->_freq_edit;
    expected << editor->_fs_dial << editor->_fs_edit << editor->_format_tumbler << editor->_samples_tumbler
             << editor->_samples_edit << editor->_dc_slider << editor->_dc_edit;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        ASSERT_GE(at(expected[i]), 0) << i;
        if (i > 0) {
            // The order must rise, but the positions need not be adjacent, so a variant may place
            // its own controls between two of these.
            EXPECT_LT(at(expected[i - 1]), at(expected[i])) << expected[i]->accessibleName().toStdString();
        }
    }
    // Run and Close end the walk; every readout and slider a variant adds comes before them.
    EXPECT_EQ(chain[chain.size() - 2], editor->_run_btn);
    EXPECT_EQ(chain.back(), editor->_close_btn);
    for (QLineEdit* readout : editor->findChildren<QLineEdit*>()) EXPECT_LT(at(readout), at(editor->_run_btn));
    for (QSlider* slider : editor->findChildren<QSlider*>()) {
        if (!slider->isEnabled()) continue;  // an inactive control takes no focus (the modulation's unused amounts)
        // The index of _fs_edit is at least 0 by now, so an enabled slider that Tab misses has
        // index -1 and fails here.
        EXPECT_GT(at(slider), at(editor->_fs_edit)) << slider->accessibleName().toStdString();
        EXPECT_LT(at(slider), at(editor->_run_btn));
    }
}

TEST_P(EveryEditor, FitsTheScreenAtEveryFontSizeWithoutCuttingText) {
    for (int size : {FONT_SIZE_MIN, FONT_SIZE_MAX}) {
        SCOPED_TRACE(size);
        Appearance look = preset_values(QStringLiteral("high_contrast"));
        look.ui_size = size;
        look.mono_size = size;
        // The guard is declared before the editor for two reasons: the editor is built with this
        // look in force, and it is destroyed before the factory look comes back.
        WithAppearance installed(look);
        auto editor = variant_test::make(GetParam()->key);
        ASSERT_TRUE(editor);
        editor->show();
        // Layout and style changes wait in the event queue, so sizes read before this call could
        // be out of date.
        QApplication::processEvents();

        // The available area leaves out space that the desktop keeps for itself, such as a
        // taskbar, so it can be smaller than the screen.
        const QRect area = editor->screen()->availableGeometry();
        EXPECT_LE(editor->height(), area.height());
        EXPECT_LE(editor->width(), area.width());
        EXPECT_TRUE(fully_inside(editor->_run_btn, editor.get()));
        EXPECT_TRUE(fully_inside(editor->_close_btn, editor.get()));

        for (QLabel* label : editor->findChildren<QLabel*>()) {
            if (label->text().isEmpty() || !label->isVisibleTo(editor.get())) continue;
            if (label->wordWrap()) {  // a hint or message line, the gauge's caption beside the faceplate:
                // every word on a line, its lines in the height it has
                for (const QString& word : label->text().split(QLatin1Char(' ')))
                    EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(word))
                        << word.toStdString();
                // heightForWidth is the height the wrapped text needs at the label's present
                // width. A smaller height would cut off its last lines.
                EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
                continue;
            }
            // The text is measured on one line in the label's own font and compared with the
            // contents rectangle, which leaves out the margins. A label with wide margins can
            // therefore fail although its outer size looks large enough.
            const QSize needed = label->fontMetrics().size(Qt::TextSingleLine, label->text());
            EXPECT_GE(label->contentsRect().width(), needed.width()) << label->text().toStdString();
            EXPECT_GE(label->contentsRect().height(), needed.height()) << label->text().toStdString();
        }
        for (InstrumentDial* dial : editor->findChildren<InstrumentDial*>()) {
            const QFontMetricsF metrics(dial->caption_font());
            // The caption must leave 2 pixels of the dial's width free: a dial 60 pixels wide may
            // carry a caption of 58.
            EXPECT_LE(metrics.horizontalAdvance(dial->label()), dial->width() - 2.0) << dial->label().toStdString();
            if (size == FONT_SIZE_MIN) {
                // The dials under the screen are compact: at their smallest size.
                const bool compact = dial == editor->_phase_dial || dial == editor->_snr_dial;
                // Exact sizes are required at the smallest font only. At the largest one just the
                // caption's fit is checked, which leaves the dials free to differ from their
                // hints.
                EXPECT_EQ(dial->size(), compact ? dial->minimumSizeHint() : dial->sizeHint());
            }
        }
        // The scope's caption: at its own size, every field whole on a line
        // of its band, and no graticule line through it.
        OscilloscopePreview* scope = editor->_preview;
        const preview_math::CaptionLayout caption = scope->caption_layout();
        EXPECT_EQ(caption.font.pointSizeF(), OscilloscopePreview::caption_font().pointSizeF());
        EXPECT_GE(caption.font.pointSizeF(), FONT_SIZE_MIN);
        QStringList written = caption.lines;  // an empty line leaves room for the view buttons
        written.removeAll(QString());
        // Three spaces separate the fields, so joining the wrapped lines with the same separator
        // must give back the unwrapped caption. A field that was dropped, shortened or moved
        // breaks the equality.
        EXPECT_EQ(written.join(QStringLiteral("   ")), preview_math::caption(scope->params(), scope->caption_units()));
        const QRectF text = scope->caption_rect();
        for (const QString& line : caption.lines)
            EXPECT_LE(QFontMetricsF(caption.font).horizontalAdvance(line), text.width()) << line.toStdString();
        EXPECT_TRUE(scope->caption_band().contains(text));
        // A horizontal or vertical line makes a rectangle with no height or width, and such a
        // QRectF intersects nothing. Growing it by 0.5 on each side makes it 1 unit thick, so that
        // a crossing can be found.
        for (const QLineF& line : preview_math::graticule(scope->plot_rect()))
            EXPECT_FALSE(QRectF(line.p1(), line.p2()).normalized().adjusted(-0.5, -0.5, 0.5, 0.5).intersects(text))
                << line.y1();
        for (const QPointF& point : scope->trace_points()) EXPECT_TRUE(scope->plot_rect().contains(point));
    }
}

// The units beside the controls and in the scope's caption are the waveform
// table's, the ones `ondrel-cli generate KEY --help` prints, in floating and
// in fixed point; a control without a unit in the table shows none.
TEST_P(EveryEditor, UnitsAreTheWaveformTables) {
    auto editor = variant_test::make(GetParam()->key);
    ASSERT_TRUE(editor);
    // The table is looked up by the same key as the editor, so an editor without a row in it stops
    // here and is not dereferenced below.
    const Waveform* row = find_waveform(GetParam()->key);
    ASSERT_NE(row, nullptr);
    for (bool fixed : {false, true}) {
        SCOPED_TRACE(fixed ? "fixed point" : "floating point");
        (fixed ? editor->_fixed_check : editor->_float_check)->click();
        // Looks up the table for the role in the present number format. A role that the waveform
        // lacks gives an empty text, and the control's label must then be empty too.
        auto unit = [&](ArgumentRole role) {
            const ArgumentRow* a = row->argument_with(role);
            return a ? QString::fromStdString(argument_unit(*row, a->name, fixed)) : QString();
        };
        EXPECT_EQ(editor->_amp_unit->text(), unit(ArgumentRole::amplitude));
        EXPECT_EQ(editor->_dc_unit->text(), unit(ArgumentRole::dc_level));
        const preview_math::CaptionUnits& shown = editor->_preview->caption_units();
        // Asked of the table and not of the editor: if the waveform has a frequency argument, the
        // editor must have a unit label for it.
        if (row->argument_with(ArgumentRole::frequency)) {
            ASSERT_NE(editor->_freq_unit, nullptr);
            EXPECT_EQ(editor->_freq_unit->text(), unit(ArgumentRole::frequency));
            EXPECT_EQ(shown.frequency, unit(ArgumentRole::frequency));
        }
        // The scope draws a voltage editor's counts as volts.
        const bool volts =
            row->argument_with(ArgumentRole::dc_level)->unit == Unit::volts && editor->constants().VOLT_NUMERIC_RANGES;
        // The label and the caption may rightly differ. In fixed point the DC label shows the
        // table's fixed-point unit, while the caption of an editor with voltage ranges stays at V.
        EXPECT_EQ(shown.dc, volts ? QStringLiteral("V") : unit(ArgumentRole::dc_level));
        const QString line = preview_math::caption(editor->_preview->params(), shown);
        // DC is the last field of the caption, so its unit ends the line after one space, as in
        // "DC=-7.25 V".
        EXPECT_TRUE(line.endsWith(shown.dc.isEmpty() ? QString() : QLatin1Char(' ') + shown.dc)) << line.toStdString();
    }
}

// Every control of the faceplate is in view at once: the faceplate's scroll
// area has nothing left to scroll, and the window fits the area with room
// for a title bar.
void expect_whole_faceplate(SineWaveEditor* editor, const QRect& area) {
    // The area is passed in and not taken from the real screen, so a laptop's size can be tried on
    // whatever display runs the tests.
    editor->fit_to_area(area);
    QApplication::processEvents();
    // The scroll area is found by its object name, so changing that name in the editor makes the
    // next check fail.
    auto* scroll = editor->findChild<QScrollArea*>(QStringLiteral("FaceplateScroll"));
    ASSERT_NE(scroll, nullptr);
    // A widget's size() does not include the window frame, so the frame's share is added before
    // the comparison with the area.
    const QSize framed = editor->size() + window_frame_extra(editor);
    EXPECT_LE(framed.width(), area.width());
    EXPECT_LE(framed.height(), area.height());
    // A scroll bar's maximum is the distance left to scroll. At 0 the faceplate is no taller than
    // its viewport; a value of 12 would mean 12 pixels out of view.
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0)
        << editor->width() << "x" << editor->height() << " beside " << editor->progress_beside();
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0)
        << editor->width() << "x" << editor->height() << " beside " << editor->progress_beside();
    EXPECT_TRUE(fully_inside(editor->_run_btn, editor));
    // The gauge and the status log are checked by themselves because they may be moved beside the
    // faceplate, and a faceplate that fits says nothing about them.
    EXPECT_TRUE(fully_inside(editor->_circular_gauge, editor));
    EXPECT_TRUE(fully_inside(editor->_status_log, editor));
}

TEST_P(EveryEditor, TheWholeFaceplateIsInViewOnALaptopAndAtLargeFontsOnADesktop) {
    {
        SCOPED_TRACE("1366 x 768, default font");
        WithAppearance installed(preset_values(QStringLiteral("factory")));
        auto editor = variant_test::make(GetParam()->key);
        ASSERT_TRUE(editor);
        editor->show();
        // The same editor is fitted to the small area first and to the large one next, so the
        // later checks also show that it gives up the compact arrangement when room returns.
        expect_whole_faceplate(editor.get(), QRect(0, 0, 1366, 768));
        // Where the screen has room, the gauge and the status keep their place under the faceplate.
        expect_whole_faceplate(editor.get(), QRect(0, 0, 1920, 1200));
        EXPECT_FALSE(editor->progress_beside());
        EXPECT_GE(editor->width(), editor->constants().WINDOW_WIDTH);
        EXPECT_GE(editor->height(), editor->constants().WINDOW_HEIGHT);
    }
    {
        SCOPED_TRACE("1920 x 1080, 18 pt");
        Appearance look = preset_values(QStringLiteral("factory"));
        // Both fonts go to their maximum. The scope is new and the first guard has ended, so this
        // look starts from the factory preset and not from leftovers.
        look.ui_size = FONT_SIZE_MAX;
        look.mono_size = FONT_SIZE_MAX;
        WithAppearance installed(look);
        auto editor = variant_test::make(GetParam()->key);
        ASSERT_TRUE(editor);
        editor->show();
        expect_whole_faceplate(editor.get(), QRect(0, 0, 1920, 1080));
    }
}

TEST_P(EveryEditor, SlidersPaintTheirTicks) {
    auto editor = variant_test::make(GetParam()->key);
    ASSERT_TRUE(editor);
    editor->show();
    QApplication::processEvents();
    const QList<TickedSlider*> sliders = editor->findChildren<TickedSlider*>();
    // Equal counts mean that no plain QSlider is left in the editor, which the loop below would
    // otherwise pass over without a word.
    EXPECT_EQ(sliders.size(), editor->findChildren<QSlider*>().size());
    for (TickedSlider* slider : sliders) {
        SCOPED_TRACE(slider->accessibleName().toStdString());
        const std::vector<int> xs = slider->tick_positions();
        const int interval = slider->tickInterval();
        // Also protects the division in the next check from an interval of 0.
        ASSERT_GT(interval, 0);
        // Both ends of the range carry a tick, hence the + 1: a range of 0 to 100 with an interval
        // of 25 needs 100 / 25 + 1 = 5. A slider may have more.
        EXPECT_GE(xs.size(), static_cast<std::size_t>((slider->maximum() - slider->minimum()) / interval + 1));
        const QImage image = slider->grab().toImage();
        const QColor tick = TickedSlider::tick_colour();
        // On a high-density display the grabbed image has more pixels than the widget has units.
        // With a ratio of 2, the tick at x = 10 is looked up in image column 10.5 x 2 = 21.
        const double ratio = image.width() / double(slider->width());
        int marked = 0;
        for (int x : xs) {
            // The sample is taken in the middle of the tick's column, 4 units above the slider's
            // lower edge, so the ticks have to be painted through that height.
            const QColor seen = image.pixelColor(int((x + 0.5) * ratio), int((slider->height() - 4) * ratio));
            if (std::abs(seen.red() - tick.red()) + std::abs(seen.green() - tick.green()) +
                    std::abs(seen.blue() - tick.blue()) <
                60)
                ++marked;
        }
        // Each position reported by tick_positions() must show the tick's colour in the picture,
        // so a tick that is computed but not painted, or is covered, fails.
        EXPECT_EQ(marked, static_cast<int>(xs.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Editors, EveryEditor, ::testing::ValuesIn([] {
                             std::vector<const EditorKind*> kinds;
                             // The parameters are pointers into the list that editor_kinds()
                             // returns, so that list must neither move nor go away while the tests
                             // run.
                             for (const EditorKind& kind : editor_kinds()) kinds.push_back(&kind);
                             return kinds;
                         }()),
                         [](const auto& param_info) { return std::string(param_info.param->key); });

TEST(ScopeCaption, WrapsWholeFieldsAndKeepsItsFont) {
    variant_test::app();
    PreviewParams p;
    p.frequency = 12345.0;
    p.fs = 48000.0;
    p.dc = -7.25;
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPointSize(12);
    const QStringList fields = preview_math::caption_fields(p, {QStringLiteral("rad/sample"), QStringLiteral("V")});
    // Numbers appear with four significant digits and no trailing zeros. 12345 lies halfway
    // between 1.234e+04 and 1.235e+04 and comes out with the even digit, and 48000 shortens to
    // 4.8e+04.
    EXPECT_EQ(fields, QStringList({"1.234e+04 rad/sample", "fs=4.8e+04 Hz", "DC=-7.25 V"}));
    // 2000 is wide enough for the three fields together, so they must stay on one line.
    EXPECT_EQ(preview_math::lay_out_caption(fields, font, 2000.0).lines, QStringList(fields.join("   ")));
    const QFontMetricsF metrics(font);
    // The widths start at 20, too narrow for even one field, and rise to 600, so the sweep passes
    // through the points where the wrapping changes.
    for (int width = 20; width <= 600; width += 7) {
        const preview_math::CaptionLayout layout = preview_math::lay_out_caption(fields, font, width);
        // The font must come back unchanged even at 20: a narrow scope gets more lines and not
        // smaller letters.
        EXPECT_EQ(layout.font, font);
        // Every field whole, in order; a line holds more than one only where they fit.
        EXPECT_EQ(layout.lines.join("   "), fields.join("   "));
        for (const QString& line : layout.lines)
            if (line.contains("   ")) {
                // Only lines that contain the three-space separator are held to the width. A field
                // alone on its line may be wider, because it is never broken, and the single space
                // before a unit does not count as a separator.
                EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();
            }
        // With no corner to keep clear, a line without a field would be waste, so three fields
        // take three lines at most.
        EXPECT_LE(layout.lines.size(), fields.size());
    }
    // A field without a unit in the table has none (the noise scale factor).
    EXPECT_EQ(preview_math::caption_fields(p, {QString(), QString()}).back(), "DC=-7.25");

    // Beside the view buttons' corner a line ends before them, and a field
    // too wide for that room starts below the corner.
    for (int narrow = 0; narrow <= 400; narrow += 9) {
        // Here the lines may be 600 wide, but the first has only narrow to itself. At narrow = 0
        // no field fits beside the corner, so the first line stays empty and the fields begin on
        // the second.
        const preview_math::CaptionLayout layout = preview_math::lay_out_caption(fields, font, 600.0, narrow, 1);
        const QString first = layout.lines.front();
        EXPECT_LE(metrics.horizontalAdvance(first), narrow) << narrow << ' ' << first.toStdString();
        QStringList shown = layout.lines;
        // The empty lines go before the join; otherwise each would add a separator and the text
        // would not match the fields.
        shown.removeAll(QString());
        EXPECT_EQ(shown.join("   "), fields.join("   "));
    }
}

TEST(ScopeCaption, RunsClearOfTheViewButtonsInEveryEditorsSketch) {
    variant_test::app();
    for (const char* key : {"sine", "sweep", "gaussian"}) {
        SCOPED_TRACE(key);
        std::unique_ptr<SineWaveEditor> editor = variant_test::make(key);
        ASSERT_TRUE(editor);
        editor->resize(1366, 740);
        editor->show();
        QApplication::processEvents();
        auto* sketch = editor->findChild<OscilloscopePreview*>();
        auto* view = editor->findChild<RecordView*>();
        ASSERT_TRUE(sketch && view);
        const QPushButton* button = view->view_button(RecordView::View::Sketch);
        // The rectangle around the first and last button also covers what lies between them.
        // Joining the two makes sense only while both have the same parent, since geometry() is
        // given in the parent's coordinates.
        QRect buttons = button->geometry().united(view->view_button(RecordView::View::Spectrum)->geometry());
        // The rectangle is carried over by way of screen coordinates, because the buttons and the
        // sketch need not share a parent. Afterwards it can be compared directly with
        // caption_rect().
        buttons.moveTopLeft(sketch->mapFromGlobal(button->parentWidget()->mapToGlobal(buttons.topLeft())));
        const preview_math::CaptionLayout layout = sketch->caption_layout();
        const QFontMetricsF metrics(layout.font);
        const QRectF text = sketch->caption_rect();
        for (int i = 0; i < layout.lines.size(); ++i) {
            // Each line gets a rectangle of its own, as wide as its text. The rectangle of the
            // whole caption would be too strict, since a short first line may end before the
            // buttons while a longer one runs below them.
            const QRectF line(text.left(), text.top() + i * metrics.lineSpacing(),
                              metrics.horizontalAdvance(layout.lines[i]), metrics.height());
            EXPECT_FALSE(line.intersects(QRectF(buttons))) << layout.lines[i].toStdString();
        }
    }
}

TEST(CheckBoxTick, CheckedAndUncheckedDifferByAVisibleMark) {
    for (const char* preset : {"factory", "midnight", "ivory", "laboratory", "high_contrast"}) {
        SCOPED_TRACE(preset);
        // The preset must be installed before the style sheet is asked for below, so that the box
        // is drawn in the colours of the preset being tested.
        WithAppearance installed(preset_values(QString::fromLatin1(preset)));
        QWidget holder;
        holder.setStyleSheet(editor_stylesheet());
        holder.setObjectName(QStringLiteral("SineEditor"));
        ExclusiveCheckBox box(QStringLiteral("fixed-point"), &holder);
        holder.show();
        QApplication::processEvents();
        // The two pictures differ only in the checked state, so a pixel that changed between them
        // belongs to the drawing of that state.
        const QImage off = box.grab().toImage();
        box.setChecked(true);
        const QImage on = box.grab().toImage();
        const QColor mark = parse_color(style_token(QStringLiteral("check_mark")));
        int mark_pixels = 0;
        for (int y = 0; y < on.height(); ++y)
            for (int x = 0; x < on.width(); ++x) {
                const QColor c = on.pixelColor(x, y);
                // Both conditions are needed. The change rules out text that already had the
                // mark's colour, and the colour rules out a box that only changes its fill. The
                // channel differences are added up, so being off by 10, 10 and 10 gives 30 and
                // still counts.
                if (on.pixel(x, y) != off.pixel(x, y) && std::abs(c.red() - mark.red()) +
                                                                 std::abs(c.green() - mark.green()) +
                                                                 std::abs(c.blue() - mark.blue()) <
                                                             40)
                    ++mark_pixels;
            }
        EXPECT_GE(mark_pixels, 8);
        // Painted pixels are not enough by themselves: the mark must also stand out clearly
        // against the fill of a checked box.
        EXPECT_GE(contrast_ratio(mark.name(), style_token(QStringLiteral("check_on"))), 4.5);
    }
}

}  // namespace
