// The command line's catalogue entry of a key, in a unit of its own: the
// catalogue header and the shell's path header both declare a WaveformEntry.
#include "synthesis_lookup.h"

#include "synthesis/catalogue.h"

namespace variant_test {

std::optional<SynthesisEntry> synthesis_entry(const std::string& key) {
    const ondrel::WaveformEntry* entry = ondrel::find_waveform(std::string_view(key));
    if (!entry) return std::nullopt;
    return SynthesisEntry{std::string(entry->generator), std::string(entry->waveform_name),
                          std::string(entry->frequency_argument)};
}

}  // namespace variant_test
