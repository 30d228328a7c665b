// Default parameters shared by every new waveform editor: destination folder,
// target format, sample count, sampling frequency and numeric type, and the
// sound output that Play uses. One
// process-wide record, read from and written to "ondrel_config.json" in the
// user root; readers always get copies.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <array>
#include <stdexcept>

namespace ondrel {

class SineWaveEditor;

// File name of the defaults file inside the user root.
inline constexpr const char* CONFIG_FILE_NAME = "ondrel_config.json";

// Target formats, in tumbler order, written exactly like this.
inline const QStringList FORMATS = {QStringLiteral("HDF5"), QStringLiteral("Parquet"), QStringLiteral("Matlab")};
// Sample counts offered by the sample-count tumblers (a stored count need not be one).
inline constexpr std::array<int, 11> SAMPLE_COUNTS = {256,   512,   1024,  2048,   4096,  8192,
                                                      16384, 32768, 65536, 131072, 262144};
// The two numeric-type words.
inline const QStringList SIGNAL_TYPES = {QStringLiteral("floating_point"), QStringLiteral("fixed_point")};
inline constexpr double FS_MIN = 1000.0;
inline constexpr double FS_MAX = 192000.0;
inline constexpr int SAMPLES_MIN = 16;
inline constexpr int SAMPLES_MAX = 10000000;

// SAMPLE_COUNTS as tumbler items ("256" ... "262144").
QStringList sample_count_items();

// The record; also the JSON object on disk.
struct DefaultParameters {
    QString destination;                                     // trimmed; empty: no default folder
    QString format = QStringLiteral("HDF5");                 // one of FORMATS
    int n_samples = 1024;                                    // SAMPLES_MIN .. SAMPLES_MAX
    double fs = 48000.0;                                     // FS_MIN .. FS_MAX
    QString signal_type = QStringLiteral("floating_point");  // one of SIGNAL_TYPES
    // The sound output of Play: the system's name of an output, trimmed; empty
    // (also what a file without the key gives) means the system's default.
    QString audio_device;

    bool operator==(const DefaultParameters&) const = default;
    // The keys as a JSON object.
    QJsonObject to_json() const;
};

// Factory values.
extern const DefaultParameters FACTORY_DEFAULTS;

// Raised by save_config when the file cannot be written; the in-memory record
// already holds the new values then.
class ConfigWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// CONFIG_FILE: "ondrel_config.json" in the user root.
QString config_path();

// An independent copy of the process-wide record.
DefaultParameters get_config();
// An independent copy of FACTORY_DEFAULTS.
DefaultParameters factory_defaults();

// Cleans any parsed JSON value into a record; never fails. A value that is
// not an object gives the factory values; each bad field alone is repaired.
DefaultParameters sanitize(const QJsonValue& raw);

// Reads and cleans the file (default config_path()), installs the result and
// returns a copy. Missing, unreadable, non-UTF-8, byte-order-marked or
// malformed files give the factory values; never fails.
DefaultParameters load_config(const QString& path = QString());

// Cleans the values, installs them as the process-wide record, then writes
// the file (default config_path()) and returns the path written. The file is
// replaced atomically (a temporary file renamed over it), so a failed write
// leaves the previous file intact. Throws ConfigWriteError on failure.
QString save_config(const DefaultParameters& values, const QString& path = QString());
QString save_config(const QJsonObject& values, const QString& path = QString());

// The exact bytes of the file for a (cleaned) record: two-space indentation,
// sorted keys, ASCII only with \u escapes, final line feed.
QByteArray config_file_bytes(const DefaultParameters& values);

// Pushes the record into a freshly built waveform editor: destination (when
// not empty), format and sample-count tumblers without signals, sample-count
// and fs readouts, fs dial without a signal, numeric type, then the
// waveform-frequency limit and the preview.
void apply_to_editor(SineWaveEditor& editor);
inline void apply_to_editor(SineWaveEditor* editor) {
    if (editor) apply_to_editor(*editor);
}

}  // namespace ondrel
