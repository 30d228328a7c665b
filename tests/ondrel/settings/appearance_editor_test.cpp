/*
 * Drives the appearance editor with clicks and slider moves and checks the places where a look
 * lives: the editor's form, the look installed for the process, and the JSON file. Cards, chips,
 * sliders and font boxes change the form and its preview; Save carries the form to the installed
 * look, the file and the open windows. Showing the editor fills the form from the installed look
 * again, so unsaved edits end there. The fixture puts the factory look back around each test,
 * because the installed look outlives a single test.
 */
#include "settings_support.h"

#include "ondrel/settings/appearance_editor.h"
#include "ondrel/shell/control_bar.h"
#include "ondrel/editors/sine_editor.h"
#include "ondrel/look/style.h"

#include <QAccessible>
#include <QFontComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <memory>

using namespace ondrel;
using settings_test::WindowTest;

namespace {

class AppearanceEditorTest : public WindowTest {
protected:
    // The look has to be installed before the editor is built and shown, since the form is filled
    // from it; the file name set afterwards sends Save to a path the tests can read back.
    void SetUp() override {
        WindowTest::SetUp();
        load_appearance(path(QStringLiteral("missing.json")));  // factory look
        editor = std::make_unique<AppearanceEditor>();
        editor->set_appearance_file(path(QStringLiteral("ondrel_appearance.json")));
        editor->show();
    }
    void TearDown() override {
        editor.reset();
        load_appearance(path(QStringLiteral("missing.json")));
        WindowTest::TearDown();
    }

    // Counts the cards' own checked states, so the tests catch two cards checked at once, which
    // checked_card() with its single name could not show.
    int checked_count() const {
        int n = 0;
        for (const auto& [name, card] : editor->_cards) n += card->isChecked() ? 1 : 0;
        return n;
    }
    // Plays one visit to the colour dialog: the hook answers in its place when the swatch is
    // clicked. An empty colour returns an invalid QColor, which is also what Qt's dialog gives on
    // Cancel. The hook can outlive this call, so it holds its own copy of the text.
    void pick_color(const QString& key, const QString& colour) {
        set_color_dialog_hook(
            [colour](const QColor&, QWidget*, const QString&) { return colour.isEmpty() ? QColor() : QColor(colour); });
        QTest::mouseClick(editor->_chips.at(key)->swatch(), Qt::LeftButton);
    }

    std::unique_ptr<AppearanceEditor> editor;
};

TEST_F(AppearanceEditorTest, PresetClickLoadsTheWholeLookAndChecksOneCard) {
    EXPECT_EQ(editor->checked_card(), QStringLiteral("factory"));
    QTest::mouseClick(editor->_cards.at(QStringLiteral("ivory")), Qt::LeftButton);

    const Appearance ivory = preset_values(QStringLiteral("ivory"));
    const Appearance form = editor->_values_from_form();
    EXPECT_EQ(form.mono_font, QStringLiteral("Cascadia Mono"));
    EXPECT_EQ(form.ui_font, QStringLiteral("Segoe UI"));
    EXPECT_EQ(editor->_ui_size_slider->value(), 12);
    EXPECT_EQ(editor->_mono_size_slider->value(), 13);
    for (const char* key : COLOR_KEYS) {
        EXPECT_EQ(editor->_chips.at(QString::fromLatin1(key))->color(), ivory.color(QString::fromLatin1(key))) << key;
    }
    EXPECT_EQ(form.preset, QStringLiteral("ivory"));
    EXPECT_EQ(editor->checked_card(), QStringLiteral("ivory"));
    EXPECT_EQ(checked_count(), 1);
    // Nothing was saved or installed.
    EXPECT_EQ(get_appearance().preset, QStringLiteral("factory"));

    // A second card over the first shows that ivory's sizes do not stay: they go from 12 and 13 to
    // 13 and 14, and ivory's card is unchecked.
    QTest::mouseClick(editor->_cards.at(QStringLiteral("high_contrast")), Qt::LeftButton);
    EXPECT_EQ(editor->_ui_size_slider->value(), 13);
    EXPECT_EQ(editor->_mono_size_slider->value(), 14);
    EXPECT_EQ(editor->_ui_size_label->text(), QStringLiteral("Size 13 pt"));
    EXPECT_EQ(editor->checked_card(), QStringLiteral("high_contrast"));
    EXPECT_EQ(checked_count(), 1);
}

// After an edit the form is compared with the presets by value: one differing colour makes it
// custom, and the old colour brings the card back.
TEST_F(AppearanceEditorTest, ChipChangeUnchecksEveryCardAndTheBackChangeChecksItAgain) {
    QTest::mouseClick(editor->_cards.at(QStringLiteral("midnight")), Qt::LeftButton);
    ASSERT_EQ(editor->checked_card(), QStringLiteral("midnight"));

    QString dialog_title;
    QColor dialog_start;
    // This hook refers to two locals of the test; pick_color below replaces it before they go out
    // of scope.
    set_color_dialog_hook([&](const QColor& initial, QWidget*, const QString& title) {
        dialog_title = title;
        dialog_start = initial;
        return QColor(QStringLiteral("#123456"));
    });
    QTest::mouseClick(editor->_chips.at(QStringLiteral("readout_bg"))->swatch(), Qt::LeftButton);
    EXPECT_EQ(dialog_title, QStringLiteral("Choose color"));
    EXPECT_EQ(dialog_start, QColor(QStringLiteral("#07110c")));
    EXPECT_EQ(editor->_chips.at(QStringLiteral("readout_bg"))->color(), QStringLiteral("#123456"));
    EXPECT_EQ(checked_count(), 0);
    EXPECT_EQ(editor->_values_from_form().preset, QStringLiteral("custom"));
    EXPECT_EQ(editor->_preview->_scope->background(), QStringLiteral("#123456"));

    // Cancelling the dialog changes nothing.
    pick_color(QStringLiteral("readout_bg"), QString());
    EXPECT_EQ(editor->_chips.at(QStringLiteral("readout_bg"))->color(), QStringLiteral("#123456"));
    EXPECT_EQ(checked_count(), 0);

    // Given in upper case, the colour is kept as #07110c, and the card is found again in spite of
    // the different letter case.
    pick_color(QStringLiteral("readout_bg"), QStringLiteral("#07110C"));
    EXPECT_EQ(editor->_chips.at(QStringLiteral("readout_bg"))->color(), QStringLiteral("#07110c"));
    EXPECT_EQ(editor->checked_card(), QStringLiteral("midnight"));
    EXPECT_EQ(checked_count(), 1);
}

TEST_F(AppearanceEditorTest, CardBordersFollowTheAccentChipBeforeAnySave) {
    pick_color(QStringLiteral("accent"), QStringLiteral("#ff8800"));
    for (const auto& [name, card] : editor->_cards) {
        EXPECT_EQ(card->accent(), QStringLiteral("#ff8800")) << name.toStdString();
        EXPECT_TRUE(card->styleSheet().contains(QStringLiteral("2px solid #ff8800")));
    }
    EXPECT_EQ(get_appearance().accent, QStringLiteral("#3dd6ff"));
}

// On opening, the stored preset name decides and not the values: a record named custom checks no
// card even though its values equal factory. An edit in the form, in contrast, is matched by
// value.
TEST_F(AppearanceEditorTest, ACustomRecordOpensWithNoCardChecked) {
    Appearance custom = factory_appearance();
    custom.preset = QStringLiteral("custom");  // the look equals the factory preset
    save_appearance(custom, path(QStringLiteral("custom.json")));
    ASSERT_EQ(load_appearance(path(QStringLiteral("custom.json"))).preset, QStringLiteral("custom"));

    AppearanceEditor fresh;
    fresh.show();
    for (const auto& [name, card] : fresh._cards) EXPECT_FALSE(card->isChecked()) << name.toStdString();
    EXPECT_EQ(fresh.checked_card(), QStringLiteral("custom"));

    // Also when a card was checked before: the open editor refills on show.
    QTest::mouseClick(editor->_cards.at(QStringLiteral("laboratory")), Qt::LeftButton);
    // Hiding and showing makes the form refill from the installed look, which is still the custom
    // one, so the laboratory click is lost.
    editor->hide();
    editor->show();
    EXPECT_EQ(checked_count(), 0);
}

TEST_F(AppearanceEditorTest, SizeSliderUpdatesItsLabelAndThePreviewOnly) {
    editor->_ui_size_slider->setValue(16);
    EXPECT_EQ(editor->_ui_size_label->text(), QStringLiteral("Size 16 pt"));
    EXPECT_TRUE(editor->_preview->_caption->styleSheet().contains(QStringLiteral("font-size: 16px")));
    // The chrome text is drawn two pixels above the chosen size, 16 giving 18, while the caption
    // takes 16 as it is.
    EXPECT_TRUE(editor->_preview->_chrome->styleSheet().contains(QStringLiteral("font-size: 18px")));
    EXPECT_EQ(checked_count(), 0);
    editor->_mono_size_slider->setValue(9);
    EXPECT_EQ(editor->_mono_size_label->text(), QStringLiteral("Size 9 pt"));
    EXPECT_TRUE(editor->_preview->_readout->styleSheet().contains(QStringLiteral("font-size: 9px")));
    EXPECT_EQ(get_appearance().ui_size, 12);  // not the real windows
    EXPECT_EQ(editor->styleSheet(), editor_stylesheet());
}

TEST_F(AppearanceEditorTest, ChoosingAnotherFontIsReadBackFromTheBox) {
    QFontComboBox* box = editor->_ui_font_box;
    ASSERT_GT(box->count(), 1);
    // Picks an index that differs from the current one, since setting the same index would change
    // nothing.
    const int other = box->currentIndex() == 0 ? 1 : 0;
    box->setCurrentIndex(other);
    EXPECT_EQ(editor->_values_from_form().ui_font, box->currentFont().family());
    EXPECT_EQ(checked_count(), 0);
}

TEST_F(AppearanceEditorTest, ResetThenReopenShowsTheStoredAppearance) {
    // save_appearance installs the look as well as writing it, so the next show fills the form
    // with laboratory without a load.
    save_appearance(preset_values(QStringLiteral("laboratory")), path(QStringLiteral("lab.json")));
    editor->hide();
    editor->show();
    ASSERT_EQ(editor->checked_card(), QStringLiteral("laboratory"));
    // Reset fills the form only; closing without Save drops it, and the next show brings
    // laboratory back.
    QTest::mouseClick(editor->_reset_btn, Qt::LeftButton);
    EXPECT_EQ(editor->checked_card(), QStringLiteral("factory"));
    EXPECT_EQ(editor->_chips.at(QStringLiteral("accent"))->color(), QStringLiteral("#3dd6ff"));
    EXPECT_EQ(get_appearance().preset, QStringLiteral("laboratory"));
    QTest::mouseClick(editor->_close_btn, Qt::LeftButton);
    editor->show();
    EXPECT_EQ(editor->checked_card(), QStringLiteral("laboratory"));
    EXPECT_EQ(editor->_chips.at(QStringLiteral("accent"))->color(), QStringLiteral("#39ff14"));
}

TEST_F(AppearanceEditorTest, SaveRestylesAnOpenEditorAndTheControlBar) {
    std::unique_ptr<SineWaveEditor> sine(SineWaveEditor::create<SineWaveEditor>());
    sine->show();
    ControlBar bar;
    apply_widget_style(&bar);
    bar.show();
    SettingsWindow settings;
    settings.show();
    const QString old_editor_sheet = sine->styleSheet();

    QTest::mouseClick(editor->_cards.at(QStringLiteral("midnight")), Qt::LeftButton);
    QTest::mouseClick(editor->_save_btn, Qt::LeftButton);

    const QString file = path(QStringLiteral("ondrel_appearance.json"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, QMessageBox::Information);
    EXPECT_EQ(messages[0].title, QStringLiteral("System appearance"));
    EXPECT_EQ(messages[0].text, QStringLiteral("Appearance was saved to:\n%1\n\nOpen windows were updated.").arg(file));
    // Checked before the file is loaded: load_appearance installs what it reads and would hide a
    // Save that had only written the file.
    EXPECT_EQ(get_appearance().preset, QStringLiteral("midnight"));
    EXPECT_EQ(load_appearance(file).preset, QStringLiteral("midnight"));

    const Appearance midnight = preset_values(QStringLiteral("midnight"));
    EXPECT_NE(sine->styleSheet(), old_editor_sheet);
    EXPECT_EQ(sine->styleSheet(), editor_stylesheet(midnight));
    EXPECT_TRUE(sine->styleSheet().contains(midnight.instrument_bg));
    EXPECT_EQ(bar.styleSheet(), chrome_stylesheet(midnight));
    EXPECT_TRUE(bar.styleSheet().contains(midnight.chrome_panel));
    EXPECT_EQ(settings.styleSheet(), editor_stylesheet(midnight));
    EXPECT_EQ(editor->styleSheet(), editor_stylesheet(midnight));
    EXPECT_EQ(editor->checked_card(), QStringLiteral("midnight"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), QColor(midnight.accent));
}

// Save installs the look, then writes the file, and restyles windows after a successful write. A
// failed write therefore leaves the new look installed and the open editor's sheet as it was.
TEST_F(AppearanceEditorTest, FailingWriteReportsAndRestylesNothing) {
    std::unique_ptr<SineWaveEditor> sine(SineWaveEditor::create<SineWaveEditor>());
    const QString before = sine->styleSheet();
    // A folder under a regular file cannot be made (a missing one would be).
    write_file(path(QStringLiteral("plain")), "x");
    editor->set_appearance_file(path(QStringLiteral("plain/folder/ondrel_appearance.json")));
    QTest::mouseClick(editor->_cards.at(QStringLiteral("ivory")), Qt::LeftButton);
    QTest::mouseClick(editor->_save_btn, Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
    EXPECT_EQ(messages[0].title, QStringLiteral("System appearance"));
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("Could not write the appearance file:\n")));
    EXPECT_EQ(sine->styleSheet(), before);
    EXPECT_EQ(get_appearance().preset, QStringLiteral("ivory"));  // installed before the write
    EXPECT_EQ(editor->checked_card(), QStringLiteral("ivory"));   // the form keeps the edit
}

TEST_F(AppearanceEditorTest, ColorChipIgnoresTextThatIsNoColour) {
    _ColorChip chip(QStringLiteral("accent"), QStringLiteral("Accent"));
    // A new chip starts at #808080, and text that is no colour leaves the value it had.
    EXPECT_EQ(chip.color(), QStringLiteral("#808080"));
    chip.set_color(QStringLiteral("not a colour"));
    EXPECT_EQ(chip.color(), QStringLiteral("#808080"));
    int emitted = 0;
    QObject::connect(&chip, &_ColorChip::colorChanged, [&] { ++emitted; });
    // Setting a colour from code updates the chip and its tooltip in lower case but emits no
    // colorChanged, so listeners hear nothing of it.
    chip.set_color(QStringLiteral("#ABCDEF"));
    EXPECT_EQ(chip.color(), QStringLiteral("#abcdef"));
    EXPECT_EQ(chip.swatch()->toolTip(), QStringLiteral("accent: #abcdef"));
    EXPECT_EQ(emitted, 0);
}

TEST_F(AppearanceEditorTest, PresetCardShowsFourStripesOfItsPreset) {
    _PresetCard card(QStringLiteral("laboratory"));
    EXPECT_EQ(card.text(), QStringLiteral("Laboratory"));
    EXPECT_EQ(card.toolTip(), QStringLiteral("CRT green on olive steel"));
    // At 128 pixels wide each of the four stripes takes 32, starting at 0, 32, 64 and 96. The
    // samples at 10, 40, 70 and 127 fall one into each, 127 being the last column.
    const QImage icon = card.icon().pixmap(QSize(128, 36)).toImage();
    ASSERT_EQ(icon.size(), QSize(128, 36));
    const Appearance lab = preset_values(QStringLiteral("laboratory"));
    EXPECT_EQ(icon.pixelColor(10, 18).name(), lab.chrome_bg);
    EXPECT_EQ(icon.pixelColor(40, 18).name(), lab.accent);
    EXPECT_EQ(icon.pixelColor(31, 18).name(), lab.chrome_bg);
    EXPECT_EQ(icon.pixelColor(32, 18).name(), lab.accent);  // the next stripe overlaps by one pixel
    EXPECT_EQ(icon.pixelColor(70, 18).name(), lab.instrument_bg);
    EXPECT_EQ(icon.pixelColor(127, 18).name(), lab.readout_text);
}

}  // namespace
