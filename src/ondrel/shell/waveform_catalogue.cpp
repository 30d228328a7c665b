/*
 * Turns the rows of the synthesis table into the entries that the shell shows, kept for the life
 * of the process. The first lookup, through a WaveformTable or a free function, builds all three
 * lists in one static array; later calls read that array. A WaveformTable holds only its family
 * value, which doubles as the index of its list.
 */
#include "ondrel/shell/waveform_catalogue.h"

#include "ondrel/app/paths.h"
#include "synthesis/catalogue.h"

#include <array>

namespace ondrel {

namespace {

std::vector<WaveformEntry> build_table(Family family) {
    std::vector<WaveformEntry> out;
    for (const Waveform* w : waveforms_of(family)) {
        // A row without this flag gets no entry, so the lookups below report its key as unknown.
        if (!w->in_windows) continue;
        const QString file = QString::fromUtf8(w->icon_file.data(), static_cast<qsizetype>(w->icon_file.size()));
        out.push_back({QString::fromUtf8(w->key.data(), static_cast<qsizetype>(w->key.size())),
                       QString::fromUtf8(w->title.data(), static_cast<qsizetype>(w->title.size())), file,
                       _resolve_icon(file)});
    }
    return out;
}

// All three tables, built together once from the waveform table; icon paths are resolved here only.
const std::array<std::vector<WaveformEntry>, 3>& catalogue() {
    // The order must follow WaveformTable::Family: NonPeriodic is 1 and so picks the second list.
    static const std::array<std::vector<WaveformEntry>, 3> tables = {
        build_table(Family::periodic), build_table(Family::non_periodic), build_table(Family::white_noise)};
    return tables;
}

}  // namespace

const std::vector<WaveformEntry>& WaveformTable::entries() const {
    return catalogue()[static_cast<std::size_t>(family_)];
}

bool WaveformTable::contains(const QString& key) const {
    for (const WaveformEntry& e : entries())
        if (e.key == key) return true;
    return false;
}

QStringList WaveformTable::keys() const {
    QStringList out;
    for (const WaveformEntry& e : entries()) out << e.key;
    return out;
}

// The constexpr constructor sets these before any code runs, without building the catalogue.
const WaveformTable PERIODIC_WAVEFORMS{WaveformTable::Periodic};
const WaveformTable NON_PERIODIC_WAVEFORMS{WaveformTable::NonPeriodic};
const WaveformTable WHITE_NOISE_WAVEFORMS{WaveformTable::WhiteNoise};

// The pointer stays valid until the process exits, because the static lists are not changed once
// built.
const WaveformEntry* find_waveform_entry(const QString& key) {
    for (const auto& table : catalogue())
        for (const WaveformEntry& e : table)
            if (e.key == key) return &e;
    return nullptr;
}

QStringList all_waveform_keys() {
    QStringList out;
    for (const auto& table : catalogue())
        for (const WaveformEntry& e : table) out << e.key;
    return out;
}

}  // namespace ondrel
