// libFuzzer target: the WAV chunk walk (which finds the recipe of a WAV file)
// must turn any input into a result or a Quarnel error, never a crash, a hang
// or an allocation sized by an unchecked length.
#include <cstddef>
#include <cstdint>
#include <span>

#include "quarnel/errors.h"
#include "quarnel/wav/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        (void)Quarnel::wav_comment(std::span<const std::uint8_t>(data, size));
    } catch (const Quarnel::InvalidValue&) {}
    return 0;
}
