// The command line's catalogue entry of a key, the headless recipe of each
// waveform (generator, default name, argument aliases).
#include "synthesis_lookup.h"

#include "synthesis/catalogue.h"

namespace variant_test {

std::optional<SynthesisEntry> synthesis_entry(const std::string& key) {
    const ondrel::WaveformRecipe* entry = ondrel::find_waveform(std::string_view(key));
    if (!entry) return std::nullopt;
    return SynthesisEntry{std::string(entry->generator), std::string(entry->waveform_name),
                          std::string(entry->frequency_argument)};
}

}  // namespace variant_test
