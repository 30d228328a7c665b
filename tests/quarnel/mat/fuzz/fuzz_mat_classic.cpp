// libFuzzer target: the classic MAT reader must turn any input into values or
// a Quarnel error, never a crash, a hang or an unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <span>

#include "quarnel/errors.h"
#include "quarnel/mat/classic.h"
#include "quarnel/printing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        Quarnel::mat::ClassicContents c = Quarnel::mat::parse_classic(std::span<const unsigned char>(data, size));
        // Everything read must print.
        for (const auto& [name, value] : c.variables) (void)Quarnel::format_value(value);
        for (const auto& [name, value] : c.meta) (void)Quarnel::format_value(value);
    } catch (const Quarnel::Error&) {}
    return 0;
}
