// The waveform catalogue: the three ordered tables of key, title and icon that
// the control bar shows and the main window dispatches on; views of the
// waveform table (synthesis/catalogue.h) by family, with the icons resolved.
#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <vector>

namespace ondrel {

// One waveform of the catalogue.
struct WaveformEntry {
    QString key;        // "sine" ... "laplacian"; what the control bar emits
    QString title;      // tooltip and accessible name of the popup button
    QString icon_file;  // file name, e.g. "sin-wave.png"
    QString icon;       // path resolved by _resolve_icon when the catalogue was built
};

// One ordered, read-only catalogue table. The icon paths of all three tables
// are resolved once, on first access of any of them.
class WaveformTable {
public:
    enum Family { Periodic, NonPeriodic, WhiteNoise };
    constexpr explicit WaveformTable(Family family) : family_(family) {}

    const std::vector<WaveformEntry>& entries() const;
    std::size_t size() const { return entries().size(); }
    const WaveformEntry& operator[](std::size_t i) const { return entries()[i]; }
    auto begin() const { return entries().begin(); }
    auto end() const { return entries().end(); }
    bool contains(const QString& key) const;
    QStringList keys() const;
    Family family() const { return family_; }

private:
    Family family_;
};

extern const WaveformTable PERIODIC_WAVEFORMS;
extern const WaveformTable NON_PERIODIC_WAVEFORMS;
extern const WaveformTable WHITE_NOISE_WAVEFORMS;

// The entry of a key in any table, or nullptr.
const WaveformEntry* find_waveform_entry(const QString& key);
// All keys in catalogue order (periodic, non-periodic, white noise).
QStringList all_waveform_keys();

}  // namespace ondrel
