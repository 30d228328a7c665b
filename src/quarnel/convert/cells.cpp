/*
 * Gives uniform access to the cells of a column by settling the storage question once, in the
 * constructor. Fixed-width columns end up behind fixed_, an array with one item per row, and text
 * columns behind texts_. The readers then switch on the column type alone and need not know where
 * the values came from. The narrower integer types pass through real(), while 64-bit ones have
 * their own paths to stay exact. No reader checks the row against size() or looks at valid(), so
 * callers do both first.
 */
#include "quarnel/convert/cells.h"

#include <cstring>
#include <variant>

#include "quarnel/errors.h"
#include "quarnel/printing.h"

namespace Quarnel {

namespace {

// Copies the bytes out instead of casting the pointer, so the array needs no particular alignment.
// T must have the stored width, because it also sets the stride: at<std::int32_t>(p, 3) reads
// bytes 12 to 15.
template <class T>
T at(const void* p, std::size_t row) {
    T v;
    std::memcpy(&v, static_cast<const unsigned char*>(p) + row * sizeof(T), sizeof(T));
    return v;
}

}  // namespace

ColumnCells::ColumnCells(const Column& column) : column_(column), n_(column.size()) {
    const bool text = column.type == ColumnType::String || column.type == ColumnType::Binary;
    if (column.is_produced()) {
        if (text) throw WrongKind("A produced column holds fixed-width values only");
        // An empty column never calls produce and keeps a null fixed_, which is harmless because
        // there is no row to read. Otherwise the whole column is produced at once.
        fixed_ = n_ ? column.produce(0, n_, scratch_) : nullptr;
        return;
    }
    if (column.is_constant()) {
        if (text) {
            // One value for every row, read in place.
            texts_ = &std::get<std::vector<std::string>>(column.values);
            constant_text_ = true;
            return;
        }
        const std::size_t size = column_item_size(column.type);
        std::visit(
            [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (!std::is_same_v<V, std::vector<std::string>>) {
                    // The single value is repeated for each row so that fixed() can offer a full
                    // array: a constant Int32 column of 1000 rows fills 4000 bytes. Texts avoid
                    // this cost by returning early above.
                    scratch_.resize(n_ * size);
                    for (std::size_t i = 0; i < n_; ++i) std::memcpy(scratch_.data() + i * size, v.data(), size);
                }
            },
            column.values);
        fixed_ = scratch_.data();
        return;
    }
    if (text) {
        texts_ = &std::get<std::vector<std::string>>(column.values);
        return;
    }
    // Borrowed values are used in place and take precedence over column.values, which is read only
    // when the pointer is null.
    if (column.borrowed) {
        fixed_ = column.borrowed;
        return;
    }
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (!std::is_same_v<V, std::vector<std::string>>) fixed_ = v.data();
        },
        column.values);
}

double ColumnCells::real(std::size_t row) const {
    switch (column_.type) {
        case ColumnType::Bool:
        case ColumnType::UInt8:
            return at<std::uint8_t>(fixed_, row);
        case ColumnType::Int8:
            return at<std::int8_t>(fixed_, row);
        case ColumnType::Int16:
            return at<std::int16_t>(fixed_, row);
        case ColumnType::Int32:
            return at<std::int32_t>(fixed_, row);
        case ColumnType::Int64:
        case ColumnType::TimestampNs:
            // A double holds integers exactly only up to 2^53, so 9007199254740993 comes back as
            // 9007199254740992. Use integer() where each digit counts.
            return static_cast<double>(at<std::int64_t>(fixed_, row));
        case ColumnType::UInt16:
            return at<std::uint16_t>(fixed_, row);
        case ColumnType::UInt32:
            return at<std::uint32_t>(fixed_, row);
        case ColumnType::UInt64:
            return static_cast<double>(at<std::uint64_t>(fixed_, row));
        case ColumnType::Float32:
            return at<float>(fixed_, row);
        case ColumnType::Float64:
            return at<double>(fixed_, row);
        case ColumnType::String:
        case ColumnType::Binary:
            break;
    }
    throw WrongKind("Column " + quote(column_.name) + " holds texts, not numbers");
}

std::int64_t ColumnCells::integer(std::size_t row) const {
    switch (column_.type) {
        case ColumnType::Int64:
        case ColumnType::TimestampNs:
            return at<std::int64_t>(fixed_, row);
        case ColumnType::UInt64:
            // Values above the signed maximum wrap: 2^64 - 1 becomes -1. unsigned_integer()
            // returns them unchanged.
            return static_cast<std::int64_t>(at<std::uint64_t>(fixed_, row));
        case ColumnType::Float32:
        case ColumnType::Float64:
        case ColumnType::String:
        case ColumnType::Binary:
            throw WrongKind("Column " + quote(column_.name) + " does not hold integers");
        default:
            // Left here are Bool and the integers of up to 32 bits, which a double holds exactly,
            // so the detour through real() loses nothing.
            return static_cast<std::int64_t>(real(row));
    }
}

std::uint64_t ColumnCells::unsigned_integer(std::size_t row) const {
    if (column_.type == ColumnType::UInt64) return at<std::uint64_t>(fixed_, row);
    // Real and text columns fail inside integer(). A negative cell wraps, so -1 becomes 2^64 - 1.
    return static_cast<std::uint64_t>(integer(row));
}

std::string ColumnCells::text(std::size_t row) const {
    switch (column_.type) {
        case ColumnType::Bool:
            return format_bool(at<std::uint8_t>(fixed_, row) != 0);
        case ColumnType::UInt8:
        case ColumnType::UInt16:
        case ColumnType::UInt32:
            return format_uint(static_cast<std::uint64_t>(real(row)));
        case ColumnType::UInt64:
            return format_uint(at<std::uint64_t>(fixed_, row));
        case ColumnType::Int8:
        case ColumnType::Int16:
        case ColumnType::Int32:
        case ColumnType::Int64:
            return format_int(integer(row));
        case ColumnType::TimestampNs:
            return format_datetime(at<std::int64_t>(fixed_, row));
        case ColumnType::Float32:
            return format_real(at<float>(fixed_, row));
        case ColumnType::Float64:
            return format_real(at<double>(fixed_, row));
        case ColumnType::String:
        case ColumnType::Binary:
            // A constant column stores one string for all its rows, so the row must not be used as
            // the index there.
            return (*texts_)[constant_text_ ? 0 : row];
    }
    return {};
}

}  // namespace Quarnel
