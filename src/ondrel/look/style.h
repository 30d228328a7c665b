// Style tokens, the chrome and editor style sheets, the application palette and
// font, and restyling of live windows, all derived from the appearance record.
// Nothing is cached: every call reads the current record.
#pragma once

#include "ondrel/look/appearance.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

class QApplication;
class QWidget;

namespace ondrel {

// Object names of the windows that wear the editor style sheet (27).
extern const QStringList EDITOR_OBJECT_NAMES;
// Object names that wear the chrome style sheet: "ControlBar", "PeriodicMenu".
extern const QStringList CHROME_OBJECT_NAMES;
// Class names (meta-object) of dialogs that wear the chrome style sheet.
extern const QStringList CHROME_DIALOG_CLASSES;

// Colour operations; colours travel as "#rrggbb".
QColor parse_color(const QString& text);                    // unparsable -> #808080
QString color_text(const QColor& color);                    // QColor::name()
QString mix(const QString& a, const QString& b, double t);  // t = share of b, clamped to 0..1
QString light(const QString& x, int factor = 120);          // QColor::lighter
QString dark(const QString& x, int factor = 120);           // QColor::darker
int lightness(const QString& x);                            // QColor::lightness, 0..255
// Contrast of two colours as the accessibility guidelines define it (1 to 21).
double contrast_ratio(const QString& a, const QString& b);
// The foreground itself when it reaches `minimum` against every background;
// otherwise the foreground moved towards black or white by the smallest step
// that does (black or white when nothing between does).
QString legible(const QString& foreground, const QStringList& backgrounds, double minimum = 4.5);

// The named tokens of a record, in no particular order (name, text).
using StyleTokens = std::vector<std::pair<QString, QString>>;
StyleTokens style_tokens(const Appearance& record);
// The value of one token ("" when there is no such token).
QString style_token(const StyleTokens& tokens, const QString& name);
QString style_token(const QString& name);  // from the current record
// Replaces "@name" by its token, longest names first, then collapses "pxpx" to "px".
QString fill_template(const QString& templ, const StyleTokens& tokens);

// The raw templates with "@token" placeholders.
QString chrome_template();
QString editor_template();

QString chrome_stylesheet();  // current record
QString chrome_stylesheet(const Appearance& record);
QString editor_stylesheet();  // current record
QString editor_stylesheet(const Appearance& record);

// Palette and application font from the record (default: current).
void apply_app_palette(QApplication* app);
void apply_app_palette(QApplication* app, const Appearance& record);
// Fusion style, palette, font, left-to-right layout.
void apply_app_style(QApplication* app);
// Rules a window appends to the editor style sheet, built from a record.
using OwnStyleRules = QString (*)(const Appearance& record);
// Sets the editor style sheet (current record) on a window, followed by its
// own rules when it has some; restyle_open_windows rebuilds both.
void set_editor_style(QWidget* window, OwnStyleRules own_rules = nullptr);
// Sets the chrome style sheet (current record) on a widget.
void apply_widget_style(QWidget* widget);

// The interface font scaled to the user's size: no size -> ui_size, else
// ui_size + (size - 12), at least 7 points; weight 50 normal, 75 bold.
QFont ui_font(std::optional<int> size = std::nullopt, int weight = 50);

// Re-applies palette, font and the two sheets to every live widget, selected
// by object name (or class name for chrome dialogs); does nothing without an
// application object.
void restyle_open_windows();

}  // namespace ondrel
