/*
 * Holds the preset table and the one process-wide appearance record, and cleans whatever comes
 * from outside before it is installed there. Loading parses a file, passes the object through
 * sanitize_appearance() and replaces the record; saving cleans the given values, replaces the
 * record and then writes it out. Cleaning starts from the factory preset and falls back field by
 * field, so one bad entry does not cost the others. Readers get a copy through get_appearance(),
 * so they have to ask again after a load or save to see new values.
 */
#include "ondrel/look/appearance.h"

#include "ondrel/app/paths.h"
#include "quarnel/text.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ondrel {

namespace {

// Member pointers of the colour fields in COLOR_KEYS order.
using ColorField = QString Appearance::*;
// Entry i must be the field for COLOR_KEYS[i]. Lookup, cleaning, JSON output and the preset rows
// all share that index, so a change of order in one list has to be made in the others too.
constexpr std::array<ColorField, 13> COLOR_FIELDS = {&Appearance::accent,          &Appearance::chrome_bg,
                                                     &Appearance::chrome_panel,    &Appearance::chrome_text,
                                                     &Appearance::chrome_button,   &Appearance::chrome_border,
                                                     &Appearance::instrument_bg,   &Appearance::instrument_face,
                                                     &Appearance::instrument_text, &Appearance::instrument_heading,
                                                     &Appearance::readout_bg,      &Appearance::readout_text,
                                                     &Appearance::action};

// Plain pointers and integers let the whole table be a compile-time constant; from_row() makes the
// QString record out of a row.
struct PresetRow {
    const char* name;
    const char* title;
    const char* blurb;
    const char* ui_font;
    int ui_size;
    const char* mono_font;
    int mono_size;
    std::array<const char*, 13> colors;  // COLOR_KEYS order
};

// Columns of the preset table; colours in COLOR_KEYS order.
constexpr std::array<PresetRow, 5> PRESET_ROWS = {{
    {"factory",
     "Factory",
     "Dark control bar, light instruments",
     "Segoe UI",
     12,
     "Consolas",
     13,
     {"#3dd6ff", "#0d1524", "#121c2e", "#d7e6f5", "#18263c", "#2a4a72", "#d8d8d8", "#cfcfcf", "#333333", "#222222",
      "#1a2a22", "#7cff9a", "#9fd6f2"}},
    {"midnight",
     "Midnight",
     "Full night panel, cyan accent",
     "Segoe UI",
     12,
     "Consolas",
     13,
     {"#5ee7ff", "#070b14", "#0e1624", "#e8f4ff", "#162033", "#3a5d88", "#101826", "#162033", "#d7e6f5", "#ffffff",
      "#07110c", "#7cff9a", "#3dd6ff"}},
    {"ivory",
     "Ivory",
     "Warm paper lab bench",
     "Segoe UI",
     12,
     "Cascadia Mono",
     13,
     {"#1f6feb", "#f3efe6", "#ebe4d6", "#2c2a26", "#e4dac8", "#c4b49a", "#f7f3ea", "#efe8da", "#2c2a26", "#1a1916",
      "#1e2430", "#8ecbff", "#8eb4e0"}},
    {"laboratory",
     "Laboratory",
     "CRT green on olive steel",
     "Segoe UI",
     12,
     "Consolas",
     13,
     {"#39ff14", "#0b140e", "#122018", "#d5ecd6", "#1a2e20", "#2e5a38", "#d5d8cc", "#c5c9b8", "#2a3324", "#1a2014",
      "#0c1610", "#39ff14", "#8fbc8f"}},
    {"high_contrast",
     "High contrast",
     "Black, white, and yellow",
     "Segoe UI",
     13,
     "Consolas",
     14,
     {"#ffff00", "#000000", "#000000", "#ffffff", "#1a1a1a", "#ffff00", "#ffffff", "#f2f2f2", "#000000", "#000000",
      "#000000", "#ffff00", "#ffff00"}},
}};

Appearance from_row(const PresetRow& row) {
    Appearance a;
    a.preset = QString::fromLatin1(row.name);
    a.ui_font = QString::fromLatin1(row.ui_font);
    a.ui_size = row.ui_size;
    a.mono_font = QString::fromLatin1(row.mono_font);
    a.mono_size = row.mono_size;
    for (std::size_t i = 0; i < COLOR_FIELDS.size(); ++i) a.*COLOR_FIELDS[i] = QString::fromLatin1(row.colors[i]);
    return a;
}

const std::array<Appearance, 5>& presets() {
    // Built on the first call, so code that runs during static initialisation can already ask for
    // a preset. The records keep the order of PRESET_ROWS, which lets find_preset() search the
    // rows and return the record at the same index.
    static const std::array<Appearance, 5> table = [] {
        std::array<Appearance, 5> t;
        for (std::size_t i = 0; i < PRESET_ROWS.size(); ++i) t[i] = from_row(PRESET_ROWS[i]);
        return t;
    }();
    return table;
}

// The process-wide record; a copy of the factory preset until the first load.
Appearance& current_record() {
    // A local static is also ready on first use, and load_appearance() and save_appearance() are
    // the functions that assign to it.
    static Appearance record = FACTORY_APPEARANCE();
    return record;
}

// Text form of a JSON value before cleaning: strings as they are, null and
// missing values empty, numbers and booleans in their JSON spelling, arrays
// and objects as compact JSON.
QString value_text(const QJsonValue& v) {
    // This check comes before the type switch, so an overflowing number becomes a word instead of
    // being formatted as a number.
    if (const auto overflow = overflow_value(v)) return *overflow > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    switch (v.type()) {
        case QJsonValue::String:
            return v.toString();
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            return QString();
        case QJsonValue::Bool:
            return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Double: {
            const double d = v.toDouble();
            // Whole numbers are written without exponent or fraction, so 12.0 gives "12". The 1e15
            // limit also keeps the cast to qint64 in range. Other numbers get 17 significant
            // digits, enough to read the same double back.
            if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
                return QString::number(static_cast<qint64>(d));
            return QString::number(d, 'g', 17);
        }
        case QJsonValue::Array:
            return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
        case QJsonValue::Object:
            return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    }
    return QString();
}

bool is_hex(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Accepts six or three hex digits after "#" and returns the long lower-case form, so " #3DF "
// becomes "#33ddff". The uniform spelling matters because match_preset() compares colours as text.
// A lone "#" passes the digit test with nothing to check, but its length of 0 leads to the
// fallback.
QString clean_color(const QJsonValue& value, const QString& fallback) {
    const QString t = value_text(value).trimmed();
    if (!t.startsWith(u'#')) return fallback;
    const QStringView digits = QStringView(t).mid(1);
    if (!std::all_of(digits.begin(), digits.end(), is_hex)) return fallback;
    if (digits.size() == 6) return QStringLiteral("#") + digits.toString().toLower();
    if (digits.size() == 3) {
        QString out = QStringLiteral("#");
        for (QChar c : digits) out += QString(2, c.toLower());
        return out;
    }
    return fallback;
}

QString clean_font(const QJsonValue& value, const QString& fallback) {
    const QString t = value_text(value).trimmed();
    if (t.isEmpty()) return fallback;
    // A family name goes into the style sheets between double quotes; a name
    // that could close the quotes or the rule is refused (no installed font
    // family is spelled with these characters).
    if (!is_safe_font_family(t)) return fallback;
    // The length is counted and cut in code points, not UTF-16 units, so the cut cannot split a
    // surrogate pair.
    const QList<uint> points = t.toUcs4();
    if (points.size() <= FONT_NAME_MAX) return t;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), FONT_NAME_MAX);
}

// Takes a number, a boolean or numeric text, and gives the fallback for other types. A readable
// size out of range is clamped, not refused: 40 becomes 18, and true counts as 1 and becomes 9.
// Ties round to even, so 12.5 gives 12.
int clean_size(const QJsonValue& value, int fallback) {
    if (overflow_value(value)) return fallback;  // not finite
    double d = 0;
    switch (value.type()) {
        case QJsonValue::Double:
            d = value.toDouble();
            break;
        case QJsonValue::Bool:
            d = value.toBool() ? 1.0 : 0.0;
            break;
        case QJsonValue::String: {
            bool ok = false;
            d = value.toString().trimmed().toDouble(&ok);
            if (!ok) return fallback;
            break;
        }
        default:
            return fallback;
    }
    if (!std::isfinite(d)) return fallback;
    const double r = Quarnel::round_half_even(d);
    // The clamp works on the double, so even 1e300 is brought into range before the cast to int.
    return static_cast<int>(std::clamp(r, double(FONT_SIZE_MIN), double(FONT_SIZE_MAX)));
}

}  // namespace

bool is_safe_font_family(const QString& name) {
    // An empty name passes this test, which is why clean_font() checks for empty text first.
    for (const QChar c : name) {
        if (c == u'"' || c == u'\\' || c == u'{' || c == u'}' || c == u';' || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString Appearance::color(const QString& key) const {
    for (std::size_t i = 0; i < COLOR_KEYS.size(); ++i)
        if (key == QLatin1String(COLOR_KEYS[i])) return this->*COLOR_FIELDS[i];
    return QString();
}

bool Appearance::set_color(const QString& key, const QString& value) {
    for (std::size_t i = 0; i < COLOR_KEYS.size(); ++i) {
        if (key == QLatin1String(COLOR_KEYS[i])) {
            this->*COLOR_FIELDS[i] = value;
            return true;
        }
    }
    return false;
}

// The preset name is left out on purpose: two records can then be equal in look while their names
// differ. Sizes become text so that one list comparison covers all the fields.
QStringList Appearance::look() const {
    QStringList out{ui_font, QString::number(ui_size), mono_font, QString::number(mono_size)};
    for (ColorField f : COLOR_FIELDS) out << this->*f;
    return out;
}

QJsonObject Appearance::to_json() const {
    QJsonObject o;
    o.insert(QStringLiteral("preset"), preset);
    o.insert(QStringLiteral("ui_font"), ui_font);
    o.insert(QStringLiteral("ui_size"), ui_size);
    o.insert(QStringLiteral("mono_font"), mono_font);
    o.insert(QStringLiteral("mono_size"), mono_size);
    for (std::size_t i = 0; i < COLOR_KEYS.size(); ++i) o.insert(QLatin1String(COLOR_KEYS[i]), this->*COLOR_FIELDS[i]);
    return o;
}

const Appearance& FACTORY_APPEARANCE() {
    return presets()[0];
}

// The name is compared exactly, so "High contrast" has to go through fold_preset_name() first. The
// pointer leads into the static table and stays valid while the program runs; callers must not
// delete it.
const Appearance* find_preset(const QString& folded_name) {
    for (std::size_t i = 0; i < PRESET_ROWS.size(); ++i)
        if (folded_name == QLatin1String(PRESET_ROWS[i].name)) return &presets()[i];
    return nullptr;
}

QString preset_title(const QString& name) {
    for (const PresetRow& r : PRESET_ROWS)
        if (name == QLatin1String(r.name)) return QString::fromLatin1(r.title);
    return QString();
}

QString preset_blurb(const QString& name) {
    for (const PresetRow& r : PRESET_ROWS)
        if (name == QLatin1String(r.name)) return QString::fromLatin1(r.blurb);
    return QString();
}

QString appearance_path() {
    return APPEARANCE_FILE();
}

Appearance get_appearance() {
    return current_record();
}

Appearance factory_appearance() {
    return FACTORY_APPEARANCE();
}

QString fold_preset_name(const QString& name) {
    // Only the outer blanks are trimmed, and each inner space becomes its own underscore. Two
    // spaces between the words therefore give two underscores, and the name matches no preset.
    return name.trimmed().toLower().replace(u' ', u'_');
}

Appearance preset_values(const QString& name) {
    const Appearance* p = find_preset(fold_preset_name(name));
    return p ? *p : FACTORY_APPEARANCE();
}

QString match_preset(const Appearance& record) {
    const QStringList look = record.look();
    for (const char* name : PRESET_ORDER) {
        const Appearance* p = find_preset(QString::fromLatin1(name));
        // The pointer is used without a null check, so each name in PRESET_ORDER must have a row
        // in PRESET_ROWS.
        if (p->look() == look) return QString::fromLatin1(name);
    }
    return QStringLiteral("custom");
}

Appearance sanitize_appearance(const QJsonValue& raw) {
    const Appearance& f = FACTORY_APPEARANCE();
    // Starting from the factory copy means that a value that is not a JSON object still gives a
    // complete record.
    Appearance out = f;
    if (!raw.isObject()) return out;
    const QJsonObject o = raw.toObject();
    out.ui_font = clean_font(o.value(QStringLiteral("ui_font")), f.ui_font);
    out.mono_font = clean_font(o.value(QStringLiteral("mono_font")), f.mono_font);
    out.ui_size = clean_size(o.value(QStringLiteral("ui_size")), f.ui_size);
    out.mono_size = clean_size(o.value(QStringLiteral("mono_size")), f.mono_size);
    for (std::size_t i = 0; i < COLOR_KEYS.size(); ++i)
        out.*COLOR_FIELDS[i] = clean_color(o.value(QLatin1String(COLOR_KEYS[i])), f.*COLOR_FIELDS[i]);
    // The name is worked out last, because it depends on the cleaned fonts, sizes and colours. A
    // file that says "midnight" but has another accent does not keep that name: it gets the preset
    // it really matches, or "custom". A stated "custom" is kept even when the look equals a
    // preset.
    out.preset = match_preset(out);
    const QString asked = fold_preset_name(value_text(o.value(QStringLiteral("preset"))));
    if (asked == QLatin1String("custom")) {
        out.preset = asked;
    } else if (const Appearance* p = find_preset(asked); p && p->same_look(out)) {
        out.preset = asked;
    }
    return out;
}

Appearance sanitize(const Appearance& record) {
    // Going through JSON puts a record built in code under the same rules as one read from a file.
    return sanitize_appearance(QJsonValue(record.to_json()));
}

Appearance load_appearance(const QString& path) {
    // The default file may come from the seed folder while the user has none of their own.
    const QString source = path.isEmpty() ? settings_source(appearance_path()) : path;
    Appearance result = FACTORY_APPEARANCE();
    const auto doc = read_settings_document(source);
    // A document whose top level is not an object leaves the factory preset in place, and that is
    // then installed over the earlier record.
    if (doc && doc->isObject()) result = sanitize_appearance(QJsonValue(doc->object()));
    current_record() = result;
    return result;
}

QString save_appearance(const QJsonObject& values, const QString& path) {
    const QString target = path.isEmpty() ? appearance_path() : path;
    const Appearance clean = sanitize_appearance(QJsonValue(values));
    // The cleaned record is what gets both installed and written, so memory and file hold the same
    // values even when the caller passed bad ones. Installing comes first, so it does not depend
    // on the write.
    current_record() = clean;
    write_file_atomically(target, settings_json_bytes(clean.to_json()));
    return target;
}

QString save_appearance(const Appearance& values, const QString& path) {
    return save_appearance(values.to_json(), path);
}

}  // namespace ondrel
