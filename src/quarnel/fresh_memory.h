// Fresh memory for large arrays that are filled right after they are made.
// First touching fresh memory page by page costs more than decoding or
// computing into it; transparent huge pages cut the number of page faults
// 512-fold. Both functions only give advice: where the system has no huge
// pages they are ordinary allocations.
#pragma once

#include <cstddef>
#include <memory>

namespace Quarnel {

// Below this many bytes an array is not worth a huge page.
inline constexpr std::size_t HUGE_PAGE_WORTHWHILE = std::size_t{4} << 20;
inline constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;

// Asks for huge pages on the whole pages inside [p, p + bytes) when the range
// is large enough to be worth it.
void advise_huge_pages(void* p, std::size_t bytes) noexcept;

// An uninitialised block of at least `bytes` bytes (at least one), aligned to a
// huge page and advised when large; std::bad_alloc when there is no memory.
[[nodiscard]] std::shared_ptr<void> fresh_block(std::size_t bytes);

}  // namespace Quarnel
