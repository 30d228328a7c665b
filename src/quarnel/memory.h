// How much memory this process may still take, and byte counts for messages.
//
// available_memory() is the smaller of the system's available memory
// (MemAvailable of /proc/meminfo) and what the control group still allows
// (cgroup v2 memory.max - memory.current, or v1 memory.limit_in_bytes -
// memory.usage_in_bytes); on systems without either, the physical memory.
// Operations that are about to allocate a size taken from their input check
// it against this first and refuse with both sizes named.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Quarnel {

[[nodiscard]] std::uint64_t available_memory();
[[nodiscard]] std::uint64_t physical_memory();
// What the values of a compressed file of `file_size` bytes may expand to:
// deflate's best ratio (about 1032:1) plus room for fill values,
// file size x 1100 + 256 MiB. (An unknown size gives the room alone.)
[[nodiscard]] std::uint64_t decoded_size_bound(std::optional<std::uint64_t> file_size);
// What the values read from one file may take: a quarter of the physical
// memory, and no more than available_memory().
// set_record_read_budget(bytes) replaces it (0 restores it).
[[nodiscard]] std::uint64_t record_read_budget();
void set_record_read_budget(std::uint64_t bytes);

// "123 bytes", or "5368709120 bytes (5.0 GiB)".
[[nodiscard]] std::string byte_count(std::uint64_t bytes);

// Throws InvalidValue "<what> needs <n bytes>, more than the <available>
// memory this process may still take" when `bytes` exceed available_memory().
void check_available_memory(std::uint64_t bytes, std::string_view what);

// A byte size written as a number with an optional suffix K, M, G, T (powers
// of 1024, "KiB"/"MB" forms accepted, case ignored); 0 for text that is not
// one.
[[nodiscard]] std::uint64_t parse_byte_size(std::string_view text);

}  // namespace Quarnel
