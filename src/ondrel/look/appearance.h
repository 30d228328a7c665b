// The appearance record: two font families with their sizes and thirteen named
// colours, one process-wide copy, five named presets, the cleaning rules that
// turn any parsed JSON value into a valid record, and the JSON file format.
#pragma once

#include "ondrel/settings/settings_file.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <array>

namespace ondrel {

inline constexpr int FONT_SIZE_MIN = 9;   // points
inline constexpr int FONT_SIZE_MAX = 18;  // points
inline constexpr int FONT_NAME_MAX = 80;  // Unicode code points

// The colour keys in chip order of the appearance editor.
inline constexpr std::array<const char*, 13> COLOR_KEYS = {
    "accent",        "chrome_bg",     "chrome_panel",    "chrome_text",     "chrome_button",
    "chrome_border", "instrument_bg", "instrument_face", "instrument_text", "instrument_heading",
    "readout_bg",    "readout_text",  "action"};

// Matching order of the presets and order of the preset cards.
inline constexpr std::array<const char*, 5> PRESET_ORDER = {"factory", "midnight", "ivory", "laboratory",
                                                            "high_contrast"};

struct Appearance {
    QString preset = QStringLiteral("factory");
    QString ui_font;
    int ui_size = 12;
    QString mono_font;
    int mono_size = 13;
    QString accent;
    QString chrome_bg;
    QString chrome_panel;
    QString chrome_text;
    QString chrome_button;
    QString chrome_border;
    QString instrument_bg;
    QString instrument_face;
    QString instrument_text;
    QString instrument_heading;
    QString readout_bg;
    QString readout_text;
    QString action;

    // Colour by key of COLOR_KEYS; an unknown key gives an empty text.
    QString color(const QString& key) const;
    // Sets the colour of a key of COLOR_KEYS; returns false for an unknown key.
    bool set_color(const QString& key, const QString& value);

    // The 17 values other than "preset": ui_font, ui_size, mono_font,
    // mono_size, then the colours in COLOR_KEYS order (sizes as decimal text).
    QStringList look() const;
    bool same_look(const Appearance& other) const { return look() == other.look(); }

    // The record as a JSON object with its 18 keys.
    QJsonObject to_json() const;

    bool operator==(const Appearance&) const = default;
};

// False for a font family name holding a double quote, a backslash, a brace, a
// semicolon or a control character: such a name could break out of the style
// sheets' font-family values, and the cleaning rules refuse it.
bool is_safe_font_family(const QString& name);

// The five presets; FACTORY_APPEARANCE is the factory one.
const Appearance& FACTORY_APPEARANCE();
// The preset of a folded name in PRESET_ORDER; nullptr when the name names none.
const Appearance* find_preset(const QString& folded_name);
// Card title and one-line description of a preset ("" for an unknown name).
QString preset_title(const QString& name);
QString preset_blurb(const QString& name);

// Path of the appearance file (APPEARANCE_FILE in the user root).
QString appearance_path();
// An independent copy of the process-wide record.
Appearance get_appearance();
// An independent copy of the factory preset.
Appearance factory_appearance();
// Trims, lower-cases and turns spaces into underscores: "High contrast" -> "high_contrast".
QString fold_preset_name(const QString& name);
// A copy of the named preset (name folded first), or of the factory preset.
Appearance preset_values(const QString& name);
// Cleaning rules: any parsed JSON value gives a valid record; never fails.
// (Named apart from the defaults store's sanitize(const QJsonValue&).)
Appearance sanitize_appearance(const QJsonValue& raw);
Appearance sanitize(const Appearance& record);
// First preset in PRESET_ORDER with the same look, else "custom".
QString match_preset(const Appearance& record);

// Reads, cleans and installs the file (default: appearance_path()); a missing,
// unreadable or malformed file (a byte-order mark included) installs the
// factory preset. Returns a copy of what was installed.
Appearance load_appearance(const QString& path = QString());
// Cleans, installs, then writes the file (default: appearance_path()) and
// returns the path written. The file is replaced atomically (temporary file in
// the same folder, then renamed over it). Throws std::runtime_error on a write
// failure; the in-memory record keeps the new values.
QString save_appearance(const Appearance& values, const QString& path = QString());
QString save_appearance(const QJsonObject& values, const QString& path = QString());

}  // namespace ondrel
