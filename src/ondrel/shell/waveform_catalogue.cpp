#include "ondrel/shell/waveform_catalogue.h"

#include "ondrel/app/paths.h"

#include <array>

namespace ondrel {

namespace {

struct CatalogueRow {
    const char* key;
    const char* title;
    const char* icon_file;
};

constexpr std::array<CatalogueRow, 8> PERIODIC_ROWS = {{
    {"sine", "Sine wave", "sin-wave.png"},
    {"square", "Square wave", "square-wave.png"},
    {"triangle", "Triangle wave", "triangle-wave.png"},
    {"sawtooth", "Sawtooth wave", "sawtooth-wave.png"},
    {"reverse_sawtooth", "Reverse sawtooth wave", "reverse-sawtooth-wave.png"},
    {"impulse_train", "Impulse train wave", "impulse-train.png"},
    {"pulse_train", "Pulse train wave", "pulse-train.png"},
    {"trapezoidal", "Trapezoidal wave", "trapezoidal-wave.png"},
}};

constexpr std::array<CatalogueRow, 10> NON_PERIODIC_ROWS = {{
    {"sweep", "Sweep signal", "sweep-signal.png"},
    {"exponential", "Exponential signal", "exponential.png"},
    {"damped_sine", "Damped sine signal", "sine-wave-multiplied-by-an-exponential.png"},
    {"discrete_time_exponential", "Discrete-time exponential", "negative-alpha-discrete-sequence.png"},
    {"exponentially_damped_discrete_sinusoid", "Exponentially damped discrete sinusoid",
     "exponentially-damped-discrete-sinusoid.png"},
    {"impulse", "Impulse signal", "impulso.png"},
    {"step", "Step signal", "step.png"},
    {"rectangular_pulse", "Rectangular pulse signal", "rectangular-pulse.png"},
    {"triangle_pulse", "Triangle pulse signal", "triangle-pulse.png"},
    {"trapezoidal_pulse", "Trapezoidal pulse signal", "trapezoidal-pulse.png"},
}};

constexpr std::array<CatalogueRow, 3> WHITE_NOISE_ROWS = {{
    {"gaussian", "Gaussian distribution white noise", "gaussian-distribution-white-noise.png"},
    {"uniform", "Uniform distribution white noise", "uniform-distribution-white-noise.png"},
    {"laplacian", "Laplacian distribution white noise", "laplace-distribution-white-noise.png"},
}};

template <std::size_t N>
std::vector<WaveformEntry> build_table(const std::array<CatalogueRow, N>& rows) {
    std::vector<WaveformEntry> out;
    out.reserve(N);
    for (const CatalogueRow& r : rows) {
        const QString file = QString::fromLatin1(r.icon_file);
        out.push_back({QString::fromLatin1(r.key), QString::fromLatin1(r.title), file, _resolve_icon(file)});
    }
    return out;
}

// All three tables, built together once; icon paths are resolved here only.
const std::array<std::vector<WaveformEntry>, 3>& catalogue() {
    static const std::array<std::vector<WaveformEntry>, 3> tables = {
        build_table(PERIODIC_ROWS), build_table(NON_PERIODIC_ROWS), build_table(WHITE_NOISE_ROWS)};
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

const WaveformTable PERIODIC_WAVEFORMS{WaveformTable::Periodic};
const WaveformTable NON_PERIODIC_WAVEFORMS{WaveformTable::NonPeriodic};
const WaveformTable WHITE_NOISE_WAVEFORMS{WaveformTable::WhiteNoise};

const WaveformEntry* find_waveform(const QString& key) {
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
