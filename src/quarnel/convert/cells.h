// Cell-by-cell read access to a table column, whatever its storage (owned,
// borrowed, constant or produced values), as the stacking of tables and the
// text export need it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "quarnel/table.h"

namespace Quarnel {

class ColumnCells {
public:
    // The column must outlive this object.
    explicit ColumnCells(const Column& column);

    [[nodiscard]] std::size_t size() const noexcept { return n_; }
    [[nodiscard]] ColumnType type() const noexcept { return column_.type; }
    [[nodiscard]] bool valid(std::size_t row) const noexcept { return column_.valid.empty() || column_.valid[row]; }
    // The n fixed-width values as the C++ type of the column type (nullptr for texts).
    [[nodiscard]] const void* fixed() const noexcept { return fixed_; }

    // A numeric or boolean cell as a real (booleans 0 / 1); WrongKind for texts.
    [[nodiscard]] double real(std::size_t row) const;
    // An integer or boolean cell as a signed / unsigned integer.
    [[nodiscard]] std::int64_t integer(std::size_t row) const;
    [[nodiscard]] std::uint64_t unsigned_integer(std::size_t row) const;
    // The printed form of a present cell: integers in decimal, reals in their
    // shortest round-trip form (nan, inf, -inf), booleans True / False,
    // timestamps as 2020-01-02T03:04:05.000000000, texts as they are.
    [[nodiscard]] std::string text(std::size_t row) const;

private:
    const Column& column_;
    std::size_t n_ = 0;
    const void* fixed_ = nullptr;
    const std::vector<std::string>* texts_ = nullptr;
    std::vector<std::uint8_t> scratch_;  // produced values
    bool constant_text_ = false;         // texts_ holds the one value of every row
};

}  // namespace Quarnel
