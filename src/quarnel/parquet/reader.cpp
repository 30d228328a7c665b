// Reading flat Parquet files into a Table.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>

#include "quarnel/fresh_memory.h"
#include "quarnel/mapped_file.h"
#include "quarnel/memory.h"
#include "quarnel/parquet/bytes.h"
#include "quarnel/parquet/compression.h"
#include "quarnel/parquet/encodings.h"
#include "quarnel/parquet/metadata.h"
#include "quarnel/parquet/codec.h"
#include "quarnel/text.h"

namespace Quarnel::parquet {

namespace {

// A day count times this constant fits in 64 bits up to 106751 days in either direction; one day
// more overflows. That is why both users of the constant multiply through mul_fits.
constexpr int64_t kNsPerDay = 86400LL * 1000000000LL;

// a * b and a + b, false when the result does not fit in 64 bits.
bool mul_fits(int64_t a, int64_t b, int64_t& out) {
    // Zero factors skip the test, because the test divides by one of the factors. With a = 4 the
    // largest b accepted is INT64_MAX / 4; one more returns false and leaves out as it was.
    if (a != 0 && b != 0) {
        // Like signs are compared with INT64_MAX, unlike signs with INT64_MIN, and INT64_MIN is
        // divided only by a positive number, so the divisions themselves cannot overflow. For a =
        // INT64_MIN and b = -1 the last case finds INT64_MIN below -INT64_MAX and reports that the
        // product does not fit.
        if (a > 0 ? (b > 0 ? a > INT64_MAX / b : b < INT64_MIN / a) : (b > 0 ? a < INT64_MIN / b : a < INT64_MAX / b))
            return false;
    }
    out = a * b;
    return true;
}
// The limit is moved by b before the comparison, so the sum is formed only once it is known to
// fit; signed overflow would be undefined behaviour. As a and b are taken by value, out may be the
// same variable as a, which int96_to_ns makes use of.
bool add_fits(int64_t a, int64_t b, int64_t& out) {
    if ((b > 0 && a > INT64_MAX - b) || (b < 0 && a < INT64_MIN - b)) return false;
    out = a + b;
    return true;
}

// ---------------------------------------------------------------- read budget

[[noreturn]] void too_large(uint64_t need, uint64_t limit) {
    throw Quarnel::InvalidValue("Parquet file too large to read: its values need at least " + byte_count(need) +
                                ", more than the read budget of " + byte_count(limit));
}

// What decoding a file may allocate: the columns' values are counted before
// they are allocated, texts page by page before they are copied out.
class Budget {
public:
    explicit Budget(uint64_t limit) : limit_(limit) {}
    // Adds to the running total and throws once the total passes the limit. The sum stops at
    // UINT64_MAX instead of wrapping, because a wrapped sum would look small and pass. With a
    // limit of 100 and 80 used, take(20) passes and take(21) throws.
    void take(uint64_t bytes) {
        used_ = bytes > UINT64_MAX - used_ ? UINT64_MAX : used_ + bytes;
        if (used_ > limit_) too_large(used_, limit_);
    }
    [[nodiscard]] uint64_t used() const noexcept { return used_; }
    // Starts the count again at zero and keeps the limit. sliced_page calls it for each page when
    // a sink is set, as batches are then handed on and emptied rather than piling up in the
    // column.
    void reset() noexcept { used_ = 0; }

private:
    uint64_t limit_;
    uint64_t used_ = 0;
};

// ---------------------------------------------------------------- file bytes

class FileBytes {
public:
    // Two ways lead to the same data_ and size_: a memory mapping when one can be made, otherwise
    // the whole file read into buffer_. Missing paths and directories are told apart first, so
    // each gets its own exception; an error while asking for the status counts as not found.
    explicit FileBytes(const std::filesystem::path& path) {
        std::error_code ec;
        auto st = std::filesystem::status(path, ec);
        if (ec || !std::filesystem::exists(st)) throw Quarnel::PathMissing("Parquet file not found: " + path.string());
        if (std::filesystem::is_directory(st))
            throw Quarnel::PathIsFolder("Expected a Parquet file, got a directory: " + path.string());
        if (std::optional<MappedFile> mapped = MappedFile::map(path)) {
            mapping_.emplace(std::move(*mapped));
            data_ = mapping_->data().data();
            size_ = mapping_->size();
            return;
        }
        std::ifstream f(path, std::ios::binary);
        if (!f) throw Quarnel::PathMissing("Cannot open Parquet file: " + path.string());
        f.seekg(0, std::ios::end);
        auto len = f.tellg();
        f.seekg(0);
        buffer_.resize(static_cast<std::size_t>(len));
        if (len > 0 && !f.read(reinterpret_cast<char*>(buffer_.data()), len))
            throw Quarnel::InvalidValue("Cannot read Parquet file: " + path.string());
        data_ = buffer_.data();
        size_ = buffer_.size();
    }
    // data_ points into the mapping_ or buffer_ of this very object, so a copied object would be
    // left pointing into the storage of the other one.
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    const uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    std::optional<MappedFile> mapping_;
    const uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::vector<uint8_t> buffer_;
};

// ---------------------------------------------------------------- schema

enum class Phys { Bool, I32, I64, F32, F64, Bytes };

// One top-level field with what decoding needs to know about it: build_schema fills in its place
// and levels, map_leaf_type its conversion. The struct borrows el from the footer's schema list,
// so that list must outlive it and must not be reallocated meanwhile.
struct Leaf {
    std::string name;
    // Position of the field's first leaf among all leaves of the file, used as the index of its
    // chunk in each row group. After a group with two leaves at index 0, the next field gets 2.
    std::size_t chunk_index = 0;
    const SchemaElement* el = nullptr;
    std::string unsupported;  // non-empty: why this column cannot be read
    // Together with unsupported this decides what a whole-file read does: plan_read skips a nested
    // field that cannot be read, but refuses the whole read for a flat one.
    bool nested = false;      // a group or repeated column (left out of whole-file reads)
    // A list of flat values: a LIST group of one level, or a repeated leaf.
    // Its entries carry repetition levels 0 (a row begins) and 1 (the row's
    // list goes on); a definition level below list_def marks a missing list,
    // list_def an empty one, and from list_def + 1 on an element, present at
    // max_def (its element is optional when max_def is list_def + 2).
    bool list = false;
    int list_def = 0;
    int32_t physical = 0;
    // The definition level at which a value is present: 0 for a required flat column, which then
    // stores no definition levels, 1 for an optional one, and up to 3 for a list of optional
    // elements in an optional list.
    int max_def = 0;
    ColumnType out = ColumnType::Int32;
    int64_t mul = 1;  // time/timestamp unit multiplier to nanoseconds
    bool is_date = false, is_int96 = false, is_float16 = false, is_decimal = false;
    int32_t decimal_scale = 0;
    std::size_t fixed_width = 0;  // FIXED_LEN_BYTE_ARRAY
};

struct Schema {
    std::vector<Leaf> fields;    // top-level fields in order
    std::size_t leaf_count = 0;  // leaves in the file (chunks per row group)
};

// Counts the leaves of the subtree at schema[i], advancing i past it.
std::size_t skip_subtree(const std::vector<SchemaElement>& s, std::size_t& i, int depth) {
    // The limit bounds the recursion, so deeply nested groups in a footer cannot use up the stack.
    if (depth > 64) corrupt("schema nested too deeply");
    if (i >= s.size()) corrupt("schema is shorter than its groups declare");
    const SchemaElement& e = s[i++];
    // An element with a type is one leaf even if it also declares children, and an element with
    // neither counts as one too; build_schema rejects the latter at the top level. A group with
    // two leaf children returns 2 and moves i on by 3, while a group with no children returns 0.
    if (!e.num_children || e.type) return 1;
    int32_t n = *e.num_children;
    // Each child takes at least one element, so a group cannot have more children than there are
    // elements left. The subtraction does not wrap, because i has only just moved to at most
    // s.size().
    if (n < 0 || static_cast<std::size_t>(n) > s.size() - i) corrupt("schema group with an invalid child count");
    std::size_t leaves = 0;
    for (int32_t c = 0; c < n; ++c) leaves += skip_subtree(s, i, depth + 1);
    return leaves;
}

// Works in two steps: the annotations are reduced to one kind with its unit or scale, then the
// physical type and that kind select the output. A pair that does not match, such as a date on
// INT64, falls through to the plain type of the physical column. What cannot be read sets
// unsupported and returns instead of throwing, so the caller can still list or skip the column.
void map_leaf_type(Leaf& f, bool widen_float32) {
    const SchemaElement& e = *f.el;
    const LogicalType& lt = e.logical;
    const int32_t ct = e.converted_type.value_or(-1);
    f.physical = *e.type;
    auto unsup = [&](const std::string& why) { f.unsupported = why; };
    // A recognised logical type wins; otherwise the converted type; otherwise the physical type.
    int32_t kind = lt.kind;
    if (kind == LT_OTHER) kind = LT_NONE;
    if (kind == LT_NONE) {
        switch (ct) {
            case CT_UTF8:
                kind = LT_STRING;
                break;
            case CT_ENUM:
                kind = LT_ENUM;
                break;
            case CT_JSON:
                kind = LT_JSON;
                break;
            case CT_BSON:
                kind = LT_BSON;
                break;
            case CT_DATE:
                kind = LT_DATE;
                break;
            case CT_DECIMAL:
                kind = LT_DECIMAL;
                f.decimal_scale = e.scale;
                break;
            case CT_TIME_MILLIS:
                kind = LT_TIME;
                // The factor turns the stored unit into nanoseconds: 5 milliseconds become 5 *
                // 1000000 = 5000000. The multiplication itself is done in store.
                f.mul = 1000000;
                break;
            case CT_TIME_MICROS:
                kind = LT_TIME;
                f.mul = 1000;
                break;
            case CT_TIMESTAMP_MILLIS:
                kind = LT_TIMESTAMP;
                f.mul = 1000000;
                break;
            case CT_TIMESTAMP_MICROS:
                kind = LT_TIMESTAMP;
                f.mul = 1000;
                break;
            case CT_INT_8:
            case CT_INT_16:
            case CT_INT_32:
            case CT_INT_64:
            case CT_UINT_8:
            case CT_UINT_16:
            case CT_UINT_32:
            case CT_UINT_64:
                kind = LT_INTEGER;
                break;
            case CT_INTERVAL:
                // An interval gets no type of its own, so only its physical type counts; stored as
                // FIXED_LEN_BYTE_ARRAY it comes out as Binary.
                kind = LT_NONE;
                break;
            case CT_MAP:
            case CT_LIST:
            case CT_MAP_KEY_VALUE:
                unsup("it is annotated as a nested type");
                return;
            default:
                break;
        }
    } else if (kind == LT_TIME || kind == LT_TIMESTAMP) {
        if (lt.unit == UNIT_MILLIS)
            f.mul = 1000000;
        else if (lt.unit == UNIT_MICROS)
            f.mul = 1000;
        else if (lt.unit == UNIT_NANOS)
            f.mul = 1;
        else {
            unsup("its time unit is not known");
            return;
        }
    } else if (kind == LT_DECIMAL) {
        f.decimal_scale = lt.scale;
    }
    int bits = 0;
    bool is_signed = true;
    if (kind == LT_INTEGER) {
        if (lt.kind == LT_INTEGER) {
            bits = lt.bit_width;
            is_signed = lt.is_signed;
        } else {
            // The table follows the numbering of the converted types, with the unsigned widths
            // first and the signed ones after them. CT_INT_16 lies five after CT_UINT_8, so it
            // finds kBits[5] = 16, and it is signed because it does not lie below CT_INT_8.
            static const int kBits[] = {8, 16, 32, 64, 8, 16, 32, 64};
            bits = kBits[ct - CT_UINT_8];
            is_signed = ct >= CT_INT_8;
        }
    }
    switch (f.physical) {
        case BOOLEAN:
            f.out = ColumnType::Bool;
            return;
        case INT32:
            if (kind == LT_INTEGER) {
                switch (bits) {
                    case 8:
                        f.out = is_signed ? ColumnType::Int8 : ColumnType::UInt8;
                        return;
                    case 16:
                        f.out = is_signed ? ColumnType::Int16 : ColumnType::UInt16;
                        return;
                    case 32:
                        f.out = is_signed ? ColumnType::Int32 : ColumnType::UInt32;
                        return;
                    default:
                        unsup("its integer width does not fit INT32");
                        return;
                }
            }
            if (kind == LT_DATE) {
                f.out = ColumnType::TimestampNs;
                f.is_date = true;
                return;
            }
            // Times of day become Int64 nanoseconds whatever their stored unit, so even a 32-bit
            // column needs the wider output.
            if (kind == LT_TIME) {
                f.out = ColumnType::Int64;
                return;
            }
            if (kind == LT_DECIMAL) {
                f.out = ColumnType::Float64;
                f.is_decimal = true;
                return;
            }
            f.out = ColumnType::Int32;
            return;
        case INT64:
            if (kind == LT_INTEGER) {
                if (bits != 64) {
                    unsup("its integer width does not fit INT64");
                    return;
                }
                f.out = is_signed ? ColumnType::Int64 : ColumnType::UInt64;
                return;
            }
            if (kind == LT_TIMESTAMP) {
                f.out = ColumnType::TimestampNs;
                return;
            }
            if (kind == LT_TIME) {
                f.out = ColumnType::Int64;
                return;
            }
            if (kind == LT_DECIMAL) {
                f.out = ColumnType::Float64;
                f.is_decimal = true;
                return;
            }
            f.out = ColumnType::Int64;
            return;
        case INT96:
            f.out = ColumnType::TimestampNs;
            f.is_int96 = true;
            return;
        case FLOAT:
            f.out = widen_float32 ? ColumnType::Float64 : ColumnType::Float32;
            return;
        case DOUBLE:
            f.out = ColumnType::Float64;
            return;
        case BYTE_ARRAY:
            if (kind == LT_STRING || kind == LT_ENUM || kind == LT_JSON) {
                f.out = ColumnType::String;
                return;
            }
            if (kind == LT_DECIMAL) {
                f.out = ColumnType::Float64;
                f.is_decimal = true;
                return;
            }
            f.out = ColumnType::Binary;
            return;
        case FIXED_LEN_BYTE_ARRAY:
            // The width cuts the values apart and serves as a divisor in decode_plain, so zero or
            // a negative number is refused here, before any page is read and whatever the
            // annotation says.
            if (e.type_length <= 0) {
                corrupt("FIXED_LEN_BYTE_ARRAY column " + Quarnel::quote(f.name) + " without a byte width");
            }
            f.fixed_width = static_cast<std::size_t>(e.type_length);
            if (kind == LT_FLOAT16) {
                // store reads 16 bits from each of these values, which is why the width has to be
                // exactly 2.
                if (f.fixed_width != 2) corrupt("FLOAT16 column " + Quarnel::quote(f.name) + " is not 2 bytes wide");
                f.out = widen_float32 ? ColumnType::Float64 : ColumnType::Float32;
                f.is_float16 = true;
                return;
            }
            if (kind == LT_DECIMAL) {
                f.out = ColumnType::Float64;
                f.is_decimal = true;
                return;
            }
            f.out = ColumnType::Binary;
            return;
        default:
            unsup("its physical type #" + std::to_string(f.physical) + " is not known");
    }
}

// A column annotated both ways (the legacy converted type and the logical
// type) must say the same thing in both: writers always do, and a footer whose
// two annotations disagree has been damaged.
void check_annotations(const SchemaElement& e) {
    // With only one annotation, or a logical type that is not recognised, there is nothing to
    // compare.
    if (!e.converted_type || e.logical.kind == LT_NONE || e.logical.kind == LT_OTHER) return;
    const LogicalType& lt = e.logical;
    const int32_t ct = *e.converted_type;
    bool agree = true;
    switch (ct) {
        case CT_UTF8:
            agree = lt.kind == LT_STRING;
            break;
        case CT_ENUM:
            agree = lt.kind == LT_ENUM;
            break;
        case CT_JSON:
            agree = lt.kind == LT_JSON;
            break;
        case CT_BSON:
            agree = lt.kind == LT_BSON;
            break;
        case CT_DATE:
            agree = lt.kind == LT_DATE;
            break;
        case CT_MAP:
        case CT_MAP_KEY_VALUE:
            agree = lt.kind == LT_MAP;
            break;
        case CT_LIST:
            agree = lt.kind == LT_LIST;
            break;
        case CT_DECIMAL:
            // The scale has to agree as well as the kind. map_leaf_type takes it from the logical
            // type when both are present, and a scale that is off by one would shift each value by
            // a factor of ten.
            agree = lt.kind == LT_DECIMAL && lt.scale == e.scale && lt.precision == e.precision;
            break;
        case CT_TIME_MILLIS:
        case CT_TIME_MICROS:
            agree = lt.kind == LT_TIME && lt.unit == (ct == CT_TIME_MILLIS ? UNIT_MILLIS : UNIT_MICROS);
            break;
        case CT_TIMESTAMP_MILLIS:
        case CT_TIMESTAMP_MICROS:
            agree = lt.kind == LT_TIMESTAMP && lt.unit == (ct == CT_TIMESTAMP_MILLIS ? UNIT_MILLIS : UNIT_MICROS);
            break;
        case CT_UINT_8:
        case CT_UINT_16:
        case CT_UINT_32:
        case CT_UINT_64:
        case CT_INT_8:
        case CT_INT_16:
        case CT_INT_32:
        case CT_INT_64: {
            static const int kBits[] = {8, 16, 32, 64, 8, 16, 32, 64};
            agree = lt.kind == LT_INTEGER && lt.bit_width == kBits[ct - CT_UINT_8] && lt.is_signed == (ct >= CT_INT_8);
            break;
        }
        default:
            return;  // INTERVAL and unknown converted types have no logical twin
    }
    if (!agree) corrupt("the two type annotations of column " + Quarnel::quote(e.name) + " disagree");
}

// The element of a top-level field that holds a list of flat values, with
// its levels; no element for any other field. Recognised: a LIST group whose
// one repeated child is a value (two levels) or a group of one value (three
// levels, unless the group is named "array" or "<list>_tuple", which makes
// the group itself the element, a struct), and a repeated value outside any
// group (a list that is never missing, of present elements).
struct ListShape {
    // Stays null when the field is not a list of flat values; the two levels have a meaning only
    // when it is set.
    const SchemaElement* element = nullptr;
    int list_def = 0, max_def = 0;
};

// Take an optional LIST group around a repeated group of one optional value: outer is 1, list_def
// 1 and max_def 3, so level 0 is a missing list, 1 an empty list, 2 a missing element and 3 a
// value. With a required group and a required value the result is list_def 0 and max_def 1. The
// leaf count from the caller sorts out groups with several values early.
ListShape list_shape(const std::vector<SchemaElement>& s, std::size_t at, std::size_t leaves) {
    ListShape out;
    const SchemaElement& e = s[at];
    const int32_t rep = e.repetition.value_or(REQUIRED);
    if (e.type) {
        if (rep == REPEATED) {
            out.element = &e;
            out.list_def = 0;
            out.max_def = 1;
        }
        return out;
    }
    const bool annotated = e.converted_type.value_or(-1) == CT_LIST || e.logical.kind == LT_LIST;
    if (!annotated || leaves != 1 || !e.num_children || *e.num_children != 1 || rep == REPEATED) return out;
    if (at + 1 >= s.size()) return out;
    const SchemaElement& r = s[at + 1];
    if (r.repetition.value_or(REQUIRED) != REPEATED) return out;
    const int outer = rep == OPTIONAL ? 1 : 0;
    if (r.type) {
        // In the two-level form the repeated value cannot itself be missing, so the level of a
        // present element is just one above that of an empty list.
        out.element = &r;
        out.list_def = outer;
        out.max_def = outer + 1;
        return out;
    }
    if (!r.num_children || *r.num_children != 1 || at + 2 >= s.size()) return out;
    if (r.name == "array" || r.name == e.name + "_tuple") return out;
    const SchemaElement& v = s[at + 2];
    if (!v.type) return out;
    const int32_t vrep = v.repetition.value_or(REQUIRED);
    if (vrep != REQUIRED && vrep != OPTIONAL) return out;
    out.element = &v;
    out.list_def = outer;
    out.max_def = outer + 1 + (vrep == OPTIONAL ? 1 : 0);
    return out;
}

// Walks the children of the root in order; skip_subtree finds where each one ends and how many
// leaves it covers, and each child becomes one Leaf. The lists flag decides whether lists of flat
// values are mapped or treated as nested. A damaged structure throws, while a column that merely
// cannot be read is kept together with its reason.
Schema build_schema(const FileMetaData& md, bool widen_float32, bool lists) {
    const auto& s = md.schema;
    const SchemaElement& root = s[0];
    if (!root.num_children) corrupt("the schema root declares no children");
    int32_t n = *root.num_children;
    if (n < 0 || static_cast<std::size_t>(n) > s.size() - 1) corrupt("the schema root has an invalid child count");
    Schema out;
    std::size_t i = 1;
    for (int32_t c = 0; c < n; ++c) {
        Leaf f;
        if (i >= s.size()) corrupt("schema is shorter than its root declares");
        const SchemaElement& e = s[i];
        if (e.name.empty()) corrupt("column " + std::to_string(c + 1) + " has an empty name");
        f.name = to_valid_utf8(e.name);  // names become text: ill-formed bytes read as U+FFFD
        f.el = &e;
        f.chunk_index = out.leaf_count;
        const std::size_t at = i;
        std::size_t leaves = skip_subtree(s, i, 1);
        out.leaf_count += leaves;
        const ListShape ls = list_shape(s, at, leaves);
        if (ls.element && lists) {
            // el moves from the outer group to the element, since the type, annotations and byte
            // width to decode by are those of the element. The name stays that of the top-level
            // field.
            f.el = ls.element;
            f.list = true;
            f.list_def = ls.list_def;
            f.max_def = ls.max_def;
            check_annotations(*ls.element);
            map_leaf_type(f, widen_float32);
            if (!f.unsupported.empty()) {  // a list of values this reader does not know stays out
                f.unsupported = "it is a list of values that cannot be read (" + f.unsupported + ")";
                f.nested = true;
            }
        } else if (e.num_children && !e.type) {
            f.unsupported = "it is a nested (group) column";
            f.nested = true;
        } else if (!e.type) {
            corrupt("schema element " + Quarnel::quote(e.name) + " has neither a type nor children");
        } else if (e.repetition.value_or(REQUIRED) == REPEATED) {
            f.unsupported = "it is a repeated column";
            f.nested = true;
        } else {
            if (e.repetition.value_or(REQUIRED) != REQUIRED && e.repetition.value_or(REQUIRED) != OPTIONAL)
                corrupt("column " + Quarnel::quote(e.name) + " has an unknown repetition");
            f.max_def = e.repetition.value_or(REQUIRED) == OPTIONAL ? 1 : 0;
            check_annotations(e);
            map_leaf_type(f, widen_float32);
        }
        out.fields.push_back(std::move(f));
    }
    // The walk has to use up the whole list. Otherwise leaf_count would miss leaves, and the
    // comparison with the column count of the row groups would be made against a wrong number.
    if (i != s.size()) corrupt("the schema holds elements outside the root");
    return out;
}

// ---------------------------------------------------------------- values

float half_to_float(uint16_t h) {
    // Takes the half apart into sign, exponent and mantissa and builds the bits of a 32-bit float
    // from them. The exponent bias rises from 15 to 127, hence the 112 added below. For 0x3C00,
    // exp is 15 and man is 0, which gives exponent 127 and the value 1.0.
    uint32_t sign = (h & 0x8000u) << 16;
    uint32_t exp = (h >> 10) & 0x1F;
    uint32_t man = h & 0x3FF;
    uint32_t bits;
    if (exp == 0) {
        if (man == 0) {
            bits = sign;
        } else {
            // A subnormal half fits the wider format as a normal number: the mantissa is shifted
            // until its leading one reaches bit 10, and that bit is then dropped. man = 0x200
            // takes one shift, so e is 0 and the exponent 112, which is 2 to the power of -15.
            int e = -1;
            do {
                ++e;
                man <<= 1;
            } while (!(man & 0x400));
            bits = sign | (static_cast<uint32_t>(112 - e) << 23) | ((man & 0x3FF) << 13);
        }
    } else if (exp == 31) {
        // Infinity and NaN keep an exponent of all ones; the mantissa is carried over, so a NaN
        // stays a NaN and infinity keeps its zero mantissa.
        bits = sign | 0x7F800000u | (man << 13);
    } else {
        bits = sign | ((exp + 112) << 23) | (man << 13);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Reads the bytes as a big-endian two's-complement integer and divides by ten to the power of
// scale. The bytes FF 38 add up to 65336; the top bit is set, so 65536 is taken off, and the
// remaining -200 with scale 2 reads as -2.0. An empty value counts as 0, and long values are
// rounded to what a long double can hold.
double decimal_bytes_to_double(const std::string& b, int32_t scale) {
    if (b.empty()) return 0.0;
    long double v = 0;
    for (char c : b) v = v * 256.0L + static_cast<unsigned char>(c);
    if (static_cast<unsigned char>(b[0]) & 0x80) v -= std::pow(256.0L, static_cast<long double>(b.size()));
    return static_cast<double>(v / std::pow(10.0L, static_cast<long double>(scale)));
}

// Non-null values of one page (or the dictionary) in their physical form.
struct Values {
    // Names the one vector in use. size looks at that vector alone, so kind has to be set before
    // values are decoded or counted. clear leaves kind as it is and empties all the vectors, whose
    // memory then serves the next page.
    Phys kind = Phys::I32;
    std::vector<uint8_t> b;
    std::vector<int32_t> i32;
    std::vector<int64_t> i64;
    std::vector<float> f32;
    std::vector<double> f64;
    std::vector<std::string> s;

    std::size_t size() const {
        switch (kind) {
            case Phys::Bool:
                return b.size();
            case Phys::I32:
                return i32.size();
            case Phys::I64:
                return i64.size();
            case Phys::F32:
                return f32.size();
            case Phys::F64:
                return f64.size();
            case Phys::Bytes:
                return s.size();
        }
        return 0;
    }
    void clear() {
        b.clear();
        i32.clear();
        i64.clear();
        f32.clear();
        f64.clear();
        s.clear();
    }
};

// INT96 shares I64 with the 64-bit integers because decode_plain already turns it into
// nanoseconds. Both byte-array types end up as Bytes.
Phys phys_of(const Leaf& f) {
    switch (f.physical) {
        case BOOLEAN:
            return Phys::Bool;
        case INT32:
            return Phys::I32;
        case INT64:
        case INT96:
            return Phys::I64;
        case FLOAT:
            return Phys::F32;
        case DOUBLE:
            return Phys::F64;
        default:
            return Phys::Bytes;
    }
}

// The first 8 bytes are a count of nanoseconds, the next 4 a day number. Day 2440588 maps to zero,
// so day 2440589 with 5 nanoseconds gives 86400000000005. The product and the sum are checked
// separately, as either can leave the 64-bit range.
int64_t int96_to_ns(const uint8_t* p, const std::string& col) {
    int64_t nanos = static_cast<int64_t>(load_u64(p));
    int64_t day = static_cast<int32_t>(load_u32(p + 8));
    int64_t r;
    if (!mul_fits(day - 2440588, kNsPerDay, r) || !add_fits(r, nanos, r))
        corrupt("INT96 timestamp in column '" + col + "' is outside the range of nanosecond timestamps");
    return r;
}

// A page holds exactly its values: bytes left over mean that the page and its
// header (or the column's schema) disagree.
void exact_fill(const ByteView& in, std::size_t bytes) {
    if (in.remaining() != bytes) corrupt("PLAIN values do not fill their page exactly");
}

// The comparison with the quotient comes first, so n * sizeof(T) cannot overflow afterwards.
// Values are appended behind those already in out. The file stores them little-endian: a
// little-endian machine copies the block whole, others assemble each value from its bytes.
template <class T>
void plain_fixed(ByteView& in, std::size_t n, std::vector<T>& out) {
    if (n > in.remaining() / sizeof(T)) corrupt("PLAIN values run past the end of their page");
    exact_fill(in, n * sizeof(T));
    const uint8_t* p = in.take(n * sizeof(T), "PLAIN values");
    // Leaves before the memcpy, whose pointers must not be null even for zero bytes, while an
    // empty vector may well have a null data pointer.
    if (n == 0) return;
    std::size_t base = out.size();
    out.resize(base + n);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out.data() + base, p, n * sizeof(T));
    } else {
        for (std::size_t k = 0; k < n; ++k) {
            if constexpr (sizeof(T) == 4) {
                uint32_t u = load_u32(p + 4 * k);
                std::memcpy(&out[base + k], &u, 4);
            } else {
                uint64_t u = load_u64(p + 8 * k);
                std::memcpy(&out[base + k], &u, 8);
            }
        }
    }
}

// Decodes n PLAIN values of the leaf's physical type, appending to v.
void decode_plain(const Leaf& f, ByteView in, std::size_t n, Values& v) {
    // A coarse bound shared by the non-boolean types. Each case below makes its own exact check
    // before it multiplies or allocates.
    if (n > in.remaining() * 8 + 8 && f.physical != BOOLEAN) corrupt("PLAIN data is shorter than the page declares");
    switch (f.physical) {
        case BOOLEAN: {
            if ((n + 7) / 8 > in.remaining()) corrupt("PLAIN booleans run past the end of the page");
            exact_fill(in, (n + 7) / 8);
            const uint8_t* p = in.data();
            std::size_t base = v.b.size();
            v.b.resize(base + n);
            // Booleans are packed eight to a byte, lowest bit first: value 10 is bit 2 of p[1].
            for (std::size_t k = 0; k < n; ++k)
                v.b[base + k] = static_cast<uint8_t>((static_cast<unsigned>(p[k >> 3]) >> (k & 7)) & 1u);
            return;
        }
        case INT32:
            return plain_fixed(in, n, v.i32);
        case INT64:
            return plain_fixed(in, n, v.i64);
        case FLOAT:
            return plain_fixed(in, n, v.f32);
        case DOUBLE:
            return plain_fixed(in, n, v.f64);
        case INT96: {
            if (n > in.remaining() / 12) corrupt("INT96 values run past the end of the page");
            exact_fill(in, n * 12);
            const uint8_t* p = in.take(n * 12, "INT96 values");
            v.i64.reserve(v.i64.size() + n);
            for (std::size_t k = 0; k < n; ++k) v.i64.push_back(int96_to_ns(p + 12 * k, f.name));
            return;
        }
        case BYTE_ARRAY: {
            // Each value takes at least the 4 bytes of its length. This bounds n by the size of
            // the page before memory for n strings is reserved.
            if (n > in.remaining() / 4) corrupt("byte-array values run past the end of the page");
            v.s.reserve(v.s.size() + n);
            for (std::size_t k = 0; k < n; ++k) {
                uint32_t len = in.u32("byte-array length");
                const uint8_t* p = in.take(len, "byte-array value");
                v.s.emplace_back(reinterpret_cast<const char*>(p), len);
            }
            // The lengths differ from value to value, so whether the page is filled exactly shows
            // only after the last one, when nothing may remain.
            exact_fill(in, 0);
            return;
        }
        case FIXED_LEN_BYTE_ARRAY: {
            std::size_t w = f.fixed_width;
            if (n > in.remaining() / w) corrupt("fixed-length values run past the end of the page");
            exact_fill(in, n * w);
            const uint8_t* p = in.take(n * w, "fixed-length values");
            v.s.reserve(v.s.size() + n);
            for (std::size_t k = 0; k < n; ++k) v.s.emplace_back(reinterpret_cast<const char*>(p + k * w), w);
            return;
        }
    }
}

// Heap bytes a text of n bytes takes beyond its string object.
inline uint64_t text_heap_bytes(std::size_t n) {
    // Short texts live inside the string object, which value_bytes already counts. Where
    // std::string is 32 bytes, the line is drawn at 16: a text of 15 bytes costs 0 and one of 16
    // costs 17 with its terminator. This is an estimate that leaves out what the allocator adds.
    return n < sizeof(std::string) / 2 ? 0 : static_cast<uint64_t>(n) + 1;
}

// Replaces dictionary indexes by their values, appended to out. Each index is tested before use,
// because its bit width can express numbers far beyond the dictionary; with an empty dictionary
// the first index already fails.
template <class T>
void gather(const std::vector<T>& dict, const uint32_t* idx, std::size_t n, std::vector<T>& out) {
    std::size_t base = out.size();
    out.resize(base + n);
    const std::size_t k = dict.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (idx[i] >= k) corrupt("dictionary index out of range");
        out[base + i] = dict[idx[i]];
    }
}

// ---------------------------------------------------------------- column decoding

void grow_to(Column& c, std::size_t rows);

// One stream of repetition or definition levels of a page, read a slice at a time.
class LevelStream {
public:
    LevelStream() = default;
    // A width of 0 means that the column has no such levels: no input is read and get yields
    // zeros. Bit-packed levels are decoded at once into packed_, while RLE levels are decoded as
    // get asks for them. All calls of get together may ask for at most the n levels announced
    // here.
    LevelStream(ByteView in, int width, bool bit_packed, std::size_t n) : width_(width) {
        if (width == 0) return;
        if (bit_packed) {
            packed_.resize(n);
            decode_bit_packed_levels(in.data(), in.remaining(), width, packed_.data(), n);
        } else {
            rle_.emplace(in.data(), in.remaining(), width);
        }
    }
    void get(uint32_t* out, std::size_t m) {
        if (width_ == 0) {
            std::fill(out, out + m, 0u);
        } else if (rle_) {
            rle_->get(out, m);
        } else {
            std::copy(packed_.begin() + static_cast<std::ptrdiff_t>(pos_),
                      packed_.begin() + static_cast<std::ptrdiff_t>(pos_ + m), out);
            pos_ += m;
        }
    }

private:
    int width_ = 0;
    std::optional<RleDecoder> rle_;
    std::vector<uint32_t> packed_;
    std::size_t pos_ = 0;
};

// Decodes the column chunks of one column into `col`: all rows at their places
// (a whole-file read), or, with a sink, in batches of at most `batch_rows` rows
// that the sink receives one after the other (col is the batch, emptied after
// each). List columns collect their elements in col's values and their rows
// in list_offsets / list_valid.
class ChunkDecoder {
public:
    using Sink = std::function<void(Column&)>;
    ChunkDecoder(const Leaf& leaf, Column& col, Budget& budget, const Sink* sink = nullptr, std::size_t batch_rows = 0)
        : f_(leaf), col_(col), budget_(budget), sink_(sink), batch_rows_(batch_rows) {
        // Offsets have one entry more than there are rows, so the leading 0 has to exist before
        // the first row begins. A column made by empty_column already has it, hence the test.
        if (f_.list && col_.list_offsets.empty()) col_.list_offsets.push_back(0);
    }

    // row0 is the place of the chunk's first row in a flat column read whole; if the column is
    // optional, its valid vector must already cover all rows. Lists and batches append at their
    // own end and make no use of row0.
    void decode(const uint8_t* file, std::size_t footer_start, const ColumnChunk& cc, std::size_t row0,
                std::size_t rows);
    // Hands the rows decoded but not yet passed to the sink over to it.
    void flush();
    // Whether the chunk holds a missing value (definition levels only).
    bool chunk_has_nulls(const uint8_t* file, std::size_t footer_start, const ColumnChunk& cc);

private:
    void pages(const uint8_t* file, std::size_t footer_start, const ColumnChunk& cc, std::size_t row0, std::size_t rows,
               bool levels_only);
    void data_page(const PageHeader& ph, const uint8_t* body, int32_t codec, std::size_t row, std::size_t room,
                   std::size_t& page_rows, bool levels_only);
    void sliced_page(ByteView rep_in, bool rep_packed, ByteView def_in, bool def_packed, ByteView values_in,
                     int32_t encoding, std::size_t n, std::size_t& page_rows, bool levels_only);
    void store_elements();
    void values(int32_t encoding, ByteView in, std::size_t n_nonnull);
    bool plain_direct(ByteView in, std::size_t row, std::size_t n);
    void store(std::size_t row, std::size_t nrows, const uint8_t* valid, std::size_t first_value = 0);
    const uint8_t* inflate(int32_t codec, const uint8_t* in, std::size_t n, std::size_t out_size,
                           std::vector<uint8_t>& buf);
    [[nodiscard]] std::size_t batch_room() const;

    const Leaf& f_;
    Column& col_;
    Budget& budget_;
    const Sink* sink_ = nullptr;
    std::size_t batch_rows_ = 0;
    Values dict_;
    // Kept apart from dict_ because a dictionary page with zero values is still a dictionary.
    bool have_dict_ = false;
    Values page_;
    // Holds the page or dictionary inflated last. Its values are copied out into page_, dict_ or
    // the column before the next call of inflate overwrites it.
    std::vector<uint8_t> scratch_;
    std::vector<uint32_t> levels_;
    std::vector<uint32_t> reps_;
    std::vector<uint32_t> idx_;
    // Sliced decoding: values of the page already stored, element slots
    // waiting to be stored (their validity in pending_valid_), rows begun.
    std::size_t value_pos_ = 0;
    std::size_t elements_ = 0;  // element slots in col_ (lists) / rows in col_ (flat batches)
    std::vector<uint8_t> pending_valid_;
    // Level entries read since the chunk began, counted across its pages. A repetition level of 1
    // at the start of a later page continues a list, but at the start of the chunk there is no
    // list to continue; this count tells the two apart.
    std::size_t chunk_entries_ = 0;
    bool found_null_ = false;
};

// Returns in itself when nothing is compressed and the start of buf otherwise, so the result lasts
// only as long as the input bytes or until buf is used again. buf never shrinks here and may be
// longer than the page: callers must go by out_size, not by buf.size().
const uint8_t* ChunkDecoder::inflate(int32_t codec, const uint8_t* in, std::size_t n, std::size_t out_size,
                                     std::vector<uint8_t>& buf) {
    if (codec == CODEC_UNCOMPRESSED) {
        if (n != out_size)
            corrupt("uncompressed page whose two sizes differ in column " + Quarnel::quote(f_.name) + "");
        return in;
    }
    // A page may not claim an expansion beyond what its codec can reach on real data.
    if (out_size > (std::size_t(64) << 20) + n * std::size_t(2048))
        corrupt("page of column " + Quarnel::quote(f_.name) + " claims an implausible uncompressed size");
    if (buf.size() < out_size) buf.resize(out_size);
    decompress(codec, in, n, buf.data(), out_size);
    return buf.data();
}

void ChunkDecoder::decode(const uint8_t* file, std::size_t footer_start, const ColumnChunk& cc, std::size_t row0,
                          std::size_t rows) {
    pages(file, footer_start, cc, row0, rows, false);
}

bool ChunkDecoder::chunk_has_nulls(const uint8_t* file, std::size_t footer_start, const ColumnChunk& cc) {
    found_null_ = false;
    // A column that cannot hold missing values is answered without reading a page. For a list only
    // missing elements count, which exist only when max_def is list_def + 2; a missing or empty
    // list does not make the answer true.
    if (f_.max_def > 0 && (!f_.list || f_.max_def == f_.list_def + 2))
        pages(file, footer_start, cc, 0, static_cast<std::size_t>(std::max<int64_t>(cc.meta.num_values, 0)), true);
    return found_null_;
}

std::size_t ChunkDecoder::batch_room() const {
    // Flat batches only. The result is at least 1 when sliced_page asks: a full batch is flushed
    // at once, which resets elements_, and scan raises a batch size of 0 to 1. A room of 0 would
    // keep the loop in sliced_page from moving on.
    return batch_rows_ - elements_;
}

void ChunkDecoder::flush() {
    // Waiting element slots are stored first, so that the values match the rows already counted in
    // list_offsets. Without a sink the work ends there, as the column itself is the result.
    if (f_.list) store_elements();
    if (!sink_) return;
    const std::size_t rows = f_.list ? col_.list_offsets.size() - 1 : elements_;
    // An empty batch is not passed on, so a column without rows does not reach the sink at all.
    if (rows == 0) return;
    (*sink_)(col_);
    // Clearing keeps the memory of the vectors for the next batch. value_pos_ is left alone,
    // because the current page may still hold values for the rows that follow.
    std::visit([](auto& v) { v.clear(); }, col_.values);
    col_.valid.clear();
    if (f_.list) {
        col_.list_offsets.assign(1, 0);
        col_.list_valid.clear();
    }
    elements_ = 0;
}

// Walks the pages of one chunk until all its level entries are seen. seen counts entries and done
// counts rows: the two agree for flat columns and may differ for lists, where one row can have
// several entries. decode and chunk_has_nulls both come through here, the latter with levels_only
// set. Whatever follows the last page needed is not read.
void ChunkDecoder::pages(const uint8_t* file, std::size_t footer_start, const ColumnChunk& cc, std::size_t row0,
                         std::size_t rows, bool levels_only) {
    if (cc.encrypted) unsupported("column " + Quarnel::quote(f_.name) + " is encrypted");
    if (cc.has_file_path) unsupported("column " + Quarnel::quote(f_.name) + " keeps its data in another file");
    if (!cc.has_meta_data) corrupt("column chunk of " + Quarnel::quote(f_.name) + " has no metadata");
    const ColumnMetaData& m = cc.meta;
    if (m.type != f_.physical)
        corrupt("column chunk of " + Quarnel::quote(f_.name) + " has a type other than its schema");
    switch (m.codec) {
        case CODEC_UNCOMPRESSED:
        case CODEC_SNAPPY:
        case CODEC_GZIP:
        case CODEC_BROTLI:
        case CODEC_LZ4:
        case CODEC_ZSTD:
        case CODEC_LZ4_RAW:
            break;
        default:
            unsupported("column " + Quarnel::quote(f_.name) + " uses compression " + codec_name(m.codec));
    }
    // The chunk starts at the dictionary page if one is named in front of the data. A dictionary
    // offset that is 0, negative or not before the first data page is ignored.
    int64_t start = m.data_page_offset;
    if (m.dictionary_page_offset && *m.dictionary_page_offset > 0 && *m.dictionary_page_offset < start)
        start = *m.dictionary_page_offset;
    // The first 4 bytes of the file are its magic, so no chunk can start there. start is compared
    // with footer_start before it is subtracted from it, which keeps the unsigned difference from
    // wrapping.
    if (start < 4 || m.total_compressed_size <= 0 || static_cast<uint64_t>(start) > footer_start ||
        static_cast<uint64_t>(m.total_compressed_size) > footer_start - static_cast<uint64_t>(start))
        corrupt("column chunk of " + Quarnel::quote(f_.name) + " lies outside the file's data");
    std::size_t pos = static_cast<std::size_t>(start);
    const std::size_t end = pos + static_cast<std::size_t>(m.total_compressed_size);
    have_dict_ = false;  // a dictionary belongs to one column chunk
    dict_.clear();
    // A list column's chunk holds num_values level entries, for `rows` rows;
    // a flat column's one entry per row.
    if (f_.list && m.num_values < 0)
        corrupt("column chunk of " + Quarnel::quote(f_.name) + " with a negative num_values");
    const std::size_t entries = f_.list ? static_cast<std::size_t>(m.num_values) : rows;
    if (levels_only && !f_.list) rows = entries;
    chunk_entries_ = 0;
    std::size_t done = 0, seen = 0;
    while (seen < entries) {
        if (levels_only && found_null_) return;
        if (pos >= end) corrupt("column " + Quarnel::quote(f_.name) + " holds fewer values than its row group");
        PageHeader ph;
        pos += parse_page_header(file + pos, end - pos, ph);
        // A negative size turns into a huge unsigned number and is refused by this comparison as
        // well.
        if (static_cast<std::size_t>(ph.compressed_page_size) > end - pos)
            corrupt("page of column " + Quarnel::quote(f_.name) + " runs past the end of its column chunk");
        const uint8_t* body = file + pos;
        pos += static_cast<std::size_t>(ph.compressed_page_size);
        if (ph.crc) { /* page checksums are not verified */
        }
        switch (ph.type) {
            case DICTIONARY_PAGE: {
                if (!ph.has_dict) corrupt("dictionary page without its header");
                if (have_dict_) corrupt("column " + Quarnel::quote(f_.name) + " has a second dictionary page");
                // Levels do not refer to the dictionary, so a search for missing values only notes
                // that the page was there and saves decoding it.
                if (levels_only) {
                    have_dict_ = true;
                    break;
                }
                if (ph.dict.num_values < 0) corrupt("dictionary page with a negative number of values");
                if (f_.physical == BOOLEAN) corrupt("dictionary page in a boolean column");
                const uint8_t* data = inflate(m.codec, body, static_cast<std::size_t>(ph.compressed_page_size),
                                              static_cast<std::size_t>(ph.uncompressed_page_size), scratch_);
                dict_.kind = phys_of(f_);
                decode_plain(f_, ByteView(data, static_cast<std::size_t>(ph.uncompressed_page_size)),
                             static_cast<std::size_t>(ph.dict.num_values), dict_);
                have_dict_ = true;
                break;
            }
            case DATA_PAGE:
            case DATA_PAGE_V2: {
                std::size_t n = 0;
                const int32_t nv = ph.type == DATA_PAGE_V2 ? ph.data_v2.num_values : ph.data.num_values;
                // entries - seen is the most the page may still hold. The page reports in n the
                // rows that begin in it, and these move the place of the next page. A page that
                // merely goes on with a list from the page before can begin no row at all.
                data_page(ph, body, m.codec, row0 + done, entries - seen, n, levels_only);
                seen += static_cast<std::size_t>(std::max(nv, 0));
                done += n;
                break;
            }
            default:
                break;  // index pages and unknown page types are skipped
        }
    }
    // For a flat column done equals the number of entries once the loop ends. For a list column
    // this comparison is what ties the rows begun in the pages to the num_rows of the row group.
    if (f_.list && !levels_only && done != rows)
        corrupt("list column " + Quarnel::quote(f_.name) + " holds " + std::to_string(done) +
                " lists in a row group of " + std::to_string(rows) + " rows");
}

void ChunkDecoder::data_page(const PageHeader& ph, const uint8_t* body, int32_t codec, std::size_t row,
                             std::size_t room, std::size_t& page_rows, bool levels_only) {
    // Splits a page into repetition levels, definition levels and values, then takes one of two
    // ways: a flat column read whole is written straight to its rows, and everything else goes
    // through sliced_page.
    const bool v2 = ph.type == DATA_PAGE_V2;
    if (v2 ? !ph.has_data_v2 : !ph.has_data) corrupt("data page without its header");
    int32_t num_values = v2 ? ph.data_v2.num_values : ph.data.num_values;
    int32_t encoding = v2 ? ph.data_v2.encoding : ph.data.encoding;
    if (num_values < 0) corrupt("data page with a negative number of values");
    std::size_t n = static_cast<std::size_t>(num_values);
    // For a flat column read whole, this bound is also what keeps row + n within the rows of the
    // row group, and so within valid and the reserved values.
    if (n > room) corrupt("column " + Quarnel::quote(f_.name) + " holds more values than its row group");
    const std::size_t csize = static_cast<std::size_t>(ph.compressed_page_size);
    const std::size_t usize = static_cast<std::size_t>(ph.uncompressed_page_size);

    ByteView levels_in, values_in, reps_in;
    const bool rep_packed = !v2 && ph.data.repetition_level_encoding == ENC_BIT_PACKED;
    if (!v2) {
        // A v1 page is compressed as a whole, levels included, so it has to be inflated even when
        // only the levels are wanted.
        const uint8_t* data = inflate(codec, body, csize, usize, scratch_);
        ByteView in(data, usize);
        if (f_.list) {  // repetition levels come first
            if (rep_packed) {
                std::size_t bytes = (n + 7) / 8;
                reps_in = ByteView(in.take(bytes, "repetition levels"), bytes);
            } else {
                uint32_t len = in.u32("repetition level length");
                reps_in = ByteView(in.take(len, "repetition levels"), len);
            }
        }
        if (f_.max_def > 0) {
            if (ph.data.definition_level_encoding == ENC_BIT_PACKED) {
                // Bit-packed levels carry no length, so their size follows from their count: 10
                // levels of width 2 take (20 + 7) / 8 = 3 bytes. RLE levels bring a 4-byte length
                // of their own.
                std::size_t bytes =
                    (n * static_cast<std::size_t>(bit_width_for(static_cast<uint64_t>(f_.max_def))) + 7) / 8;
                levels_in = ByteView(in.take(bytes, "definition levels"), bytes);
            } else {
                uint32_t len = in.u32("definition level length");
                levels_in = ByteView(in.take(len, "definition levels"), len);
            }
        }
        values_in = in;
    } else {
        // A v2 page keeps its levels uncompressed in front of the values, repetition levels first.
        // With rl = 0, dl = 6, a compressed size of 106 and an uncompressed size of 206, inflate
        // gets 100 bytes and has to produce 200. The sum is checked against both sizes, so that
        // neither subtraction below wraps.
        int32_t rl = ph.data_v2.repetition_levels_byte_length, dl = ph.data_v2.definition_levels_byte_length;
        if (rl < 0 || dl < 0 || static_cast<std::size_t>(rl) + static_cast<std::size_t>(dl) > csize ||
            static_cast<std::size_t>(rl) + static_cast<std::size_t>(dl) > usize)
            corrupt("level lengths of a v2 page exceed the page");
        std::size_t lv = static_cast<std::size_t>(rl) + static_cast<std::size_t>(dl);
        if (f_.max_def > 0) levels_in = ByteView(body + rl, static_cast<std::size_t>(dl));
        if (f_.list) reps_in = ByteView(body, static_cast<std::size_t>(rl));
        std::size_t vc = csize - lv, vu = usize - lv;
        const uint8_t* data;
        if (levels_only) {
            data = body + lv;  // the values are not looked at
            vu = 0;
        } else if (!ph.data_v2.is_compressed || codec == CODEC_UNCOMPRESSED) {
            if (vc != vu)
                corrupt("uncompressed v2 page whose two sizes differ in column " + Quarnel::quote(f_.name) + "");
            data = body + lv;
        } else if (vu == 0) {
            data = body + lv;  // nothing stored (all values missing)
        } else {
            data = inflate(codec, body + lv, vc, vu, scratch_);
        }
        values_in = ByteView(data, vu);
    }

    if (f_.list || sink_ || levels_only) {
        const bool def_packed = !v2 && ph.data.definition_level_encoding == ENC_BIT_PACKED;
        sliced_page(reps_in, rep_packed, levels_in, def_packed, values_in, encoding, n, page_rows, levels_only);
        return;
    }

    // Definition levels -> validity of each row of the page.
    std::size_t nonnull = n;
    uint8_t* valid = nullptr;
    if (f_.max_def > 0) {
        // valid was sized for all rows beforehand, so each page writes its own stretch of it. The
        // level of a flat column is 0 or 1 and serves directly as the validity byte; the sum of
        // the levels is the number of values stored in the page.
        valid = col_.valid.data() + row;
        levels_.resize(n);
        const bool bitpacked = !v2 && ph.data.definition_level_encoding == ENC_BIT_PACKED;
        if (bitpacked)
            decode_bit_packed_levels(levels_in.data(), levels_in.remaining(), 1, levels_.data(), n);
        else
            RleDecoder(levels_in.data(), levels_in.remaining(), 1).get(levels_.data(), n);
        nonnull = 0;
        for (std::size_t k = 0; k < n; ++k) {
            valid[k] = static_cast<uint8_t>(levels_[k]);
            nonnull += levels_[k];
        }
    }
    // Brings the column up to the first row of this page, so that plain_direct finds its end
    // exactly at row and can append there. The column is grown past the page only afterwards, for
    // the general path; growing it first would make the direct path turn the page down.
    grow_to(col_, row);
    if (encoding == ENC_PLAIN && nonnull == n && plain_direct(values_in, row, n)) {
        page_rows = n;
        return;
    }
    grow_to(col_, row + n);
    page_.clear();
    page_.kind = phys_of(f_);
    values(encoding, values_in, nonnull);
    // Texts from a dictionary were charged to the budget in values, before they were copied. Those
    // of the other encodings are charged here, once their page is decoded.
    if (page_.kind == Phys::Bytes && encoding != ENC_PLAIN_DICTIONARY && encoding != ENC_RLE_DICTIONARY) {
        uint64_t bytes = 0;
        for (const std::string& t : page_.s) bytes += text_heap_bytes(t.size());
        budget_.take(bytes);
    }
    // store takes exactly nonnull values from page_, so a decoder that delivered a different
    // number has to be caught before it runs.
    if (page_.size() != nonnull)
        corrupt("page of column " + Quarnel::quote(f_.name) + " holds fewer values than it declares");
    store(row, n, valid);
    page_rows = n;
}

// A page decoded a slice of level entries at a time: the rows of flat batches
// and of list columns. The values present are counted first (definition
// levels only), then decoded at once and handed out slice by slice.
void ChunkDecoder::sliced_page(ByteView rep_in, bool rep_packed, ByteView def_in, bool def_packed, ByteView values_in,
                               int32_t encoding, std::size_t n, std::size_t& page_rows, bool levels_only) {
    // levels_ and reps_ hold at most this many entries at a time, however many a page has.
    constexpr std::size_t kSlice = 65536;
    const auto max_def = static_cast<uint32_t>(f_.max_def);
    const int def_width = bit_width_for(max_def), rep_width = f_.list ? 1 : 0;
    const bool element_optional = f_.list && f_.max_def == f_.list_def + 2;
    const auto null_element = static_cast<uint32_t>(f_.list_def + 1);
    levels_.resize(std::min(n, kSlice));
    reps_.resize(std::min(n, kSlice));

    std::size_t nonnull = n;
    if (max_def > 0) {
        LevelStream defs(def_in, def_width, def_packed, n);
        nonnull = 0;
        for (std::size_t k = 0; k < n; k += kSlice) {
            const std::size_t m = std::min(kSlice, n - k);
            defs.get(levels_.data(), m);
            for (std::size_t j = 0; j < m; ++j) {
                const uint32_t d = levels_[j];
                // The bit width can express more than the maximum: for a max_def of 2, two bits
                // also allow a 3.
                if (d > max_def) corrupt("definition level above the maximum of column " + Quarnel::quote(f_.name));
                nonnull += d == max_def;
                if (f_.list ? element_optional && d == null_element : d < max_def) found_null_ = true;
            }
        }
    }
    page_rows = f_.list ? 0 : n;
    if (levels_only) return;

    if (sink_) budget_.reset();  // a batch holds one page's values at most
    page_.clear();
    page_.kind = phys_of(f_);
    values(encoding, values_in, nonnull);
    if (page_.kind == Phys::Bytes && encoding != ENC_PLAIN_DICTIONARY && encoding != ENC_RLE_DICTIONARY) {
        uint64_t bytes = 0;
        for (const std::string& t : page_.s) bytes += text_heap_bytes(t.size());
        budget_.take(bytes);
    }
    if (page_.size() != nonnull)
        corrupt("page of column " + Quarnel::quote(f_.name) + " holds fewer values than it declares");
    value_pos_ = 0;

    // The definition levels are read from their start a second time. The first pass had to finish
    // before the values could be decoded, because it alone tells how many values the page stores.
    LevelStream defs(def_in, def_width, def_packed, n), reps(rep_in, rep_width, rep_packed, n);
    for (std::size_t k = 0; k < n;) {
        std::size_t m = std::min(kSlice, n - k);
        if (!f_.list) m = std::min(m, batch_room());  // a flat batch ends after batch_rows_ rows
        defs.get(levels_.data(), m);
        if (!f_.list) {
            const std::size_t at = elements_;
            grow_to(col_, at + m);
            const uint8_t* valid = nullptr;
            std::size_t present = m;
            if (max_def > 0) {
                col_.valid.resize(at + m);
                present = 0;
                for (std::size_t j = 0; j < m; ++j) {
                    col_.valid[at + j] = levels_[j] == max_def ? 1 : 0;
                    present += col_.valid[at + j];
                }
                valid = col_.valid.data() + at;
            }
            store(at, m, valid, value_pos_);
            // Only rows that are present use up a value: after a slice of 10 rows with 3 missing,
            // value_pos_ moves on by 7 and elements_ by 10.
            value_pos_ += present;
            elements_ += m;
            k += m;
            if (elements_ == batch_rows_) flush();
            continue;
        }
        reps.get(reps_.data(), m);
        const auto list_def = static_cast<uint32_t>(f_.list_def);
        for (std::size_t j = 0; j < m; ++j) {
            // With list_def 1 and max_def 3, the (r, d) entries (0,3), (1,3), (0,1), (0,0) give
            // list_offsets 0, 2, 2, 2 and list_valid 1, 1, 0: a list of two values, an empty list
            // and a missing one.
            const uint32_t r = reps_[j], d = levels_[j];
            if (r > 1) corrupt("repetition level above 1 in list column " + Quarnel::quote(f_.name));
            if (r == 0) {
                // A full batch is passed on only when the next row begins. Until then further
                // entries may still belong to its last list, even entries from the next page.
                if (sink_ && col_.list_offsets.size() - 1 == batch_rows_) flush();
                col_.list_offsets.push_back(col_.list_offsets.back());
                col_.list_valid.push_back(d >= list_def ? 1 : 0);
                ++page_rows;
            } else if (chunk_entries_ == 0) {
                corrupt("list column " + Quarnel::quote(f_.name) +
                        " begins a column chunk inside a list (repetition level 1)");
            } else if (d <= list_def) {
                corrupt("list column " + Quarnel::quote(f_.name) + " goes on with a list that is missing or empty");
            }
            ++chunk_entries_;
            // A missing or empty list has a level entry but no element. The last offset is the end
            // of the current list, so each element moves it on by one; whether the element has a
            // value is remembered until store_elements runs.
            if (d > list_def) {
                ++col_.list_offsets.back();
                pending_valid_.push_back(d == max_def ? 1 : 0);
            }
        }
        // Has to run before the page is left: the waiting slots refer to values in page_, which
        // the next page replaces.
        store_elements();
        k += m;
    }
}

// Stores the element slots collected since the last call.
void ChunkDecoder::store_elements() {
    const std::size_t ne = pending_valid_.size();
    if (ne == 0) return;
    const std::size_t at = elements_;
    grow_to(col_, at + ne);
    const uint8_t* valid = nullptr;
    std::size_t present = ne;
    // Only optional elements need validity bytes. They are appended in step with the values, so
    // valid has elements_ entries before the insert and the new ones start at index at. Otherwise
    // valid stays empty and each slot takes a value.
    if (f_.max_def == f_.list_def + 2) {
        col_.valid.insert(col_.valid.end(), pending_valid_.begin(), pending_valid_.end());
        valid = col_.valid.data() + at;
        present = static_cast<std::size_t>(std::count(pending_valid_.begin(), pending_valid_.end(), uint8_t{1}));
    }
    store(at, ne, valid, value_pos_);
    value_pos_ += present;
    elements_ += ne;
    pending_valid_.clear();
}

// PLAIN fixed-width values without missing entries go straight from the page
// onto the end of the column, converted through a small cache-resident buffer
// (so the column's fresh memory is written once, not zero-filled first);
// false when the column needs the general path.
template <class Out, class Load>
void append_plain(std::vector<Out>& v, const uint8_t* src, std::size_t width, std::size_t n, Load load) {
    // 2048 converted values are appended at a time. While the capacity reserved by init_column
    // suffices, insert does not have to move what is already there.
    constexpr std::size_t kChunk = 2048;
    Out buf[kChunk];
    for (std::size_t k = 0; k < n; k += kChunk) {
        const std::size_t m = std::min(kChunk, n - k);
        const uint8_t* p = src + k * width;
        for (std::size_t j = 0; j < m; ++j) buf[j] = static_cast<Out>(load(p + j * width));
        v.insert(v.end(), buf, buf + m);
    }
}

// Whenever the result is false the column has not been touched, so the caller can go on with the
// general path; a page of the wrong size throws instead. Only conversions that a cast can do are
// taken here, which leaves out dates, decimals and units with a factor.
bool ChunkDecoder::plain_direct(ByteView in, std::size_t row, std::size_t n) {
    std::size_t width;
    switch (f_.physical) {
        case INT32:
        case FLOAT:
            width = 4;
            break;
        case INT64:
        case DOUBLE:
            width = 8;
            break;
        default:
            return false;
    }
    if (f_.is_date || f_.is_decimal || f_.is_int96 || f_.mul != 1) return false;
    if (n > in.remaining() / width)
        corrupt("PLAIN data of column " + Quarnel::quote(f_.name) + " is shorter than the page declares");
    exact_fill(in, n * width);
    const uint8_t* src = in.data();
    auto i32 = [](const uint8_t* p) { return static_cast<int32_t>(load_u32(p)); };
    auto i64 = [](const uint8_t* p) { return static_cast<int64_t>(load_u64(p)); };
    auto ready = [&](auto& v) {  // pages arrive in row order
        return v.size() == row;
    };
    switch (f_.out) {
        case ColumnType::Float32: {
            auto& v = col_.get<float>();
            if (f_.physical != FLOAT || !ready(v)) return false;
            append_plain(v, src, 4, n, load_f32);
            return true;
        }
        case ColumnType::Float64: {
            auto& v = col_.get<double>();
            if (!ready(v)) return false;
            if (f_.physical == FLOAT)
                append_plain(v, src, 4, n, load_f32);
            else if (f_.physical == DOUBLE)
                append_plain(v, src, 8, n, load_f64);
            else
                return false;
            return true;
        }
// Each use makes the case for one integer column type: TYPE is the element type, CT the column
// type, PHYS the stored type, W its width in bytes and LOAD the function that reads one value.
// Narrow types are read as 32 bits and the cast keeps the low bits, so a stored 200 in an Int8
// column gives -56.
#define QUARNEL_PLAIN_CASE(TYPE, CT, PHYS, W, LOAD)         \
    case ColumnType::CT: {                                  \
        auto& v = col_.get<TYPE>();                         \
        if (f_.physical != PHYS || !ready(v)) return false; \
        append_plain(v, src, W, n, LOAD);                   \
        return true;                                        \
    }
            QUARNEL_PLAIN_CASE(int32_t, Int32, INT32, 4, i32)
            QUARNEL_PLAIN_CASE(uint32_t, UInt32, INT32, 4, load_u32)
            QUARNEL_PLAIN_CASE(int16_t, Int16, INT32, 4, i32)
            QUARNEL_PLAIN_CASE(uint16_t, UInt16, INT32, 4, i32)
            QUARNEL_PLAIN_CASE(int8_t, Int8, INT32, 4, i32)
            QUARNEL_PLAIN_CASE(uint8_t, UInt8, INT32, 4, i32)
            QUARNEL_PLAIN_CASE(int64_t, Int64, INT64, 8, i64)
            QUARNEL_PLAIN_CASE(uint64_t, UInt64, INT64, 8, load_u64)
            QUARNEL_PLAIN_CASE(int64_t, TimestampNs, INT64, 8, i64)
#undef QUARNEL_PLAIN_CASE
        default:
            return false;
    }
}

void ChunkDecoder::values(int32_t encoding, ByteView in, std::size_t n) {
    // A page whose rows are all missing may hold no value bytes at all, not even an index width,
    // so nothing may be read from it.
    if (n == 0) return;
    switch (encoding) {
        case ENC_PLAIN:
            decode_plain(f_, in, n, page_);
            return;
        case ENC_PLAIN_DICTIONARY:
        case ENC_RLE_DICTIONARY: {
            if (!have_dict_)
                corrupt("dictionary-encoded page of column " + Quarnel::quote(f_.name) + " without a dictionary");
            // The first byte is the width of an index in bits, and the runs follow it without a
            // length of their own. More than 32 bits would not fit the entries of idx_.
            int w = in.byte("dictionary index width");
            if (w > 32) corrupt("dictionary index width out of range");
            idx_.resize(n);
            RleDecoder(in.data(), in.remaining(), w).get(idx_.data(), n);
            switch (page_.kind) {
                case Phys::Bool:
                    gather(dict_.b, idx_.data(), n, page_.b);
                    break;
                case Phys::I32:
                    gather(dict_.i32, idx_.data(), n, page_.i32);
                    break;
                case Phys::I64:
                    gather(dict_.i64, idx_.data(), n, page_.i64);
                    break;
                case Phys::F32:
                    gather(dict_.f32, idx_.data(), n, page_.f32);
                    break;
                case Phys::F64:
                    gather(dict_.f64, idx_.data(), n, page_.f64);
                    break;
                case Phys::Bytes: {
                    // One short dictionary entry repeated by a long run can
                    // stand for gigabytes of text: count them before copying.
                    uint64_t bytes = 0;
                    const std::size_t k = dict_.s.size();
                    for (std::size_t i = 0; i < n; ++i) {
                        if (idx_[i] >= k) corrupt("dictionary index out of range");
                        bytes += text_heap_bytes(dict_.s[idx_[i]].size());
                    }
                    budget_.take(bytes);
                    gather(dict_.s, idx_.data(), n, page_.s);
                    break;
                }
            }
            return;
        }
        case ENC_RLE: {
            if (f_.physical != BOOLEAN)
                unsupported("RLE-encoded values in non-boolean column " + Quarnel::quote(f_.name) + "");
            // Unlike dictionary indexes, the runs of RLE booleans are preceded by their length in
            // bytes.
            uint32_t len = in.u32("boolean RLE length");
            const uint8_t* p = in.take(len, "boolean RLE data");
            idx_.resize(n);
            RleDecoder(p, len, 1).get(idx_.data(), n);
            page_.b.resize(n);
            for (std::size_t k = 0; k < n; ++k) page_.b[k] = static_cast<uint8_t>(idx_[k]);
            return;
        }
        case ENC_DELTA_BINARY_PACKED:
            if (f_.physical == INT32)
                decode_delta_binary<int32_t>(in.data(), in.remaining(), n, page_.i32);
            else if (f_.physical == INT64)
                decode_delta_binary<int64_t>(in.data(), in.remaining(), n, page_.i64);
            else
                corrupt("DELTA_BINARY_PACKED encoding in non-integer column " + Quarnel::quote(f_.name) + "");
            return;
        case ENC_DELTA_LENGTH_BYTE_ARRAY:
            if (f_.physical != BYTE_ARRAY) corrupt("DELTA_LENGTH_BYTE_ARRAY in column " + Quarnel::quote(f_.name) + "");
            decode_delta_length(in.data(), in.remaining(), n, page_.s);
            return;
        case ENC_DELTA_BYTE_ARRAY:
            if (f_.physical != BYTE_ARRAY && f_.physical != FIXED_LEN_BYTE_ARRAY)
                corrupt("DELTA_BYTE_ARRAY in column " + Quarnel::quote(f_.name) + "");
            decode_delta_byte_array(in.data(), in.remaining(), n, page_.s);
            // This encoding carries its own lengths, while a fixed-length column promises one
            // width. store relies on that promise when it reads 16 bits from each FLOAT16 value,
            // so each length is checked.
            if (f_.physical == FIXED_LEN_BYTE_ARRAY)
                for (const std::string& s : page_.s)
                    if (s.size() != f_.fixed_width) corrupt("DELTA_BYTE_ARRAY value of the wrong width");
            return;
        case ENC_BYTE_STREAM_SPLIT: {
            std::size_t w = 0;
            switch (f_.physical) {
                case INT32:
                case FLOAT:
                    w = 4;
                    break;
                case INT64:
                case DOUBLE:
                    w = 8;
                    break;
                case FIXED_LEN_BYTE_ARRAY:
                    w = f_.fixed_width;
                    break;
                default:
                    corrupt("BYTE_STREAM_SPLIT in column " + Quarnel::quote(f_.name) + "");
            }
            // Comes before n * w is formed and tmp is allocated, so the buffer cannot be larger
            // than the data of the page.
            if (w == 0 || n > in.remaining() / w) corrupt("BYTE_STREAM_SPLIT data is shorter than the page declares");
            std::vector<uint8_t> tmp(n * w);
            // The encoding keeps the bytes of each value in w separate streams. Put together again
            // they have the PLAIN layout, and decode_plain does the rest, including the conversion
            // to the machine's byte order.
            decode_byte_stream_split(in.data(), in.remaining(), n, w, tmp.data());
            decode_plain(f_, ByteView(tmp.data(), tmp.size()), n, page_);
            return;
        }
        default:
            unsupported("encoding #" + std::to_string(encoding) + " in column " + Quarnel::quote(f_.name) + "");
    }
}

// Moves the page's values into the column, converting to its element type;
// rows whose validity is 0 keep a zero / empty value.
template <class Out, class In, class Conv>
void scatter(const In* src, std::size_t nonnull, Out* dst, const uint8_t* valid, std::size_t nrows, Conv conv) {
    // src holds only the values present, packed together, while dst has a slot for each row. With
    // valid 1, 0, 1 and src 7, 9 the first row gets 7, the second is left alone and the third gets
    // 9. A null valid means that no row is missing.
    if (!valid) {
        for (std::size_t k = 0; k < nrows; ++k) dst[k] = conv(src[k]);
        return;
    }
    std::size_t j = 0;
    for (std::size_t k = 0; k < nrows; ++k) {
        if (valid[k]) dst[k] = conv(src[j++]);
    }
    (void)nonnull;
}

// first skips the values that earlier slices of the page have stored. Equal types without missing
// rows are copied as one block. Otherwise each value is cast on its own, so a stored 32-bit -1
// becomes 4294967295 in a UInt32 column.
template <class Out, class In>
void scatter_cast(const std::vector<In>& src, Column& col, std::size_t row, std::size_t nrows, const uint8_t* valid,
                  std::size_t first = 0) {
    Out* dst = col.get<Out>().data() + row;
    if (!valid && std::is_same_v<Out, In>) {
        if (nrows) std::memcpy(static_cast<void*>(dst), src.data() + first, nrows * sizeof(Out));
        return;
    }
    scatter(src.data() + first, src.size() - first, dst, valid, nrows, [](In v) { return static_cast<Out>(v); });
}

// Dates come here as day counts with kNsPerDay as mul, so day 1 gives 86400000000000; timestamps
// and 64-bit times come with the factor of their unit. A product that does not fit stops the read
// rather than wrapping to another date.
int64_t checked_ns(int64_t v, int64_t mul, const std::string& col) {
    int64_t r;
    if (!mul_fits(v, mul, r))
        corrupt("timestamp in column '" + col + "' is outside the range of nanosecond timestamps");
    return r;
}

// Writes nrows rows starting at row, with values taken from page_ from first_value on. The column
// must already reach to row + nrows, because the helpers write through plain pointers and do not
// grow it. f.out selects the target; page_.kind and the flags of the leaf select the conversion.
void ChunkDecoder::store(std::size_t row, std::size_t nrows, const uint8_t* valid, std::size_t first_value) {
    const Leaf& f = f_;
    Column& c = col_;
    switch (f.out) {
        case ColumnType::Bool:
            scatter_cast<uint8_t>(page_.b, c, row, nrows, valid, first_value);
            return;
        case ColumnType::Int8:
            scatter_cast<int8_t>(page_.i32, c, row, nrows, valid, first_value);
            return;
        case ColumnType::Int16:
            scatter_cast<int16_t>(page_.i32, c, row, nrows, valid, first_value);
            return;
        case ColumnType::Int32:
            scatter_cast<int32_t>(page_.i32, c, row, nrows, valid, first_value);
            return;
        case ColumnType::UInt8:
            scatter_cast<uint8_t>(page_.i32, c, row, nrows, valid, first_value);
            return;
        case ColumnType::UInt16:
            scatter_cast<uint16_t>(page_.i32, c, row, nrows, valid, first_value);
            return;
        case ColumnType::UInt32:
            scatter_cast<uint32_t>(page_.i32, c, row, nrows, valid, first_value);
            return;
        case ColumnType::UInt64:
            scatter_cast<uint64_t>(page_.i64, c, row, nrows, valid, first_value);
            return;
        case ColumnType::Int64:
            if (page_.kind == Phys::I32) {
                // A 32-bit time needs no overflow check: 2147483647 times the largest factor,
                // 1000000, is about 2.1e15 and far inside 64 bits.
                int64_t mul = f.mul;
                scatter(page_.i32.data() + first_value, page_.i32.size() - first_value, c.get<int64_t>().data() + row,
                        valid, nrows, [mul](int32_t v) { return static_cast<int64_t>(v) * mul; });
            } else if (f.mul == 1) {
                scatter_cast<int64_t>(page_.i64, c, row, nrows, valid, first_value);
            } else {
                int64_t mul = f.mul;
                const std::string& name = f.name;
                scatter(page_.i64.data() + first_value, page_.i64.size() - first_value, c.get<int64_t>().data() + row,
                        valid, nrows, [mul, &name](int64_t v) { return checked_ns(v, mul, name); });
            }
            return;
        case ColumnType::TimestampNs: {
            int64_t* dst = c.get<int64_t>().data() + row;
            const std::string& name = f.name;
            if (f.is_date) {
                scatter(page_.i32.data() + first_value, page_.i32.size() - first_value, dst, valid, nrows,
                        [&name](int32_t v) { return checked_ns(v, kNsPerDay, name); });
            } else if (f.is_int96 || f.mul == 1) {
                // INT96 values became nanoseconds in decode_plain, so like timestamps already
                // stored in nanoseconds they are copied as they are.
                scatter(page_.i64.data() + first_value, page_.i64.size() - first_value, dst, valid, nrows,
                        [](int64_t v) { return v; });
            } else {
                int64_t mul = f.mul;
                scatter(page_.i64.data() + first_value, page_.i64.size() - first_value, dst, valid, nrows,
                        [mul, &name](int64_t v) { return checked_ns(v, mul, name); });
            }
            // Missing timestamps hold the not-a-time marker.
            if (valid)
                for (std::size_t k = 0; k < nrows; ++k)
                    if (!valid[k]) dst[k] = std::numeric_limits<int64_t>::min();
            return;
        }
        case ColumnType::Float32:
            if (f.is_float16) {
                scatter(page_.s.data() + first_value, page_.s.size() - first_value, c.get<float>().data() + row, valid,
                        nrows, [](const std::string& s) {
                            return half_to_float(load_u16(reinterpret_cast<const uint8_t*>(s.data())));
                        });
            } else {
                scatter_cast<float>(page_.f32, c, row, nrows, valid, first_value);
            }
            return;
        case ColumnType::Float64: {
            double* dst = c.get<double>().data() + row;
            if (f.is_decimal) {
                // The stored integer is divided by ten to the power of the scale: 12345 with scale
                // 2 reads as 123.45.
                double div = std::pow(10.0, f.decimal_scale);
                if (page_.kind == Phys::I32)
                    scatter(page_.i32.data() + first_value, page_.i32.size() - first_value, dst, valid, nrows,
                            [div](int32_t v) { return v / div; });
                else if (page_.kind == Phys::I64)
                    scatter(page_.i64.data() + first_value, page_.i64.size() - first_value, dst, valid, nrows,
                            [div](int64_t v) { return static_cast<double>(v) / div; });
                else {
                    int32_t scale = f.decimal_scale;
                    scatter(page_.s.data() + first_value, page_.s.size() - first_value, dst, valid, nrows,
                            [scale](const std::string& s) { return decimal_bytes_to_double(s, scale); });
                }
            } else if (f.is_float16) {
                scatter(
                    page_.s.data() + first_value, page_.s.size() - first_value, dst, valid, nrows,
                    [](const std::string& s) {
                        return static_cast<double>(half_to_float(load_u16(reinterpret_cast<const uint8_t*>(s.data()))));
                    });
            } else if (page_.kind == Phys::F32) {
                scatter(page_.f32.data() + first_value, page_.f32.size() - first_value, dst, valid, nrows,
                        [](float v) { return static_cast<double>(v); });
            } else {
                scatter_cast<double>(page_.f64, c, row, nrows, valid, first_value);
            }
            // Missing reals read as NaN.
            if (valid)
                for (std::size_t k = 0; k < nrows; ++k)
                    if (!valid[k]) dst[k] = std::numeric_limits<double>::quiet_NaN();
            return;
        }
        case ColumnType::String:
        case ColumnType::Binary: {
            std::string* dst = c.get<std::string>().data() + row;
            // Texts are moved out of page_, not copied, so each can be stored only once. Slices
            // keep to this because each starts at the value where the one before it ended.
            std::size_t j = first_value;
            for (std::size_t k = 0; k < nrows; ++k)
                if (!valid || valid[k]) dst[k] = std::move(page_.s[j++]);
            // UTF-8 texts are read as text: ill-formed bytes become U+FFFD.
            if (f.out == ColumnType::String)
                for (std::size_t k = 0; k < nrows; ++k)
                    if (!is_valid_utf8(dst[k])) dst[k] = to_valid_utf8(dst[k]);
            return;
        }
    }
}

// An empty vector with room for n values. Large ones ask the kernel for huge
// pages before their first touch: filling fresh memory page by page costs
// more than decoding into it.
template <class T>
std::vector<T> fresh_vector(std::size_t n) {
    // The result has capacity but no elements, so it has to be filled through insert or resize,
    // not by index.
    std::vector<T> v;
    v.reserve(n);
    Quarnel::advise_huge_pages(v.data(), n * sizeof(T));
    return v;
}

// Grows a column's values to `rows` (pages fill it in row order, so the
// zero-filling runs on memory that is written right after, while in cache).
void grow_to(Column& c, std::size_t rows) {
    // Never shrinks, so asking for fewer rows than are there changes nothing. New slots are
    // value-initialised, which is where missing rows get their zero or empty value.
    std::visit(
        [rows](auto& v) {
            if (v.size() < rows) v.resize(rows);
        },
        c.values);
}

// Picks the storage for a column type and empties it. Bool shares uint8_t with UInt8, timestamps
// share int64_t with Int64, and Binary shares std::string with String, so code that has to tell
// these apart must ask for the column type and not the storage.
void init_column(Column& c, ColumnType t, std::size_t rows) {
    switch (t) {
        case ColumnType::Bool:
        case ColumnType::UInt8:
            c.values = fresh_vector<uint8_t>(rows);
            break;
        case ColumnType::Int8:
            c.values = fresh_vector<int8_t>(rows);
            break;
        case ColumnType::Int16:
            c.values = fresh_vector<int16_t>(rows);
            break;
        case ColumnType::Int32:
            c.values = fresh_vector<int32_t>(rows);
            break;
        case ColumnType::Int64:
        case ColumnType::TimestampNs:
            c.values = fresh_vector<int64_t>(rows);
            break;
        case ColumnType::UInt16:
            c.values = fresh_vector<uint16_t>(rows);
            break;
        case ColumnType::UInt32:
            c.values = fresh_vector<uint32_t>(rows);
            break;
        case ColumnType::UInt64:
            c.values = fresh_vector<uint64_t>(rows);
            break;
        case ColumnType::Float32:
            c.values = fresh_vector<float>(rows);
            break;
        case ColumnType::Float64:
            c.values = fresh_vector<double>(rows);
            break;
        case ColumnType::String:
        case ColumnType::Binary:
            c.values = fresh_vector<std::string>(rows);
            break;
    }
}

struct Footer {
    FileMetaData md;
    std::size_t footer_start = 0;
};

Footer read_footer(const uint8_t* data, std::size_t size) {
    if (size < 12) corrupt("the file is too short to be Parquet");
    // Looked at before the ordinary magic, so that an encrypted file is reported as encrypted
    // rather than as corrupt.
    if (std::memcmp(data + size - 4, "PARE", 4) == 0) unsupported("encrypted files (encrypted footer) cannot be read");
    if (std::memcmp(data, "PAR1", 4) != 0 || std::memcmp(data + size - 4, "PAR1", 4) != 0)
        corrupt("the file does not begin and end with the Parquet magic bytes");
    uint32_t n = load_u32(data + size - 8);
    // The 12 bytes are the magic at both ends and the 4-byte length. In a file of 1000 bytes with
    // a footer of 200, the length sits at 992 and footer_start is 792. The bound keeps
    // footer_start at 4 or more, behind the leading magic.
    if (n > size - 12) corrupt("the footer length exceeds the file");
    Footer f;
    f.footer_start = size - 8 - n;
    f.md = parse_file_metadata(data + f.footer_start, n);
    check_footer_checksum(data + f.footer_start, n, f.md);
    if (f.md.encrypted) unsupported("encrypted files (plaintext footer) cannot be read");
    return f;
}

// Bytes one value of a column type takes in memory.
uint64_t value_bytes(ColumnType t) {
    // Counts the string object alone; the memory of long texts is charged page by page through
    // text_heap_bytes.
    if (t == ColumnType::String || t == ColumnType::Binary) return sizeof(std::string);
    return column_item_size(t);
}

// The row groups must agree with the footer and with each other: their rows
// add up to the footer's num_rows, each holds one chunk per leaf of the schema,
// a flat column's chunk holds one value per row, and no two chunks share bytes.
void check_row_groups(const FileMetaData& md, const Schema& schema, std::size_t footer_start) {
    if (md.num_rows < 0) corrupt("the footer's num_rows is negative");
    if (md.empty_row_groups > 0 &&
        (md.empty_group_columns_min != schema.leaf_count || md.empty_group_columns_max != schema.leaf_count))
        corrupt("row group whose column count differs from the schema");
    uint64_t total = 0;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (const RowGroup& g : md.row_groups) {
        if (g.num_rows < 0) corrupt("row group with a negative num_rows");
        if (g.columns.size() != schema.leaf_count) corrupt("row group whose column count differs from the schema");
        // Before each addition total is at most 2 to the power of 40 and num_rows is below 2 to
        // the power of 63, so the sum cannot wrap before the limit is tested.
        total += static_cast<uint64_t>(g.num_rows);
        if (total > (uint64_t(1) << 40)) corrupt("implausible row count");
        for (const Leaf& f : schema.fields) {
            // Lists and nested fields are left out, because the entries in their chunks need not
            // match the number of rows.
            const bool flat = !f.list && f.el->type && f.el->repetition.value_or(REQUIRED) != REPEATED;
            const ColumnChunk& cc = g.columns[f.chunk_index];
            if (flat && cc.has_meta_data && cc.meta.num_values != g.num_rows)
                corrupt("column chunk of " + Quarnel::quote(f.name) + " holds " + std::to_string(cc.meta.num_values) +
                        " values (num_values) in a row group of " + std::to_string(g.num_rows) + " rows");
        }
        for (const ColumnChunk& cc : g.columns) {
            // The offsets of a chunk kept in another file say nothing about this one. If such a
            // column is asked for, pages refuses it.
            if (!cc.has_meta_data || cc.has_file_path) continue;
            const ColumnMetaData& m = cc.meta;
            int64_t start = m.data_page_offset;
            if (m.dictionary_page_offset && *m.dictionary_page_offset > 0 && *m.dictionary_page_offset < start)
                start = *m.dictionary_page_offset;
            if (start < 4 || m.total_compressed_size <= 0 || static_cast<uint64_t>(start) > footer_start ||
                static_cast<uint64_t>(m.total_compressed_size) > footer_start - static_cast<uint64_t>(start))
                corrupt("a column chunk lies outside the file's data (data_page_offset, total_compressed_size)");
            ranges.emplace_back(static_cast<uint64_t>(start),
                                static_cast<uint64_t>(start) + static_cast<uint64_t>(m.total_compressed_size));
        }
    }
    if (total != static_cast<uint64_t>(md.num_rows))
        corrupt("the footer's num_rows (" + std::to_string(md.num_rows) +
                ") differs from the rows of its row groups (" + std::to_string(total) + ")");
    // Once the ranges are sorted by start, an overlap anywhere also shows between two neighbours,
    // so comparing neighbours is enough. Ends are exclusive: 4 to 100 and 100 to 150 merely touch,
    // while 4 to 100 and 90 to 150 share bytes.
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].first < ranges[i - 1].second) corrupt("two column chunks share bytes of the file");
}

}  // namespace

// ---------------------------------------------------------------- public API

namespace {
// 0 means that no budget is set and read_budget falls back to the default, so storing 0 through
// set_read_budget returns to that. No other data hangs on this value, which is why relaxed
// ordering is enough.
std::atomic<uint64_t> g_read_budget{0};
}

uint64_t default_read_budget() {
    return physical_memory() / 4;
}

uint64_t read_budget() {
    // Loaded once, so that the test and the result use the same value even if another thread
    // changes the budget in between.
    const uint64_t set = g_read_budget.load(std::memory_order_relaxed);
    return set != 0 ? set : default_read_budget();
}

void check_read_budget(uint64_t bytes, uint64_t budget) {
    if (bytes > budget) too_large(bytes, budget);
}

void set_read_budget(uint64_t bytes) {
    g_read_budget.store(bytes, std::memory_order_relaxed);
}

namespace {

// What a read takes from a file: its footer and schema (checked), the
// columns asked for in their order, and those a whole-file read leaves out.
struct Plan {
    // The members belong together: wanted points into schema.fields, and each Leaf points into
    // footer.md.schema. A copied Plan would still point into the one it was copied from, and
    // neither vector may grow once the plan is made.
    Footer footer;
    Schema schema;
    std::vector<const Leaf*> wanted;
    std::vector<Table::Skipped> skipped;
};

// Fills the plan where it stands. The order matters: the schema points into plan.footer, so the
// footer has to be in place first, and check_row_groups needs the leaf count that build_schema
// works out.
void plan_read(Plan& plan, const uint8_t* data, std::size_t size, const ReadOptions& options) {
    plan.footer = read_footer(data, size);
    const FileMetaData& md = plan.footer.md;
    plan.schema = build_schema(md, options.widen_float32, options.lists);
    const Schema& schema = plan.schema;
    check_row_groups(md, schema, plan.footer.footer_start);

    std::vector<const Leaf*>& wanted = plan.wanted;
    if (options.columns.empty()) {
        // A whole-file read takes every flat (and list) column and names the
        // nested ones it leaves out. A file of nested columns only has nothing
        // to read: it is refused below, naming the first of them.
        std::string after;
        const bool any_flat =
            std::any_of(schema.fields.begin(), schema.fields.end(), [](const Leaf& f) { return !f.nested; });
        for (const Leaf& f : schema.fields) {
            if (f.nested && any_flat) {
                // after is the last column taken so far and is empty at the front. For columns a,
                // s, b with s nested, s is recorded with after = a, which tells where it stood.
                plan.skipped.push_back({f.name, f.unsupported, after});
                continue;
            }
            wanted.push_back(&f);
            after = f.name;
        }
    } else {
        // The order of the request is kept, and a name given twice yields two columns. If several
        // columns of the file share a name, the first one is taken.
        for (const std::string& name : options.columns) {
            const Leaf* hit = nullptr;
            for (const Leaf& f : schema.fields)
                if (f.name == name) {
                    hit = &f;
                    break;
                }
            if (!hit) throw Quarnel::NameMissing("Column " + Quarnel::quote(name) + " is not in the Parquet file");
            wanted.push_back(hit);
        }
    }
    for (const Leaf* f : wanted)
        if (!f->unsupported.empty())
            unsupported("column " + Quarnel::quote(f->name) + " cannot be read: " + f->unsupported +
                        " (only flat columns and lists of values are supported)");
}

// A column of the leaf's type without rows.
Column empty_column(const Leaf& f) {
    Column col;
    col.name = f.name;
    col.type = f.out;
    col.widened = f.out == ColumnType::Float64 && (f.physical == FLOAT || f.is_float16);
    // Needed even for zero rows: it gives values the storage that belongs to f.out, which the
    // typed access in store and plain_direct relies on.
    init_column(col, f.out, 0);
    if (f.list) col.list_offsets.push_back(0);
    return col;
}

// The level entries of a list column in the file (its elements and empty or missing lists).
uint64_t list_entries(const FileMetaData& md, const Leaf& f) {
    uint64_t n = 0;
    for (const RowGroup& g : md.row_groups) {
        const ColumnChunk& cc = g.columns[f.chunk_index];
        // Chunks without metadata or with a negative count add nothing here; pages rejects them
        // when they are decoded.
        if (cc.has_meta_data && cc.meta.num_values > 0) n += static_cast<uint64_t>(cc.meta.num_values);
    }
    return n;
}

}  // namespace

Table read_parquet_buffer(const uint8_t* data, std::size_t size, const ReadOptions& options) {
    Plan plan;
    plan_read(plan, data, size, options);
    const FileMetaData& md = plan.footer.md;

    // What the values take, counted before anything is allocated.
    const uint64_t total_rows = static_cast<uint64_t>(md.num_rows);
    // A memory_budget of 0 in the options means that the read has no limit of its own and the
    // process-wide one applies.
    Budget budget(options.memory_budget != 0 ? options.memory_budget : read_budget());
    for (const Leaf* f : plan.wanted) {
        // A flat column costs its value and, if optional, a validity byte for each row. A list
        // costs 9 bytes a row for its offset and validity, so 1,000,000 lists take 9,000,000 bytes
        // before their elements. A product that does not fit counts as UINT64_MAX instead of a
        // small wrapped number.
        uint64_t per_row = value_bytes(f->out) + (f->max_def > 0 ? 1 : 0), bytes = 0;
        if (f->list) per_row = sizeof(uint64_t) + 1;
        if (__builtin_mul_overflow(per_row, total_rows, &bytes)) bytes = UINT64_MAX;
        budget.take(bytes);
        if (f->list) {  // the elements: at most one per level entry
            const uint64_t per_entry = value_bytes(f->out) + 1 + 2 * sizeof(uint32_t);
            if (__builtin_mul_overflow(per_entry, list_entries(md, *f), &bytes)) bytes = UINT64_MAX;
            budget.take(bytes);
        }
    }

    Table table;
    table.key_value_metadata = md.key_value_metadata;
    table.skipped = std::move(plan.skipped);
    table.columns.resize(plan.wanted.size());
    for (std::size_t ci = 0; ci < plan.wanted.size(); ++ci) {
        const Leaf& f = *plan.wanted[ci];
        Column& col = table.columns[ci];
        col = empty_column(f);
        // The length of a flat column is known from the footer, so its memory is reserved in full
        // and valid starts with all rows present. How many elements a list column has shows only
        // in its levels, so it grows while it is read.
        if (!f.list) {
            init_column(col, f.out, static_cast<std::size_t>(total_rows));
            if (f.max_def > 0) col.valid.assign(static_cast<std::size_t>(total_rows), 1);
        }
        std::size_t row0 = 0;
        ChunkDecoder dec(f, col, budget);  // its scratch buffers serve every row group
        for (const RowGroup& g : md.row_groups) {
            std::size_t rows = static_cast<std::size_t>(g.num_rows);
            // row0 tells the decoder where a row group begins in the column: groups of 1000 and
            // 500 rows are written from row 0 and from row 1000. The pages of a group without rows
            // are not read.
            if (rows > 0) dec.decode(data, plan.footer.footer_start, g.columns[f.chunk_index], row0, rows);
            row0 += rows;
        }
        dec.flush();
        if (!f.list) grow_to(col, static_cast<std::size_t>(total_rows));
        // valid is dropped when nothing is missing, so an optional column without missing values
        // ends up like a required one. list_valid is treated the same way below.
        if (!col.valid.empty() && !col.has_nulls()) {
            col.valid.clear();
            col.valid.shrink_to_fit();
        }
        if (std::find(col.list_valid.begin(), col.list_valid.end(), uint8_t{0}) == col.list_valid.end()) {
            col.list_valid.clear();
            col.list_valid.shrink_to_fit();
        }
    }
    return table;
}

Table read_parquet_table(const std::filesystem::path& path, const ReadOptions& options) {
    // Stands outside the try because the messages of FileBytes already name the path; inside, they
    // could have it appended a second time. The mapping or buffer has to last until the decoding
    // is done.
    FileBytes bytes(path);
    try {
        return read_parquet_buffer(bytes.data(), bytes.size(), options);
    } catch (const Quarnel::InvalidValue& e) {
        throw Quarnel::InvalidValue(std::string(e.what()) + " (" + path.string() + ")");
    }
}

// ---------------------------------------------------------------- column scanner

struct ColumnScanner::Impl {
    std::filesystem::path path;
    FileBytes bytes;
    ReadOptions options;
    // Holds pointers into itself. Impl is made once on the heap and stays at that address, so they
    // remain valid as long as the scanner keeps it.
    Plan plan;
    Table layout;

    Impl(const std::filesystem::path& p, const ReadOptions& o) : path(p), bytes(p), options(o) {}

    // Runs f and adds the path to the message of an InvalidValue, as the decoding functions know
    // only bytes and columns. Other exceptions pass unchanged. What is thrown anew is an
    // InvalidValue itself, even if f threw a type derived from it.
    template <class F>
    auto guarded(F&& f) -> decltype(f()) {
        try {
            return f();
        } catch (const Quarnel::InvalidValue& e) {
            throw Quarnel::InvalidValue(std::string(e.what()) + " (" + path.string() + ")");
        }
    }
    // Worked out at each call, so a changed process-wide budget takes effect with the next scan,
    // unless the options set a limit of their own.
    uint64_t limit() const { return options.memory_budget != 0 ? options.memory_budget : read_budget(); }
};

ColumnScanner::ColumnScanner(const std::filesystem::path& path, const ReadOptions& options)
    : impl_(std::make_unique<Impl>(path, options)) {
    Impl& m = *impl_;
    // Only the footer is parsed here; no page is read before has_nulls or scan is called. layout
    // gets a column without rows for each one wanted, in the same order, so an index into it is
    // also the index for those two methods.
    m.guarded([&] {
        plan_read(m.plan, m.bytes.data(), m.bytes.size(), m.options);
        m.layout.key_value_metadata = m.plan.footer.md.key_value_metadata;
        m.layout.skipped = m.plan.skipped;
        for (const Leaf* f : m.plan.wanted) m.layout.columns.push_back(empty_column(*f));
        return 0;
    });
}

ColumnScanner::~ColumnScanner() = default;

const Table& ColumnScanner::layout() const {
    return impl_->layout;
}

std::size_t ColumnScanner::num_rows() const {
    return static_cast<std::size_t>(impl_->plan.footer.md.num_rows);
}

bool ColumnScanner::has_nulls(std::size_t i) {
    Impl& m = *impl_;
    // at throws std::out_of_range for an index that is not among the wanted columns. That happens
    // outside guarded, so the message does not carry the path.
    const Leaf& f = *m.plan.wanted.at(i);
    return m.guarded([&] {
        // Merely gives the decoder a column to refer to; a search for missing values stores
        // nothing in it. The search ends with the first row group that has one.
        Column scratch = empty_column(f);
        Budget budget(m.limit());
        ChunkDecoder dec(f, scratch, budget);
        for (const RowGroup& g : m.plan.footer.md.row_groups)
            if (g.num_rows > 0 &&
                dec.chunk_has_nulls(m.bytes.data(), m.plan.footer.footer_start, g.columns[f.chunk_index]))
                return true;
        return false;
    });
}

// fn gets the same Column object each time, and it is emptied after fn returns, so fn has to copy
// what it wants to keep. The decoder lives across row groups and batches may span them: two groups
// of 1000 rows with batch_rows 1500 arrive as 1500 and then 500 rows.
void ColumnScanner::scan(std::size_t i, std::size_t batch_rows, const std::function<void(const Column&)>& fn) {
    Impl& m = *impl_;
    const Leaf& f = *m.plan.wanted.at(i);
    if (batch_rows == 0) batch_rows = 1;
    m.guarded([&] {
        Column batch = empty_column(f);
        Budget budget(m.limit());
        const ChunkDecoder::Sink sink = [&](Column& c) { fn(c); };
        ChunkDecoder dec(f, batch, budget, &sink, batch_rows);
        // The row position passed is 0 for each group, because batches are filled from their own
        // end and do not use it.
        for (const RowGroup& g : m.plan.footer.md.row_groups)
            if (g.num_rows > 0)
                dec.decode(m.bytes.data(), m.plan.footer.footer_start, g.columns[f.chunk_index], 0,
                           static_cast<std::size_t>(g.num_rows));
        // Delivers the last batch, which is often only partly filled. For a list column even a
        // full batch can still be waiting here, since the end of its last list is not known before
        // the data ends.
        dec.flush();
        return 0;
    });
}

std::vector<std::string> read_parquet_column_names(const std::filesystem::path& path) {
    FileBytes bytes(path);
    try {
        Footer footer = read_footer(bytes.data(), bytes.size());
        // schema.fields has an entry for each top-level field, so nested columns and those that
        // cannot be read are named as well. The row groups are checked too: a footer that
        // contradicts itself fails here just as it does when the file is read.
        Schema schema = build_schema(footer.md, false, true);
        check_row_groups(footer.md, schema, footer.footer_start);
        std::vector<std::string> names;
        for (const Leaf& f : schema.fields) names.push_back(f.name);
        return names;
    } catch (const Quarnel::InvalidValue& e) {
        throw Quarnel::InvalidValue(std::string(e.what()) + " (" + path.string() + ")");
    }
}

}  // namespace Quarnel::parquet
