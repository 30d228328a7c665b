// libFuzzer target: the CSV inspection and table parser must turn any bytes
// into a table or a Quarnel error, never a crash, a hang or an allocation out
// of proportion to the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "quarnel/csv/csv_core.h"
#include "quarnel/errors.h"

namespace {

bool valid_utf8(const std::string& s) {
    return Quarnel::csv::valid_utf8(s) == s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Quarnel::csv;
    if (size < 1) return 0;
    // The first byte picks the reading options; the rest is the file.
    const unsigned char mode = data[0];
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    static const char* delimiters[] = {"auto", "auto", "auto", ",", ";", "\t", "|", "\\s+", "::"};
    static const Encoding encodings[] = {Encoding::Utf8, Encoding::Utf8, Encoding::Latin1, Encoding::Utf16};
    std::string_view delimiter = delimiters[mode % 9];
    std::optional<bool> header;
    if ((mode / 9) % 3 == 1) header = true;
    if ((mode / 9) % 3 == 2) header = false;
    Encoding encoding = encodings[(mode / 27) % 4];
    try {
        DecodedText text = decode_text(bytes, encoding);
        Inspection in = inspect_text(text.text(), delimiter, header, "fuzz");
        for (const auto& c : in.comments)
            if (!valid_utf8(c)) __builtin_trap();
        ParsedTable t = parse_table(text.text(), in, {.threads = (mode & 0x80) ? 2u : 1u});
        for (const auto& c : t.columns) {
            if (c.size() != t.n_rows) __builtin_trap();
            if (!valid_utf8(c.name)) __builtin_trap();
            for (const auto& s : c.texts)
                if (!valid_utf8(s)) __builtin_trap();
        }
    } catch (const Quarnel::InvalidValue&) {}
    return 0;
}
