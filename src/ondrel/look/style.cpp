/*
 * Turns an appearance record into the program's colours, fonts and style sheets. style_tokens()
 * derives a list of named values from the record, and fill_template() puts them in place of the
 * @names in the chrome or editor template. Text colours pass through legible(), which shifts them
 * until they stand out from their backgrounds. Windows get their sheet when they are set up, and
 * restyle_open_windows() rebuilds the sheets and hands them out again after the record changes. It
 * finds the windows by object name or class name, so a window has to be in one of the lists to
 * follow the change.
 */
#include "ondrel/look/style.h"

#include "synthesis/catalogue.h"

#include <QApplication>
#include <QMetaObject>
#include <QPalette>
#include <QStyleFactory>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ondrel {

// The editors' object names come from the waveform table, then the other windows.
const QStringList EDITOR_OBJECT_NAMES = [] {
    // This runs during static initialisation, so waveform_catalogue() must already work before
    // main() starts. The list has two uses: style_tokens() makes the selectors of the editor
    // sheet's first rule from it, and restyle_open_windows() picks the windows to restyle by it.
    QStringList names;
    for (const Waveform& w : waveform_catalogue())
        if (w.in_windows) names << QString::fromUtf8(w.object_name.data(), static_cast<qsizetype>(w.object_name.size()));
    names << QStringLiteral("SettingsWindow") << QStringLiteral("DefaultsEditor") << QStringLiteral("AppearanceEditor")
          << QStringLiteral("AboutWindow") << QStringLiteral("AcknowledgmentsWindow") << QStringLiteral("AuthorWindow")
          << QStringLiteral("FileViewer");
    return names;
}();

// These widgets are matched by object name and get the chrome sheet.
const QStringList CHROME_OBJECT_NAMES = {QStringLiteral("ControlBar"), QStringLiteral("PeriodicMenu")};

// These dialogs are matched by class name without namespace, so renaming a class means changing
// its entry here.
const QStringList CHROME_DIALOG_CLASSES = {QStringLiteral("HelpDialog"), QStringLiteral("AboutDialog"),
                                           QStringLiteral("AboutTopicDialog")};

namespace {

// Chrome style sheet: control bar, popups and dialogs.
const char* const CHROME_TEMPLATE = R"(QDialog {
    background-color: @chrome_bg;
    color: @chrome_text;
    font-family: "@font";
    font-size: @ui1px;
}
QLabel {
    color: @chrome_text;
    background: transparent;
}
#ControlBar {
    background-color: @chrome_panel;
    color: @chrome_text;
    font-family: "@font";
    font-size: @ui1px;
}
#AppLogo {
    background-color: transparent;
    border: 1px solid transparent;
    border-radius: 10px;
    padding: 8px 8px 0 8px;
}
#AppLogo:hover {
    background-color: @chrome_hover;
    border-color: @accent;
}
#AppTitle {
    color: @accent_text;
    font-size: @ui1px;
    font-weight: 700;
    padding: 0 4px 4px 4px;
    qproperty-alignment: AlignCenter;
}
#NavButton {
    background-color: @chrome_button;
    color: @chrome_muted;
    border: 1px solid @chrome_border;
    border-radius: 8px;
    padding: 10px 8px;
    text-align: center;
    font-family: "@font";
    font-size: @ui1px;
    font-weight: 600;
    min-height: 40px;
}
#NavButton:hover {
    background-color: @chrome_hover;
    border-color: @accent;
    color: @chrome_text;
}
#NavButton:checked {
    background-color: @chrome_checked;
    border-color: @accent;
    color: @accent_text;
}
#IconButton {
    background-color: transparent;
    border: 1px solid transparent;
    border-radius: 10px;
    padding: 4px;
}
#PeriodicMenu {
    background-color: @chrome_panel;
    border: 1px solid @chrome_border;
    border-radius: 10px;
}
#PeriodicItem {
    background-color: transparent;
    border: 1px solid transparent;
    border-radius: 10px;
    padding: 4px;
}
#PeriodicItem:hover {
    background-color: @chrome_hover;
    border-color: @accent;
}
QMenu {
    background-color: @chrome_panel;
    color: @chrome_text;
    border: 1px solid @chrome_border;
    padding: 6px;
}
QMenu::item {
    background-color: transparent;
    padding: 6px 10px;
    border-radius: 8px;
    margin: 2px;
}
QMenu::item:selected {
    background-color: @chrome_checked;
    border: 1px solid @accent;
}
QMenu::icon {
    padding-left: 4px;
}
QPushButton {
    background-color: @chrome_button;
    color: @chrome_text;
    border: 1px solid @chrome_border;
    border-radius: 6px;
    padding: 8px 16px;
    font-weight: 600;
    font-family: "@font";
}
QPushButton:hover {
    background-color: @chrome_hover;
    border-color: @accent;
}
QPushButton:pressed {
    background-color: @chrome_press;
}
QTextBrowser {
    background-color: @chrome_base;
    color: @chrome_text;
    border: 1px solid @chrome_border;
    border-radius: 6px;
    padding: 8px;
    font-family: "@font";
}
QScrollBar:vertical {
    background: @chrome_bg;
    width: 10px;
    margin: 0;
}
QScrollBar::handle:vertical {
    background: @chrome_border;
    border-radius: 5px;
    min-height: 24px;
}
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical {
    height: 0;
}
)";

// Editor style sheet: waveform editors, settings and information windows.
const char* const EDITOR_TEMPLATE = R"(@editors {
    background-color: @instrument_bg;
    color: @instrument_text;
    font-family: "@font";
    font-size: @uipx;
}
QFrame#Faceplate {
    background-color: @instrument_face;
    border: 1px solid @instrument_border;
    border-radius: 8px;
}
QFrame#Readout {
    background-color: @readout_bg;
    border: 1px solid @readout_border;
    border-radius: 4px;
}
QPushButton#ScopeViewButton {
    background-color: @readout_bg;
    color: @scope_caption;
    border: 1px solid @readout_border;
    border-radius: 3px;
    padding: 1px 6px;
    font-size: @ui2px;
    font-weight: 600;
}
QPushButton#ScopeViewButton:checked {
    background-color: @readout_bg;
    color: @readout_text;
    border: 1px solid @readout_text;
}
QLabel#ScopeReadings {
    background-color: @readout_bg;
    color: @readout_text;
    font-family: "@mono", Consolas, monospace;
    font-size: @ui2px;
}
QLineEdit {
    background-color: @readout_bg;
    color: @readout_text;
    border: 1px solid @readout_border;
    border-radius: 3px;
    padding: 3px 6px;
    font-family: "@mono", Consolas, monospace;
    font-size: @mono_sizepx;
    selection-background-color: @readout_sel;
}
QTextEdit#StatusLog {
    background-color: @readout_bg;
    color: @readout_text;
    border: none;
    font-family: "@mono", Consolas, monospace;
    font-size: @mono_sizepx;
    selection-background-color: @readout_sel;
}
QLabel#FieldLabel {
    color: @instrument_label;
    font-size: @ui2px;
    font-weight: 600;
}
QLabel#UnitLabel {
    color: @instrument_label;
    font-size: @ui2px;
}
QLabel#HeaderTitle {
    color: @instrument_heading;
    font-size: @titlepx;
    font-weight: 700;
}
QTabWidget::pane {
    border: 1px solid @instrument_border;
    background: @instrument_face;
    border-radius: 6px;
    top: -1px;
}
QTabBar::tab {
    background: @instrument_button;
    color: @instrument_text;
    border: 1px solid @instrument_border;
    border-bottom: none;
    border-top-left-radius: 6px;
    border-top-right-radius: 6px;
    padding: 7px 16px;
    min-width: 120px;
    font-weight: 600;
}
QTabBar::tab:selected {
    background: @instrument_face;
    color: @instrument_heading;
}
QTabBar::tab:hover {
    background: @instrument_hover;
}
QPushButton#SettingsChoiceButton {
    background-color: @action;
    color: @action_text;
    border: 1px solid @chrome_border;
    border-radius: 6px;
    padding: 14px 20px;
    min-height: 44px;
    font-size: @ui1px;
}
QPushButton#SettingsChoiceButton:hover {
    background-color: @action_hover;
}
QPushButton#SettingsChoiceButton:pressed {
    background-color: @action_press;
}
QPushButton {
    background-color: @instrument_button;
    color: @instrument_heading;
    border: 1px solid @instrument_border;
    border-radius: 4px;
    padding: 6px 14px;
    font-weight: 600;
    font-family: "@font";
}
QPushButton:hover {
    background-color: @instrument_hover;
}
QPushButton:pressed {
    background-color: @instrument_press;
}
QPushButton#RunButton, QPushButton#PlayButton {
    background-color: @action;
    color: @action_text;
    border: 1px solid @chrome_border;
    min-width: 108px;
}
QPushButton#RunButton:hover, QPushButton#PlayButton:hover {
    background-color: @action_hover;
}
QPushButton#RunButton:pressed, QPushButton#PlayButton:pressed {
    background-color: @action_press;
}
QPushButton#RunButton:disabled, QPushButton#PlayButton:disabled {
    background-color: @instrument_face;
    color: @instrument_label;
    border: 1px solid @instrument_border;
}
QSlider::groove:horizontal {
    height: 8px;
    background: @slider;
    border: 1px solid @instrument_border;
    border-radius: 4px;
}
QSlider::handle:horizontal {
    width: 18px;
    height: 24px;
    margin: -9px 0;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 @instrument_hover, stop:1 @instrument_button);
    border: 1px solid @instrument_border;
    border-radius: 3px;
}
QSlider::handle:horizontal:hover {
    background: @instrument_hover;
}
QCheckBox {
    color: @instrument_text;
    font-size: @uipx;
    spacing: 8px;
}
QCheckBox::indicator {
    width: 16px;
    height: 16px;
    border: 1px solid @instrument_border;
    border-radius: 3px;
    background-color: @instrument_hover;
}
QCheckBox::indicator:unchecked {
    background-color: @instrument_hover;
}
QCheckBox::indicator:checked {
    background-color: @check_on;
    border: 1px solid @check_border;
}
QLabel#ClipWarning {
    background-color: @action;
    color: @action_text;
    border-radius: 4px;
    padding: 2px 6px;
    font-weight: 700;
}
QComboBox, QFontComboBox {
    background-color: @instrument_hover;
    color: @instrument_text;
    border: 1px solid @instrument_border;
    border-radius: 4px;
    padding: 4px 8px;
    min-height: 24px;
}
QComboBox QAbstractItemView {
    background-color: @instrument_face;
    color: @instrument_text;
    selection-background-color: @action;
    selection-color: @action_text;
}
)";

// Where set_editor_style keeps a window's own rules for the next restyle.
const char* const OWN_RULES_PROPERTY = "ondrel_own_style_rules";

// Class name without its namespace, as the chrome dialog list names it.
QString plain_class_name(const QWidget* w) {
    // The meta-object gives the qualified name, so "ondrel::HelpDialog" is cut after its last "::"
    // to "HelpDialog". A name without a namespace is returned whole.
    const QString full = QString::fromLatin1(w->metaObject()->className());
    const qsizetype at = full.lastIndexOf(QStringLiteral("::"));
    return at < 0 ? full : full.mid(at + 2);
}

}  // namespace

QColor parse_color(const QString& text) {
    QColor c = QColor::fromString(text);
    // Text that is no colour, empty text included, becomes middle grey, so the helpers below
    // always have a valid colour to work with.
    return c.isValid() ? c : QColor(0x80, 0x80, 0x80);
}

QString color_text(const QColor& color) {
    return color.name();
}

// Blends channel by channel, with t = 0 giving a and t = 1 giving b. Fractions are cut off, not
// rounded: black mixed with white at 0.35 gives 89.25 per channel, so "#595959".
QString mix(const QString& a, const QString& b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    const QColor ca = parse_color(a), cb = parse_color(b);
    auto ch = [t](int x, int y) { return static_cast<int>(x * (1.0 - t) + y * t); };
    return color_text(QColor(ch(ca.red(), cb.red()), ch(ca.green(), cb.green()), ch(ca.blue(), cb.blue())));
}

QString light(const QString& x, int factor) {
    // The factor is a percentage of the HSV value, so 108 means 8 % brighter. Black has a value of
    // 0 and stays black whatever the factor.
    return color_text(parse_color(x).lighter(factor));
}

QString dark(const QString& x, int factor) {
    // The HSV value is divided by factor / 100, so 200 halves it and "#808080" becomes "#404040".
    return color_text(parse_color(x).darker(factor));
}

int lightness(const QString& x) {
    // This is the HSL lightness from 0 to 255, halfway between the largest and smallest channel.
    // It is not the perceived brightness that relative_luminance() works out.
    return parse_color(x).lightness();
}

// Follows the WCAG definition: each sRGB channel is made linear, then the three are weighted,
// green most and blue least. The result runs from 0 for black to 1 for white.
double relative_luminance(const QString& x) {
    const QColor c = parse_color(x);
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double contrast_ratio(const QString& a, const QString& b) {
    const double la = relative_luminance(a), lb = relative_luminance(b);
    // The lighter colour always goes on top, so the order of the arguments does not matter. The
    // ratio runs from 1 for equal colours to 1.05 / 0.05 = 21 for black on white.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Returns the foreground itself when it already reaches the minimum contrast on its worst
// background, otherwise a version moved towards black or white. For "#808080" on white at 4.5, the
// first step gives "#797979" at about 4.35, which is too low, and the second gives "#737373" at
// about 4.74, which is returned.
QString legible(const QString& foreground, const QStringList& backgrounds, double minimum) {
    auto worst = [&backgrounds](const QString& fg) {
        // Starting at infinity means that an empty background list puts no demand on the colour,
        // which then comes back unchanged.
        double r = std::numeric_limits<double>::infinity();
        for (const QString& bg : backgrounds) r = std::min(r, contrast_ratio(fg, bg));
        return r;
    };
    // The colour is rewritten in the "#rrggbb" form of color_text(), so the result can differ from
    // the input in spelling alone. The comparison in style_tokens() relies on its input having
    // that spelling already.
    const QString fg = color_text(parse_color(foreground));
    if (worst(fg) >= minimum) return fg;
    // The smallest step towards black or white that reaches the minimum keeps
    // as much of the chosen hue as possible.
    for (int step = 1; step <= 20; ++step) {
        const double t = step / 20.0;
        const QString darker = mix(fg, QStringLiteral("#000000"), t);
        const QString lighter = mix(fg, QStringLiteral("#ffffff"), t);
        const double rd = worst(darker), rl = worst(lighter);
        // When both directions reach the minimum at the same step, the one with the stronger
        // contrast wins.
        if (rd >= minimum || rl >= minimum) return rd >= rl ? darker : lighter;
    }
    // Step 20 has already tried pure black and pure white, so at this point neither reaches the
    // minimum on all the backgrounds. The better of the two is the best that can be had.
    return worst(QStringLiteral("#000000")) >= worst(QStringLiteral("#ffffff")) ? QStringLiteral("#000000")
                                                                                : QStringLiteral("#ffffff");
}

StyleTokens style_tokens(const Appearance& a) {
    // These floors also hold for a record that skipped cleaning, such as one made by hand with a
    // size of 0.
    const int ui = std::max(9, a.ui_size);
    const int mono = std::max(10, a.mono_size);
    StyleTokens t;
    auto add = [&t](const char* name, const QString& value) { t.emplace_back(QString::fromLatin1(name), value); };
    // Only a cleaned record reaches the sheets in the program; a record built
    // by hand with an unsafe family still cannot inject rules.
    add("font", is_safe_font_family(a.ui_font) ? a.ui_font : FACTORY_APPEARANCE().ui_font);
    add("mono", is_safe_font_family(a.mono_font) ? a.mono_font : FACTORY_APPEARANCE().mono_font);
    add("ui", QString::number(ui));
    add("ui1", QString::number(ui + 1));
    // For a size of 12 the steps are 12, 13, 11 and 18 for ui, ui1, ui2 and title. The floor of 10
    // makes ui2 larger than ui when the size is 9.
    add("ui2", QString::number(std::max(10, ui - 1)));
    add("title", QString::number(ui + 6));
    add("mono_size", QString::number(mono));
    for (const char* key : COLOR_KEYS) add(key, a.color(QString::fromLatin1(key)));
    // The derived backgrounds are worked out before the text colours, because legible() needs the
    // exact shades the text will be drawn on. Each is used again for its own token, so the check
    // and the sheet cannot drift apart.
    const QString instrument_hover = light(a.instrument_face, 108);
    const QString instrument_button = mix(a.instrument_face, a.instrument_text, 0.18);
    const QString chrome_button = a.chrome_button;
    const QString chrome_hover = light(a.chrome_button, 118);
    const QString chrome_checked = mix(a.chrome_button, a.accent, 0.22);
    const QString check_on = mix(a.instrument_face, a.readout_text, 0.22);
    const QString action_hover = light(a.action, 112);
    const QString action_press = dark(a.action, 112);
    // Text colours are kept at a contrast of at least 4.5:1 against every
    // background they are drawn on; a colour that falls short is moved towards
    // black or white just far enough (legible()).
    add("chrome_muted", legible(mix(a.chrome_text, a.chrome_panel, 0.35), {chrome_button, a.chrome_panel}));
    add("chrome_hover", chrome_hover);
    add("chrome_press", dark(a.chrome_button, 118));
    add("chrome_checked", chrome_checked);
    add("chrome_base", dark(a.chrome_panel, 110));
    add("accent_text", legible(a.accent, {a.chrome_panel, chrome_checked, chrome_button}));
    // The keyboard-focus ring of the bar's and popups' buttons: the accent,
    // at the 3:1 that a mark other than text needs on every face it crosses.
    add("focus_ring", legible(a.accent, {a.chrome_panel, chrome_button, chrome_checked, chrome_hover}, 3.0));
    add("instrument_label",
        legible(mix(a.instrument_text, a.instrument_bg, 0.35), {a.instrument_bg, a.instrument_face, instrument_hover}));
    add("instrument_button", instrument_button);
    add("instrument_hover", instrument_hover);
    add("instrument_press", dark(a.instrument_face, 108));
    add("instrument_border", mix(a.instrument_face, a.instrument_text, 0.35));
    add("readout_border", dark(a.readout_bg, 140));
    add("readout_sel", mix(a.readout_bg, a.readout_text, 0.35));
    {
        // The heading colour where the action colour is dark enough for it,
        // else the action colour darkened; when that choice falls short on the
        // button (white on Midnight's cyan), the darkened action colour made legible.
        const QStringList buttons = {a.action, action_hover, action_press};
        // Factory's action "#9fd6f2" has a lightness of about 200, so its own darkened shade is
        // chosen. Midnight's "#3dd6ff" comes to 158, just under the limit, so its white heading
        // colour is chosen and then tested below.
        const QString chosen = lightness(a.action) > 160 ? dark(a.action, 220) : a.instrument_heading;
        // The inner call is a test: getting the colour back unchanged means it already reads on
        // all three button shades. The outer call leaves such a colour alone and adjusts the
        // darkened action colour otherwise.
        add("action_text", legible(legible(chosen, buttons) == chosen ? chosen : dark(a.action, 220), buttons));
    }
    add("action_hover", action_hover);
    add("action_press", action_press);
    add("check_on", check_on);
    add("check_border", mix(a.instrument_text, a.readout_text, 0.45));
    add("check_mark", legible(a.readout_text, {check_on}));
    add("slider", mix(a.instrument_face, a.instrument_text, 0.4));
    add("scope_caption", legible(dark(a.readout_text, 140), {a.readout_bg}));
    // Hints in the readouts (the status log's placeholder): readout text faded
    // towards the screen, as far as the contrast allows.
    add("readout_hint", legible(mix(a.readout_text, a.readout_bg, 0.35), {a.readout_bg}));
    QStringList selectors;
    for (const QString& name : EDITOR_OBJECT_NAMES) selectors << QStringLiteral("QWidget#") + name;
    // The names become one selector list, "QWidget#SettingsWindow", "QWidget#DefaultsEditor" and
    // so on, so the template's first rule sets background and font for all these windows at once.
    add("editors", selectors.join(QStringLiteral(",\n")));
    return t;
}

// Gives the value of the first token with this name, written without the "@". An unknown name
// gives an empty text, so a misspelled name raises no error here.
QString style_token(const StyleTokens& tokens, const QString& name) {
    for (const auto& [n, v] : tokens)
        if (n == name) return v;
    return QString();
}

QString style_token(const QString& name) {
    // Each call derives the full token list from the current record. Code that needs several
    // values does better to call style_tokens() once and use the overload above.
    return style_token(style_tokens(get_appearance()), name);
}

QString fill_template(const QString& templ, const StyleTokens& tokens) {
    StyleTokens ordered = tokens;
    // Longer names must be replaced first, because some names begin with another one. With a size
    // of 12, replacing "@ui" first would turn "@ui1px" into "121px" instead of "13px"; "@action"
    // and "@action_hover" would clash in the same way.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    QString out = templ;
    for (const auto& [name, value] : ordered) out.replace(QLatin1Char('@') + name, value);
    // The templates write the unit after the name, so a token value that already ends in "px"
    // would double it. This folds the pair back into one.
    out.replace(QStringLiteral("pxpx"), QStringLiteral("px"));
    return out;
}

QString chrome_template() {
    return QString::fromLatin1(CHROME_TEMPLATE);
}
QString editor_template() {
    return QString::fromLatin1(EDITOR_TEMPLATE);
}

QString chrome_stylesheet(const Appearance& record) {
    // A given record can be rendered without being installed; the overload without arguments uses
    // the process-wide one.
    return fill_template(chrome_template(), style_tokens(record));
}
QString chrome_stylesheet() {
    return chrome_stylesheet(get_appearance());
}

QString editor_stylesheet(const Appearance& record) {
    return fill_template(editor_template(), style_tokens(record));
}
QString editor_stylesheet() {
    return editor_stylesheet(get_appearance());
}

// Sets the palette and default font for the whole application from the chrome colours, which
// covers what no style sheet rule reaches. Without an application object it does nothing.
void apply_app_palette(QApplication* app, const Appearance& a) {
    if (!app) return;
    QPalette p;
    p.setColor(QPalette::Window, parse_color(a.chrome_bg));
    p.setColor(QPalette::WindowText, parse_color(a.chrome_text));
    // The same shade as the "chrome_base" token, so a change to one has to be made in the other as
    // well.
    p.setColor(QPalette::Base, parse_color(dark(a.chrome_panel, 110)));
    p.setColor(QPalette::AlternateBase, parse_color(a.chrome_panel));
    p.setColor(QPalette::Text, parse_color(a.chrome_text));
    p.setColor(QPalette::Button, parse_color(a.chrome_button));
    p.setColor(QPalette::ButtonText, parse_color(a.chrome_text));
    p.setColor(QPalette::Highlight, parse_color(a.accent));
    // A fixed dark colour, the same for every preset; unlike the accent behind it, it does not
    // come from the record.
    p.setColor(QPalette::HighlightedText, QColor(0x0b, 0x12, 0x20));
    p.setColor(QPalette::ToolTipBase, parse_color(a.chrome_panel));
    p.setColor(QPalette::ToolTipText, parse_color(a.chrome_text));
    QApplication::setPalette(p);
    QFont font(a.ui_font);
    // The point size is two below the interface size and at least 9, so 12 gives 10 points and 9
    // stays at 9. The style sheets use the unreduced size, in pixels.
    font.setPointSize(std::max(9, a.ui_size - 2));
    QApplication::setFont(font);
}

void apply_app_palette(QApplication* app) {
    apply_app_palette(app, get_appearance());
}

void apply_app_style(QApplication* app) {
    if (!app) return;
    // The style goes in before the palette, so that the record's colours are laid over the new
    // style. QApplication takes ownership of the style object.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    apply_app_palette(app);
    QApplication::setLayoutDirection(Qt::LeftToRight);
}

void set_editor_style(QWidget* window, OwnStyleRules own_rules) {
    if (!window) return;
    // The function's address is kept as an integer in a dynamic property of the window, where
    // restyle_open_windows() reads it back. A null pointer is stored as 0, so calling this again
    // without rules removes the earlier ones.
    window->setProperty(OWN_RULES_PROPERTY, QVariant::fromValue(reinterpret_cast<quintptr>(own_rules)));
    const Appearance record = get_appearance();
    // The window's own rules are appended after the shared sheet, so they win over shared rules of
    // equal specificity.
    window->setStyleSheet(own_rules ? editor_stylesheet(record) + own_rules(record) : editor_stylesheet(record));
}

void apply_widget_style(QWidget* widget) {
    if (widget) widget->setStyleSheet(chrome_stylesheet());
}

// Sizes are given as if the interface size were 12 and shift with the real one. With an interface
// size of 14, asking for 10 gives 14 + (10 - 12) = 12 points; no size at all gives the interface
// size itself.
QFont ui_font(std::optional<int> size, int weight) {
    const Appearance a = get_appearance();
    const int base = a.ui_size;
    int points = size ? base + (*size - 12) : base;
    // No text of the program is drawn smaller than the smallest interface
    // size offered: below it a caption no longer reads at its contrast.
    points = std::max(points, FONT_SIZE_MIN);
    QFont font(a.ui_font);
    font.setPointSize(points);
    // There are just two weights: 75 and above is bold, and anything lower is normal.
    font.setWeight(weight >= 75 ? QFont::Bold : QFont::Normal);
    return font;
}

void restyle_open_windows() {
    // The cast gives null when no application exists or when it is not a QApplication, and then
    // there is nothing to restyle.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return;
    // One copy of the record serves the palette, both sheets and the windows' own rules, so they
    // cannot mix old and new values. The sheets are built once, ahead of the loop, because filling
    // a template is the costly part.
    const Appearance record = get_appearance();
    apply_app_palette(app, record);
    const QString chrome = chrome_stylesheet(record);
    const QString editor = editor_stylesheet(record);
    // The list holds child widgets and hidden windows too, so a window that is closed but still
    // alive is up to date when it is shown again.
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget* w : widgets) {
        const QString name = w->objectName();
        // Object names are tried before class names, so a dialog whose object name is in the
        // editor list gets the editor sheet even if its class is in the chrome list.
        if (CHROME_OBJECT_NAMES.contains(name)) {
            w->setStyleSheet(chrome);
        } else if (EDITOR_OBJECT_NAMES.contains(name)) {
            // A window with rules of its own keeps them, rebuilt for the new record.
            const auto own = reinterpret_cast<OwnStyleRules>(w->property(OWN_RULES_PROPERTY).value<quintptr>());
            // The order is the same as in set_editor_style(), shared sheet first, so a restyled
            // window looks like a newly opened one.
            w->setStyleSheet(own ? editor + own(record) : editor);
        } else if (CHROME_DIALOG_CLASSES.contains(plain_class_name(w))) {
            w->setStyleSheet(chrome);
        }
        // The repaint is asked for even when no sheet was set, so a widget that paints itself with
        // colours from the record is drawn again.
        w->update();
    }
}

}  // namespace ondrel
