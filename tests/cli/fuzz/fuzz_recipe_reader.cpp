// libFuzzer target: the WAV chunk walk and the recipe reader must turn any
// input into a result or a Quarnel error, never a crash, a hang or an
// allocation sized by an unchecked length; a recipe read back from its own
// JSON must be the same recipe.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "quarnel/errors.h"
#include "quarnel/raw/wav.h"
#include "synthesis/recipe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        (void)Quarnel::wav_comment(std::span<const std::uint8_t>(data, size));
    } catch (const Quarnel::InvalidValue&) {}
    try {
        const ondrel::Recipe r = ondrel::parse_recipe(std::string_view(reinterpret_cast<const char*>(data), size));
        const ondrel::Recipe back = ondrel::parse_recipe(ondrel::recipe_to_json(r));
        if (back.generator != r.generator || back.seed != r.seed || back.arguments.size() != r.arguments.size()) {
            __builtin_trap();
        }
        for (std::size_t i = 0; i < r.arguments.size(); ++i) {
            const double a = r.arguments[i].value, b = back.arguments[i].value;
            if (!(a != a && b != b) && std::memcmp(&a, &b, sizeof a) != 0) __builtin_trap();
        }
        try {
            (void)ondrel::recipe_call_arguments(r);
        } catch (const ondrel::GeneratorError&) {}
    } catch (const Quarnel::InvalidValue&) {}
    return 0;
}
