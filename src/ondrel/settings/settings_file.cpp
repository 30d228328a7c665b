#include "ondrel/settings/settings_file.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace ondrel {

namespace {

// An out-of-range literal becomes this JSON string (a control character first,
// so that no text a user types into a settings file can look the same).
constexpr std::string_view kPositiveOverflow = R"(\u0001out-of-range:+inf)";
constexpr std::string_view kNegativeOverflow = R"(\u0001out-of-range:-inf)";

QString marker_text(bool negative) {
    return QChar(u'\u0001') + (negative ? QStringLiteral("out-of-range:-inf") : QStringLiteral("out-of-range:+inf"));
}

// True when a number literal that a double cannot hold is too large (rather
// than too small): the position of its first significant digit plus its
// exponent lies above zero.
bool literal_overflows(std::string_view token) {
    std::size_t i = 0;
    if (i < token.size() && (token[i] == '-' || token[i] == '+')) ++i;
    long long order = 0;
    bool seen_digit = false;
    bool after_point = false;
    long long leading_fraction_zeros = 0;
    for (; i < token.size() && token[i] != 'e' && token[i] != 'E'; ++i) {
        const char c = token[i];
        if (c == '.') {
            after_point = true;
            continue;
        }
        if (!after_point) {
            if (seen_digit || c != '0') {
                seen_digit = true;
                ++order;
            }
        } else if (!seen_digit) {
            if (c == '0')
                ++leading_fraction_zeros;
            else
                seen_digit = true;
        }
    }
    if (order == 0) order = -leading_fraction_zeros;
    long long exponent = 0;
    if (i < token.size()) {
        ++i;
        bool negative = false;
        if (i < token.size() && (token[i] == '-' || token[i] == '+')) negative = token[i++] == '-';
        for (; i < token.size(); ++i) exponent = std::min(exponent * 10 + (token[i] - '0'), 1000000000LL);
        if (negative) exponent = -exponent;
    }
    return order + exponent > 0;
}

void escape_json_string_impl(QByteArray& out, const QString& s) {
    static const char* hex = "0123456789abcdef";
    out += '"';
    for (QChar qc : s) {
        const char16_t c = qc.unicode();
        switch (c) {
            case u'"':
                out += "\\\"";
                break;
            case u'\\':
                out += "\\\\";
                break;
            case u'\n':
                out += "\\n";
                break;
            case u'\r':
                out += "\\r";
                break;
            case u'\t':
                out += "\\t";
                break;
            case u'\b':
                out += "\\b";
                break;
            case u'\f':
                out += "\\f";
                break;
            default:
                if (c < 0x20 || c > 0x7e) {
                    // UTF-16 code units, so characters beyond the BMP become surrogate pairs.
                    out += "\\u";
                    out += hex[(c >> 12) & 0xf];
                    out += hex[(c >> 8) & 0xf];
                    out += hex[(c >> 4) & 0xf];
                    out += hex[c & 0xf];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

void dump_value(QByteArray& out, const QJsonValue& v, int indent);

void dump_object(QByteArray& out, const QJsonObject& o, int indent) {
    if (o.isEmpty()) {
        out += "{}";
        return;
    }
    QStringList keys = o.keys();
    std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) {
        // Code-point order, as a sort of the keys' characters.
        return QStringView(a).compare(QStringView(b), Qt::CaseSensitive) < 0;
    });
    out += "{\n";
    const QByteArray pad(indent + 2, ' ');
    for (qsizetype i = 0; i < keys.size(); ++i) {
        out += pad;
        escape_json_string_impl(out, keys[i]);
        out += ": ";
        dump_value(out, o.value(keys[i]), indent + 2);
        if (i + 1 < keys.size()) out += ',';
        out += '\n';
    }
    out += QByteArray(indent, ' ');
    out += '}';
}

void dump_value(QByteArray& out, const QJsonValue& v, int indent) {
    switch (v.type()) {
        case QJsonValue::Object:
            dump_object(out, v.toObject(), indent);
            return;
        case QJsonValue::Array: {
            const QJsonArray a = v.toArray();
            if (a.isEmpty()) {
                out += "[]";
                return;
            }
            out += "[\n";
            const QByteArray pad(indent + 2, ' ');
            for (qsizetype i = 0; i < a.size(); ++i) {
                out += pad;
                dump_value(out, a.at(i), indent + 2);
                if (i + 1 < a.size()) out += ',';
                out += '\n';
            }
            out += QByteArray(indent, ' ');
            out += ']';
            return;
        }
        case QJsonValue::String:
            escape_json_string_impl(out, v.toString());
            return;
        case QJsonValue::Bool:
            out += v.toBool() ? "true" : "false";
            return;
        case QJsonValue::Double: {
            const double d = v.toDouble();
            if (d == std::trunc(d) && std::fabs(d) < 1e15) {
                out += QByteArray::number(static_cast<qint64>(d));
            } else {
                out += QByteArray::number(d, 'g', 17);
            }
            return;
        }
        default:
            out += "null";
            return;
    }
}

}  // namespace

void append_json_string(QByteArray& out, const QString& text) {
    escape_json_string_impl(out, text);
}

std::optional<QJsonDocument> parse_settings_json(const QByteArray& bytes) {
    QByteArray text;
    text.reserve(bytes.size());
    bool in_string = false;
    for (qsizetype i = 0; i < bytes.size();) {
        const char c = bytes[i];
        if (in_string) {
            text += c;
            if (c == '\\' && i + 1 < bytes.size()) {
                text += bytes[i + 1];
                i += 2;
                continue;
            }
            if (c == '"') in_string = false;
            ++i;
            continue;
        }
        if (c == '"') {
            in_string = true;
            text += c;
            ++i;
            continue;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            qsizetype end = i;
            while (end < bytes.size() &&
                   (std::string_view("0123456789+-.eE").find(bytes[end]) != std::string_view::npos))
                ++end;
            const std::string_view token(bytes.constData() + i, static_cast<std::size_t>(end - i));
            double value = 0.0;
            const auto [last, error] = std::from_chars(token.data(), token.data() + token.size(), value);
            if (error == std::errc::result_out_of_range && last == token.data() + token.size()) {
                if (literal_overflows(token)) {
                    text += '"';
                    const std::string_view marker = token.front() == '-' ? kNegativeOverflow : kPositiveOverflow;
                    text.append(marker.data(), static_cast<qsizetype>(marker.size()));
                    text += '"';
                } else {
                    text += token.front() == '-' ? "-0.0" : "0.0";
                }
            } else {
                text.append(token.data(), static_cast<qsizetype>(token.size()));
            }
            i = end;
            continue;
        }
        text += c;
        ++i;
    }
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) return std::nullopt;
    return doc;
}

std::optional<double> overflow_value(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    const QString s = value.toString();
    if (s == marker_text(false)) return std::numeric_limits<double>::infinity();
    if (s == marker_text(true)) return -std::numeric_limits<double>::infinity();
    return std::nullopt;
}

QByteArray settings_json_bytes(const QJsonObject& object) {
    QByteArray out;
    dump_object(out, object, 0);
    out += '\n';
    return out;
}

namespace {

[[noreturn]] void fail(const QString& path, const QString& why) {
    throw std::runtime_error(QStringLiteral("%1: %2").arg(path, why).toStdString());
}

// Rewrites an existing file in place, for a folder that cannot take a
// temporary file (a read-only folder holding a writable settings file). The
// old content is kept in memory and written back when the new content does
// not reach the disk whole.
void write_in_place(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QByteArray previous;
    if (file.open(QIODevice::ReadOnly)) {
        previous = file.readAll();
        file.close();
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) fail(path, file.errorString());
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString why = file.errorString();
        file.close();
        QFile restore(path);
        if (restore.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            restore.write(previous);
            restore.flush();
        }
        fail(path, why);
    }
    file.close();
    if (file.error() != QFileDevice::NoError) fail(path, file.errorString());
}

}  // namespace

void write_file_atomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        const QString why = file.errorString();
        // The folder refuses a new file; an existing, writable file can still be
        // rewritten where it is.
        const QFileInfo target(path);
        if (target.isFile() && target.isWritable()) {
            write_in_place(path, bytes);
            return;
        }
        fail(path, why);
    }
    // The explicit flush matters: QSaveFile::commit() does not notice a
    // buffered tail that failed to reach the disk (a full disk, a file-size
    // limit) and would rename the short file over the old one.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString why = file.errorString();
        file.cancelWriting();
        fail(path, why);
    }
    if (!file.commit()) fail(path, file.errorString());
}

}  // namespace ondrel
