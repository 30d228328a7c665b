// Style tokens, the two sheets, palette, interface font and restyling.
#include "ondrel/look/style.h"

#include "shell_support.h"

#include <QDialog>
#include <QPalette>
#include <QStyle>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <ostream>

using namespace ondrel;

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace styletest {
// Named like the program's help dialog, so restyling selects it by class name.
class HelpDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;
};
}  // namespace styletest

namespace {

// Installs a record as the process-wide one (through a save into a scratch folder).
void install(const Appearance& a) {
    // The save also makes the record current in memory, and later calls read it from there, so the
    // folder and its file can vanish when this function returns. The record outlives the test,
    // which is why tests that install one put the factory record back at the end.
    QTemporaryDir dir;
    save_appearance(a, dir.filePath("a.json"));
}

}  // namespace

// The interface sizes derive from one number: with ui at 12, ui1 is 12 + 1, ui2 is 12 - 1 and
// title is 12 + 6.
TEST(StyleTokens, FactoryValues) {
    const StyleTokens t = style_tokens(factory_appearance());
    const struct {
        const char* name;
        const char* value;
    } expected[] = {
        {"ui", "12"},
        {"ui1", "13"},
        {"ui2", "11"},
        {"title", "18"},
        {"mono_size", "13"},
        {"font", "Segoe UI"},
        {"mono", "Consolas"},
        {"accent", "#3dd6ff"},
        {"chrome_muted", "#929faf"},
        {"chrome_checked", "#204c66"},
        // #6c6c6c by the mixing rule reaches only 3.3:1 on the faceplate; the
        // label colour is darkened until it reads at 4.5:1.
        {"instrument_label", "#565656"},
        {"instrument_button", "#b2b2b2"},
        {"instrument_border", "#989898"},
        {"readout_sel", "#3c744c"},
        {"check_on", "#bcd9c3"},
        {"check_border", "#538e61"},
        {"slider", "#909090"},
    };
    for (const auto& e : expected) EXPECT_EQ(style_token(t, e.name), e.value) << e.name;
    // Shades are compared with the helpers' own results. The second argument is a percentage as in
    // QColor::lighter and QColor::darker, so 118 means a factor of 1.18.
    EXPECT_EQ(style_token(t, "chrome_hover"), light("#18263c", 118));
    EXPECT_EQ(style_token(t, "chrome_press"), dark("#18263c", 118));
    EXPECT_EQ(style_token(t, "readout_border"), dark("#1a2a22", 140));
    // dark(action, 220) made legible on the button in all its states.
    EXPECT_EQ(style_token(t, "action_text"),
              legible(dark("#9fd6f2", 220), {"#9fd6f2", light("#9fd6f2", 112), dark("#9fd6f2", 112)}));
    // The token is a ready selector list: names are joined by a comma and a newline, with no comma
    // after the last one, so a rule body can follow it directly.
    EXPECT_TRUE(style_token(t, "editors").startsWith("QWidget#SineEditor,\nQWidget#SquareEditor,\n"));
    EXPECT_TRUE(style_token(t, "editors").endsWith("QWidget#AuthorWindow,\nQWidget#FileViewer"));
    // Adding or removing an editor name changes this count, which must then be updated with it.
    EXPECT_EQ(EDITOR_OBJECT_NAMES.size(), 33);
}

TEST(StyleTokens, SmallestSizesAndActionText) {
    Appearance a = factory_appearance();
    a.ui_size = 9;
    a.mono_size = 9;
    const StyleTokens t = style_tokens(a);
    EXPECT_EQ(style_token(t, "ui"), "9");
    EXPECT_EQ(style_token(t, "ui1"), "10");
    // ui2 would be 9 - 1 = 8 but stops at 10. The monospace size is likewise raised from 9 to 10,
    // while ui itself stays at 9 and the title keeps its step, 9 + 6 = 15.
    EXPECT_EQ(style_token(t, "ui2"), "10");
    EXPECT_EQ(style_token(t, "title"), "15");
    EXPECT_EQ(style_token(t, "mono_size"), "10");

    // The two action colours lie on either side of 160. The cyan is close to it: its largest and
    // smallest channels are 255 and 61, and (255 + 61) / 2 = 158.
    EXPECT_GT(lightness("#9fd6f2"), 160);
    EXPECT_EQ(lightness("#3dd6ff"), 158);
    const Appearance midnight = preset_values("midnight");
    // Its heading colour, white, reads at 1.7:1 on the cyan: the darkened cyan instead.
    const QString midnight_text = style_token(style_tokens(midnight), "action_text");
    EXPECT_NE(midnight_text, "#ffffff");
    EXPECT_GE(contrast_ratio(midnight_text, "#3dd6ff"), 4.5);
    const Appearance hc = preset_values("high_contrast");
    EXPECT_EQ(style_token(style_tokens(hc), "action_text"), "#000000");
}

// Halfway between 0 and 255 is 127.5, which is cut to 127, or 7f; rounding would give 80. A colour
// that cannot be parsed becomes #808080 instead of failing, so mixing it with #808080 gives the
// same grey for any t.
TEST(StyleTokens, ColourOperations) {
    EXPECT_EQ(mix("#000000", "#ffffff", 0.5), "#7f7f7f");  // truncated, not rounded
    EXPECT_EQ(mix("#000000", "#ffffff", 2.0), "#ffffff");  // t clamped
    EXPECT_EQ(mix("#102030", "#ffffff", -1.0), "#102030");
    EXPECT_EQ(mix("not a colour", "#808080", 0.3), "#808080");  // unparsable is mid grey
    EXPECT_EQ(color_text(parse_color("bogus")), "#808080");
    // Without a second argument both helpers use the factor 120.
    EXPECT_EQ(light("#404040"), color_text(QColor("#404040").lighter(120)));
    EXPECT_EQ(dark("#404040"), color_text(QColor("#404040").darker(120)));
}

TEST(StyleSheets, TemplatesAreFilledLongestNameFirst) {
    const QString chrome = chrome_stylesheet(factory_appearance());
    const QString editor = editor_stylesheet(factory_appearance());
    for (const QString& sheet : {chrome, editor}) {
        // A remaining @ would be a placeholder that no token filled.
        EXPECT_FALSE(sheet.contains('@')) << sheet.toStdString();
        EXPECT_FALSE(sheet.contains("pxpx"));
    }
    EXPECT_TRUE(
        chrome.contains("#AppTitle {\n    color: " + style_token(style_tokens(factory_appearance()), "accent_text") +
                        ";\n    font-size: 13px;"));
    EXPECT_FALSE(chrome.contains("121px"));
    EXPECT_TRUE(chrome.contains("color: #929faf;"));
    EXPECT_TRUE(chrome.contains("font-family: \"Segoe UI\";"));
    EXPECT_TRUE(chrome.indexOf("QDialog {") < chrome.indexOf("#ControlBar {"));
    // The sheet opens with the filled-in selector list, so its first rule applies to the editor
    // windows by object name.
    EXPECT_TRUE(editor.startsWith("QWidget#SineEditor,\nQWidget#SquareEditor,"));
    EXPECT_TRUE(editor.contains("font-family: \"Consolas\", Consolas, monospace;\n    font-size: 13px;"));
    EXPECT_TRUE(editor.contains("QLabel#HeaderTitle {\n    color: #222222;\n    font-size: 18px;"));
    EXPECT_TRUE(
        editor.contains("QPushButton#RunButton, QPushButton#PlayButton {\n    background-color: #9fd6f2;\n    color: " +
                        style_token(style_tokens(factory_appearance()), "action_text") + ";"));
    // The gradient runs from a lightened button colour down to the instrument_button token,
    // #b2b2b2.
    EXPECT_TRUE(editor.contains("stop:0 " + light("#cfcfcf", 108) + ", stop:1 #b2b2b2"));

    // Shortest-first would turn @ui1 into "121"; "pxpx" collapses to "px".
    const StyleTokens t = {{"ui", "12"}, {"ui1", "13px"}, {"action", "A"}, {"action_text", "B"}};
    // ui1 already carries its unit, so @ui1px first becomes 13pxpx and then 13px, while @uipx
    // becomes 12px directly. @action_text has to be filled before @action, or it would end up as
    // A_text.
    EXPECT_EQ(fill_template("@ui1px @uipx @action_text @action", t), "13px 12px B A");
}

// Called without a record, both sheet functions must use the installed one. Ivory is installed
// because with the factory record a function that ignored the installed one would pass too.
TEST(StyleSheets, DefaultRecordIsTheCurrentOne) {
    shell_test::app();
    install(preset_values("ivory"));
    EXPECT_EQ(chrome_stylesheet(), chrome_stylesheet(preset_values("ivory")));
    EXPECT_EQ(editor_stylesheet(), editor_stylesheet(preset_values("ivory")));
    install(factory_appearance());
}

TEST(StylePalette, PaletteFontAndStyle) {
    QApplication* app = shell_test::app();
    // apply_app_style takes no record, so the one it should use has to be installed first.
    install(preset_values("high_contrast"));
    apply_app_style(app);
    const QPalette p = QApplication::palette();
    EXPECT_EQ(p.color(QPalette::Window).name(), "#000000");
    EXPECT_EQ(p.color(QPalette::WindowText).name(), "#ffffff");
    EXPECT_EQ(p.color(QPalette::Button).name(), "#1a1a1a");
    EXPECT_EQ(p.color(QPalette::Highlight).name(), "#ffff00");
    EXPECT_EQ(p.color(QPalette::HighlightedText).name(), "#0b1220");
    EXPECT_EQ(p.color(QPalette::Base).name(), dark("#000000", 110));
    EXPECT_EQ(QApplication::font().family(), "Segoe UI");
    EXPECT_EQ(QApplication::font().pointSize(), 11);  // ui_size 13 - 2
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
    EXPECT_EQ(QApplication::layoutDirection(), Qt::LeftToRight);

    // This record is passed directly and never installed. Its point size would be 9 - 2 = 7, but
    // it stops at 9.
    Appearance small = factory_appearance();
    small.ui_size = 9;
    apply_app_palette(app, small);
    EXPECT_EQ(QApplication::font().pointSize(), 9);
    // Palette, font and style belong to the whole application, so installing the factory record is
    // not enough: it must also be applied again for the tests that follow.
    install(factory_appearance());
    apply_app_style(app);
}

TEST(StyleFont, UiFontFollowsTheUserSize) {
    shell_test::app();
    install(factory_appearance());
    EXPECT_EQ(ui_font().pointSize(), 12);
    EXPECT_EQ(ui_font(10).pointSize(), 10);
    // Never below the smallest interface size offered.
    EXPECT_EQ(ui_font(8).pointSize(), FONT_SIZE_MIN);
    // 75 is bold on Qt's older weight scale of 0 to 99, whereas QFont::Bold is 700, so the number
    // has to be converted and not passed on as it is.
    EXPECT_EQ(ui_font(16, 75).weight(), QFont::Bold);
    EXPECT_EQ(ui_font(16).weight(), QFont::Normal);
    EXPECT_EQ(ui_font().family(), "Segoe UI");

    Appearance a = factory_appearance();
    a.ui_size = 14;
    install(a);
    // A requested size moves by the distance between the user's size and the factory 12: 8 + (14 -
    // 12) = 10.
    EXPECT_EQ(ui_font(8).pointSize(), 10);
    a.ui_size = 9;
    install(a);
    EXPECT_EQ(ui_font(8).pointSize(), FONT_SIZE_MIN);
    // 9 + (9 - 12) = 6 is raised to the minimum. The call without a size returns the user's own 9.
    EXPECT_EQ(ui_font(9).pointSize(), FONT_SIZE_MIN);
    EXPECT_EQ(ui_font().pointSize(), 9);
    install(factory_appearance());
}

// Restyling finds its targets by name: the editor and the bar by object name, the help dialog by
// class name. The widgets have no parent and are never shown, so hidden top-level windows must be
// reached too.
TEST(StyleRestyle, SheetsFollowObjectAndClassNames) {
    shell_test::app();
    install(factory_appearance());
    auto editor = std::make_unique<QWidget>();
    editor->setObjectName("SineEditor");
    editor->setStyleSheet(editor_stylesheet() + "\nQLabel { color: red; }");  // own rules appended
    auto bar = std::make_unique<QWidget>();
    bar->setObjectName("ControlBar");
    auto help = std::make_unique<styletest::HelpDialog>();
    auto plain = std::make_unique<QWidget>();  // like the main window: no name, no sheet
    auto card = std::make_unique<QWidget>();
    // This object name belongs to neither group, so the widget must keep the sheet it set for
    // itself.
    card->setObjectName("PresetCard");
    card->setStyleSheet("QWidget { border: 1px solid red; }");

    const Appearance hc = preset_values("high_contrast");
    // restyle_open_windows reads the installed record, so the install has to come first.
    install(hc);
    restyle_open_windows();
    // The sheet is replaced as a whole: the QLabel rule appended above is gone.
    EXPECT_EQ(editor->styleSheet(), editor_stylesheet(hc));
    EXPECT_EQ(bar->styleSheet(), chrome_stylesheet(hc));
    EXPECT_EQ(help->styleSheet(), chrome_stylesheet(hc));
    EXPECT_EQ(plain->styleSheet(), "");
    EXPECT_EQ(card->styleSheet(), "QWidget { border: 1px solid red; }");
    // Restyling renews the application palette as well; apply_app_style was not called for this
    // record.
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).name(), "#000000");

    install(factory_appearance());
    apply_app_style(shell_test::app());
}

#include "style_test.moc"
