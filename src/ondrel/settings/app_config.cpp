#include "ondrel/settings/app_config.h"

#include "ondrel/look/appearance.h"
#include "ondrel/settings/settings_file.h"

#include "ondrel/app/paths.h"
#include "ondrel/widgets/instrument_tumbler.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace ondrel {

const DefaultParameters FACTORY_DEFAULTS{};

namespace {

// The process-wide record; factory values until the first load.
DefaultParameters& record() {
    static DefaultParameters current = FACTORY_DEFAULTS;
    return current;
}

// Text form of a non-string JSON value, as the destination shows it.
QString json_text(const QJsonValue& value) {
    if (const auto overflow = overflow_value(value))
        return *overflow > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    switch (value.type()) {
        case QJsonValue::String:
            return value.toString();
        case QJsonValue::Bool:
            return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        case QJsonValue::Double: {
            const double d = value.toDouble();
            if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 9.007199254740992e15)
                return QString::number(qint64(d));
            return QString::number(d, 'g', 17);
        }
        case QJsonValue::Array:
            return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
        case QJsonValue::Object:
            return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            break;
    }
    return QString();
}

// Number conversion of the cleaning rules: JSON numbers as they are, true 1,
// false 0, decimal text; anything else fails.
std::optional<double> to_number(const QJsonValue& value) {
    if (const auto overflow = overflow_value(value)) return overflow;
    switch (value.type()) {
        case QJsonValue::Double:
            return value.toDouble();
        case QJsonValue::Bool:
            return value.toBool() ? 1.0 : 0.0;
        case QJsonValue::String:
            return tumbler_math::parse_number(value.toString());
        default:
            return std::nullopt;
    }
}

QJsonValue field(const QJsonObject& obj, const char* key, const QJsonValue& fallback) {
    const auto it = obj.constFind(QLatin1String(key));
    return it == obj.constEnd() ? fallback : it.value();
}

// Shortest text that reads back as the same double, always with a decimal
// point (48000.0, 1000.0, 44100.5).
QByteArray fs_text(double fs) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, fs, std::chars_format::fixed);
    QByteArray text(buf, ec == std::errc() ? int(end - buf) : 0);
    if (!text.contains('.')) text += ".0";
    return text;
}

QString target_path(const QString& path) {
    return path.isEmpty() ? config_path() : path;
}

}  // namespace

QStringList sample_count_items() {
    QStringList items;
    for (int n : SAMPLE_COUNTS) items << QString::number(n);
    return items;
}

QJsonObject DefaultParameters::to_json() const {
    QJsonObject obj;
    obj.insert(QStringLiteral("destination"), destination);
    obj.insert(QStringLiteral("format"), format);
    obj.insert(QStringLiteral("n_samples"), n_samples);
    obj.insert(QStringLiteral("fs"), fs);
    obj.insert(QStringLiteral("signal_type"), signal_type);
    obj.insert(QStringLiteral("audio_device"), audio_device);
    return obj;
}

QString config_path() {
    return CONFIG_FILE();
}

DefaultParameters get_config() {
    return record();
}

DefaultParameters factory_defaults() {
    return FACTORY_DEFAULTS;
}

DefaultParameters sanitize(const QJsonValue& raw) {
    DefaultParameters out = FACTORY_DEFAULTS;
    if (!raw.isObject()) return out;
    const QJsonObject obj = raw.toObject();

    const QJsonValue dest = field(obj, "destination", FACTORY_DEFAULTS.destination);
    out.destination = dest.isNull() ? QString() : json_text(dest).trimmed();

    const QString format = json_text(field(obj, "format", FACTORY_DEFAULTS.format)).trimmed();
    for (const QString& f : FORMATS) {
        if (format.compare(f, Qt::CaseInsensitive) == 0) {
            out.format = f;
            break;
        }
    }

    {
        const auto n = to_number(field(obj, "n_samples", FACTORY_DEFAULTS.n_samples));
        double count = FACTORY_DEFAULTS.n_samples;
        if (n && std::isfinite(*n)) count = std::trunc(*n);
        // Clamp in floating point first: the truncated number may lie far outside int.
        count = std::max(double(SAMPLES_MIN), std::min(double(SAMPLES_MAX), count));
        out.n_samples = int(count);
    }

    {
        const auto f = to_number(field(obj, "fs", FACTORY_DEFAULTS.fs));
        double fs = f ? *f : FACTORY_DEFAULTS.fs;
        // NaN fails both comparisons and ends at the top of the range.
        if (std::isnan(fs)) fs = FS_MAX;
        out.fs = std::max(FS_MIN, std::min(FS_MAX, fs));
    }

    const QString type = json_text(field(obj, "signal_type", FACTORY_DEFAULTS.signal_type)).trimmed().toLower();
    if (type == u"int" || type == u"fixed" || type == u"fixed_point")
        out.signal_type = QStringLiteral("fixed_point");
    else
        out.signal_type = QStringLiteral("floating_point");

    // Files written before Play existed have no sound output: the default one.
    const QJsonValue device = field(obj, "audio_device", FACTORY_DEFAULTS.audio_device);
    out.audio_device = device.isNull() ? QString() : json_text(device).trimmed();

    return out;
}

DefaultParameters load_config(const QString& path) {
    // The default file may come from the seed folder while the user has none of their own.
    const QString source = path.isEmpty() ? settings_source(config_path()) : path;
    DefaultParameters loaded = FACTORY_DEFAULTS;
    // Not an object (an array, say): not a settings record either.
    if (const auto doc = read_settings_document(source))
        loaded = doc->isObject() ? sanitize(doc->object()) : FACTORY_DEFAULTS;
    record() = loaded;
    return loaded;
}

QByteArray config_file_bytes(const DefaultParameters& v) {
    QByteArray out;
    out += "{\n  \"audio_device\": ";
    append_json_string(out, v.audio_device);
    out += ",\n  \"destination\": ";
    append_json_string(out, v.destination);
    out += ",\n  \"format\": ";
    append_json_string(out, v.format);
    out += ",\n  \"fs\": ";
    out += fs_text(v.fs);
    out += ",\n  \"n_samples\": ";
    out += QByteArray::number(v.n_samples);
    out += ",\n  \"signal_type\": ";
    append_json_string(out, v.signal_type);
    out += "\n}\n";
    return out;
}

QString save_config(const DefaultParameters& values, const QString& path) {
    return save_config(values.to_json(), path);
}

QString save_config(const QJsonObject& values, const QString& path) {
    const DefaultParameters clean = sanitize(values);
    record() = clean;
    const QString target = target_path(path);

    // A temporary file beside the target is renamed over it, so that a
    // failure at any point leaves the previous file whole.
    try {
        write_file_atomically(target, config_file_bytes(clean));
    } catch (const std::runtime_error& error) {
        throw ConfigWriteError(error.what());
    }
    return target;
}

}  // namespace ondrel
