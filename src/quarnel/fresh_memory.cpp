/*
 * Allocates large blocks on huge-page borders and advises the kernel about them, while smaller
 * ones come from plain malloc; free releases both kinds.
 */
#include "quarnel/fresh_memory.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace Quarnel {

void advise_huge_pages(void* p, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (p == nullptr || bytes < HUGE_PAGE_WORTHWHILE) return;
    constexpr std::uintptr_t page = 4096;
    const auto b = reinterpret_cast<std::uintptr_t>(p);
    // The start rounds up and the end down to 4096, because madvise needs a page-aligned start:
    // 5000 becomes 8192.
    const std::uintptr_t start = (b + page - 1) & ~(page - 1);
    const std::uintptr_t end = (b + bytes) & ~(page - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

std::shared_ptr<void> fresh_block(std::size_t bytes) {
    void* p = nullptr;
    if (bytes >= HUGE_PAGE_WORTHWHILE) {
        // The size is rounded up to a multiple of the alignment: 5 MiB becomes 6 MiB.
        p = std::aligned_alloc(HUGE_PAGE, (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE);
        advise_huge_pages(p, bytes);
    } else {
        p = std::malloc(bytes == 0 ? 1 : bytes);
    }
    if (p == nullptr) throw std::bad_alloc();
    return {p, [](void* q) { std::free(q); }};
}

}  // namespace Quarnel
