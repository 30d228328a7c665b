// Numbers as the command line takes them: decimals with an optional SI prefix
// and unit ("48k", "1kHz", "2M", "0.5ms"), and durations ("2.5s", "20ms",
// "1.5min").
//
//   parse_quantity("48k", "Hz")  -> 48000      parse_quantity("2M") -> 2000000
//   parse_duration("2.5s")       -> 2.5        parse_duration("1min") -> 60
#pragma once

#include <string>
#include <string_view>

namespace ondrel::cli {

enum class Parsed { number, not_number, non_finite };

struct Quantity {
    Parsed kind = Parsed::not_number;
    double value = 0.0;
};

// A decimal number (optional sign, point and exponent; blanks around it
// allowed), then optionally an SI prefix (p n u µ m k K M G T) and, when `unit`
// is given ("Hz", "s"), that unit (letter case ignored). Hexadecimal and
// other forms are not numbers; "inf", "nan" and numbers beyond the 64-bit
// range are numbers that are not finite.
[[nodiscard]] Quantity parse_quantity(std::string_view text, std::string_view unit = {});

// A duration in seconds: a number, then s, ms, us (µs), min or h; a bare
// number is seconds.
[[nodiscard]] Quantity parse_duration(std::string_view text);

// The SI prefixes and units accepted, for help texts.
[[nodiscard]] std::string quantity_forms();

}  // namespace ondrel::cli
