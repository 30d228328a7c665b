/*
 * Looks up a waveform key and returns copies of its recipe's strings, or nullopt.
 */
#pragma once

#include <optional>
#include <string>

namespace variant_test {

struct SynthesisEntry {
    std::string generator;
    std::string waveform_name;
    std::string frequency_argument;
};

std::optional<SynthesisEntry> synthesis_entry(const std::string& key);

}  // namespace variant_test
