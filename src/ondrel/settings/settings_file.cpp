#include "ondrel/settings/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <system_error>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

std::optional<QJsonDocument> read_settings_document(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > SETTINGS_FILE_LIMIT) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // The size on disk may change, or lie (special files): read one byte past the limit at most.
    const QByteArray bytes = file.read(SETTINGS_FILE_LIMIT + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > SETTINGS_FILE_LIMIT) return std::nullopt;
    if (bytes.startsWith("\xEF\xBB\xBF")) return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)utf8.decode(bytes);
    if (utf8.hasError()) return std::nullopt;
    return parse_settings_json(bytes);
}

namespace {

[[noreturn]] void fail(const QString& path, const QString& why) {
    throw std::runtime_error(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why).toStdString());
}

#ifdef Q_OS_UNIX

QString reason(int error) {
    return QString::fromStdString(std::generic_category().message(error));
}

[[noreturn]] void fail_errno(const QString& path, int error, const QString& doing = QString()) {
    fail(path, doing.isEmpty() ? reason(error) : QStringLiteral("%1 (%2)").arg(reason(error), doing));
}

// write(2) until everything is written; the error number, or 0.
int write_all(int fd, const char* data, std::size_t size, off_t offset = -1) {
    while (size > 0) {
        const ssize_t n = offset < 0 ? ::write(fd, data, size) : ::pwrite(fd, data, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return ENOSPC;
        data += n;
        size -= static_cast<std::size_t>(n);
        if (offset >= 0) offset += n;
    }
    return 0;
}

// Flushes a folder's entries (the rename) to the disk. File systems that
// cannot do it (EINVAL) are left as they are.
void sync_folder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// Rewrites an existing file where it is, for a folder that takes no new file.
// The new content goes in with one pwrite at offset 0, padded with blanks to
// the old length so that the file is never a mix of old and new: a page is
// copied whole or not at all when the process is killed, so both contents
// must fit in one page. The blanks after the closing brace still leave valid
// JSON; the truncation to the exact length comes after.
void write_in_place(const QString& path, const QByteArray& bytes) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) fail_errno(path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        fail_errno(path, e);
    }
    const long page = ::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096;
    const qint64 old_size = st.st_size;
    if (bytes.size() > page || old_size > page) {
        ::close(fd);
        fail(path, QStringLiteral("the folder does not accept new files, and a file of more than %1 bytes "
                                  "cannot be rewritten where it is without risking its content")
                       .arg(page));
    }
    QByteArray previous(static_cast<qsizetype>(old_size), '\0');
    if (old_size > 0 && ::pread(fd, previous.data(), static_cast<std::size_t>(old_size), 0) != old_size) {
        const int e = errno ? errno : EIO;
        ::close(fd);
        fail_errno(path, e);
    }
    QByteArray padded = bytes;
    if (padded.size() < old_size) padded.append(QByteArray(old_size - padded.size(), ' '));
    int e = write_all(fd, padded.constData(), static_cast<std::size_t>(padded.size()), 0);
    if (e == 0 && ::fsync(fd) != 0) e = errno;
    if (e == 0 && ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) e = errno;
    if (e == 0 && ::fsync(fd) != 0) e = errno;
    if (e != 0) {
        // Put the old content back (it fits: the file was that long).
        if (write_all(fd, previous.constData(), static_cast<std::size_t>(previous.size()), 0) == 0)
            (void)::ftruncate(fd, static_cast<off_t>(old_size));
        ::close(fd);
        fail_errno(path, e);
    }
    if (::close(fd) != 0) fail_errno(path, errno);
}

#endif

}  // namespace

void write_file_atomically(const QString& path, const QByteArray& bytes) {
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        fail(path, QStringLiteral("the folder %1 could not be created").arg(QDir::toNativeSeparators(folder)));
#ifdef Q_OS_UNIX
    const QByteArray native_folder = QFile::encodeName(folder);
    QByteArray temp = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".%1.XXXXXX").arg(target.fileName())));
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        const int e = errno;
        // The folder refuses a new file; an existing, writable file can still be
        // rewritten where it is.
        if (target.isFile() && ::access(QFile::encodeName(path).constData(), W_OK) == 0) {
            write_in_place(path, bytes);
            return;
        }
        fail_errno(path, e);
    }
    // The new file keeps the old one's permissions (a file an administrator
    // shared stays shared); a new file gets those of any file the user makes.
    struct stat st {};
    mode_t mode = 0;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    int e = ::fchmod(fd, mode) == 0 ? 0 : errno;
    if (e == 0) e = write_all(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (e == 0 && ::fsync(fd) != 0) e = errno;
    if (::close(fd) != 0 && e == 0) e = errno;
    if (e == 0 && ::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) e = errno;
    if (e != 0) {
        ::unlink(temp.constData());
        fail_errno(path, e);
    }
    sync_folder(native_folder);
#else
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) fail(path, file.errorString());
    // The explicit flush matters: QSaveFile::commit() does not notice a
    // buffered tail that failed to reach the disk and would rename the short
    // file over the old one.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString why = file.errorString();
        file.cancelWriting();
        fail(path, why);
    }
    if (!file.commit()) fail(path, file.errorString());
#endif
}

}  // namespace ondrel
