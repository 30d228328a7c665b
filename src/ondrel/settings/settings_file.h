// What the two settings files share: a tolerant JSON read, the file layout
// (two-space indentation, sorted keys, ASCII with \\u escapes, final line feed)
// and a writer that never leaves a half-written file behind.
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace ondrel {

// Parses a settings file's bytes. Unlike QJsonDocument alone, a number literal
// beyond the range of a double (1e400) does not discard the whole document: it
// reads as a marker that number_value() turns into +-infinity, and a literal
// too small for a double (1e-400) reads as 0, so that the cleaning rules can
// repair that one field. Empty when the text is no JSON document.
std::optional<QJsonDocument> parse_settings_json(const QByteArray& bytes);

// +-infinity for the marker of an out-of-range literal; empty for any other value.
std::optional<double> overflow_value(const QJsonValue& value);

// Appends a JSON string: standard escapes, every character outside printable
// ASCII as \\uXXXX (UTF-16 units, so surrogate pairs beyond the basic plane).
void append_json_string(QByteArray& out, const QString& text);

// The exact bytes of the settings-file layout: two-space indentation, keys in
// sorted order, non-ASCII characters as \uXXXX escapes, one final line feed.
QByteArray settings_json_bytes(const QJsonObject& object);
// Writes bytes to a file by way of a temporary file in the same folder that is
// renamed over the target. When the folder cannot take a temporary file but the
// target exists and is writable, the file is rewritten in place instead (its
// old content is put back if the new one does not reach the disk). Throws
// std::runtime_error naming the path on failure.
void write_file_atomically(const QString& path, const QByteArray& bytes);

}  // namespace ondrel
