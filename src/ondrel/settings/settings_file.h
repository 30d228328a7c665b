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
// Largest settings file that is read: anything bigger is no settings file of
// this program and loads as the factory values, without being read.
inline constexpr qint64 SETTINGS_FILE_LIMIT = 1024 * 1024;

// Reads and parses a settings file. Empty (so that the caller takes the
// factory values) when the file is missing, not a regular file, unreadable,
// larger than SETTINGS_FILE_LIMIT, starts with a UTF-8 byte-order mark, is not
// UTF-8 or is no JSON document.
std::optional<QJsonDocument> read_settings_document(const QString& path);

// Writes bytes to a file so that, whenever the process is stopped, the file
// holds either its old content or the new one, whole. Normally a temporary file
// in the same folder is written, flushed to the disk and renamed over the
// target, and the folder is flushed after it; a missing folder is created
// first. When the folder refuses a new file but the target exists and may be
// written (a read-only folder holding a writable settings file), the file is
// rewritten in place with one write of the whole content that never leaves it
// shorter than a complete document; that is refused for files larger than one
// memory page. Throws std::runtime_error "<path>: <reason in plain words>".
void write_file_atomically(const QString& path, const QByteArray& bytes);

}  // namespace ondrel
