// Whether a record fits the memory before it is synthesized.
//
// A Run holds the generated samples (64-bit reals, or 32-bit integers for
// fixed-point records) and their narrowed copy for the file (32-bit reals or
// 16-bit integers) at once. check_record_memory refuses a sample count whose
// record needs more than the memory the process may still take
// (Quarnel::available_memory: MemAvailable and any cgroup limit), with both
// sizes in the message, instead of letting the kernel kill the process
// halfway through the synthesis.
#pragma once

#include <cstdint>

namespace ondrel {

// Bytes a Run of `n_samples` holds at its peak.
[[nodiscard]] std::uint64_t record_memory_bytes(std::int64_t n_samples, bool fixed_point) noexcept;

// Throws std::invalid_argument "A record of N samples needs ... of memory,
// more than the ... this process may still take" when it does not fit.
void check_record_memory(std::int64_t n_samples, bool fixed_point);

}  // namespace ondrel
