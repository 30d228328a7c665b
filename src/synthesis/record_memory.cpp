/*
 * Computes the peak size of a record and refuses one larger than the available memory.
 */
#include "synthesis/record_memory.h"

#include <stdexcept>
#include <string>

#include "quarnel/memory.h"

namespace ondrel {

std::uint64_t record_memory_bytes(std::int64_t n_samples, bool fixed_point) noexcept {
    if (n_samples <= 0) return 0;
    // A million samples need 6,000,000 bytes in fixed point and 12,000,000 in floating point.
    const std::uint64_t per_sample = fixed_point ? 4 + 2 : 8 + 4;
    const auto n = static_cast<std::uint64_t>(n_samples);
    // Dividing first avoids wrapping: a huge count saturates, so it cannot pass as small.
    return n > UINT64_MAX / per_sample ? UINT64_MAX : n * per_sample;
}

void check_record_memory(std::int64_t n_samples, bool fixed_point) {
    const std::uint64_t need = record_memory_bytes(n_samples, fixed_point);
    const std::uint64_t room = Quarnel::available_memory();
    if (need > room)
        throw std::invalid_argument("A record of " + std::to_string(n_samples) + " samples needs " +
                                    Quarnel::byte_count(need) + " of memory, more than the " +
                                    Quarnel::byte_count(room) + " this process may still take");
}

}  // namespace ondrel
