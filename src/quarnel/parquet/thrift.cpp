/*
 * Decodes and encodes the Thrift compact protocol one value at a time. Field ids travel as
 * differences, so both directions keep the last id of the open struct in last_id_ and stack those
 * of the enclosing structs in last_ids_. When reading, begin_struct opens a struct and next_field
 * yields headers until STOP closes it; between two headers the caller must read or skip the value.
 * When writing, begin_struct and end_struct have to be paired in the same way.
 */
#include "quarnel/parquet/thrift.h"

#include <cstring>

namespace Quarnel::parquet::thrift {

namespace {
// Caps last_ids_.size(), which counts open structs and the lists and maps being skipped, and so
// bounds the recursion of skip.
constexpr std::size_t kMaxDepth = 64;
}

void CompactReader::begin_struct() {
    if (last_ids_.size() >= kMaxDepth) corrupt("metadata nested too deeply");
    last_ids_.push_back(last_id_);
    last_id_ = 0;
}

bool CompactReader::next_field(FieldHeader& h) {
    uint8_t b = in_.byte("metadata structure");
    uint8_t type = b & 0x0F;
    if (type == T_STOP) {
        if (last_ids_.empty()) corrupt("unbalanced metadata structure");
        // STOP also closes the struct: the enclosing struct's last id comes back, so its next step
        // is counted from the right field.
        last_id_ = last_ids_.back();
        last_ids_.pop_back();
        return false;
    }
    // The high nibble is the step from the previous id: after field 3, byte 0x25 means field 5 of
    // type T_I32. A zero step means that the full id follows as a zigzag varint.
    uint8_t delta = b >> 4;
    int16_t id;
    if (delta != 0) {
        id = static_cast<int16_t>(last_id_ + delta);
    } else {
        int64_t v = in_.zigzag("field id");
        if (v < INT16_MIN || v > INT16_MAX) corrupt("field id out of range");
        id = static_cast<int16_t>(v);
    }
    if (type > T_UUID) corrupt("unknown metadata wire type " + std::to_string(type));
    last_id_ = id;
    h.id = id;
    h.type = type;
    return true;
}

bool CompactReader::read_bool_element() {
    return in_.byte("boolean") == 1;
}
int8_t CompactReader::read_i8() {
    return static_cast<int8_t>(in_.byte("i8"));
}
int16_t CompactReader::read_i16() {
    int64_t v = in_.zigzag("i16");
    if (v < INT16_MIN || v > INT16_MAX) corrupt("i16 value out of range");
    return static_cast<int16_t>(v);
}
int32_t CompactReader::read_i32() {
    int64_t v = in_.zigzag("i32");
    if (v < INT32_MIN || v > INT32_MAX) corrupt("i32 value out of range");
    return static_cast<int32_t>(v);
}
int64_t CompactReader::read_i64() {
    return in_.zigzag("i64");
}
double CompactReader::read_double() {
    return load_f64(in_.take(8, "double"));
}

std::string_view CompactReader::read_binary() {
    uint64_t n = in_.uvarint("binary length");
    // Compared as 64 bits before the narrowing below, so a huge length cannot wrap to a small one
    // where size_t has 32 bits.
    if (n > in_.remaining()) corrupt("metadata string runs past the end of the footer");
    const uint8_t* p = in_.take(static_cast<std::size_t>(n), "binary");
    return {reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)};
}

ListHeader CompactReader::read_list_header() {
    uint8_t b = in_.byte("list header");
    ListHeader h;
    h.elem_type = b & 0x0F;
    uint64_t size = b >> 4;
    if (size == 15) size = in_.uvarint("list size");
    // Every element takes at least one byte on the wire (booleans included).
    if (size > in_.remaining()) corrupt("metadata list longer than the bytes that remain");
    h.size = static_cast<uint32_t>(size);
    return h;
}

void CompactReader::skip(uint8_t type, bool as_element) {
    switch (type) {
        case T_TRUE:
        case T_FALSE:
            // A boolean field has its value in the type nibble of its header, so there is nothing
            // to consume; an element occupies one byte.
            if (as_element) in_.take(1, "boolean");
            return;
        case T_I8:
            in_.take(1, "i8");
            return;
        case T_I16:
        case T_I32:
        case T_I64:
            in_.uvarint("integer");
            return;
        case T_DOUBLE:
            in_.take(8, "double");
            return;
        case T_BINARY:
            read_binary();
            return;
        case T_UUID:
            in_.take(16, "uuid");
            return;
        case T_LIST:
        case T_SET: {
            if (last_ids_.size() >= kMaxDepth) corrupt("metadata nested too deeply");
            ListHeader lh = read_list_header();
            last_ids_.push_back(last_id_);  // depth accounting only
            for (uint32_t i = 0; i < lh.size; ++i) skip(lh.elem_type, true);
            last_ids_.pop_back();
            return;
        }
        case T_MAP: {
            if (last_ids_.size() >= kMaxDepth) corrupt("metadata nested too deeply");
            uint64_t n = in_.uvarint("map size");
            // An empty map ends after its size, with no byte for the key and value types.
            if (n == 0) return;
            if (n > in_.remaining()) corrupt("metadata map longer than the bytes that remain");
            uint8_t kv = in_.byte("map types");
            last_ids_.push_back(last_id_);
            for (uint64_t i = 0; i < n; ++i) {
                skip(kv >> 4, true);
                skip(kv & 0x0F, true);
            }
            last_ids_.pop_back();
            return;
        }
        case T_STRUCT: {
            begin_struct();
            FieldHeader h;
            while (next_field(h)) skip(h.type);
            return;
        }
        default:
            corrupt("unknown metadata wire type " + std::to_string(type));
    }
}

// ---------------------------------------------------------------------------

void CompactWriter::begin_struct() {
    last_ids_.push_back(last_id_);
    last_id_ = 0;
}

void CompactWriter::end_struct() {
    out_.push_back(0);
    last_id_ = last_ids_.back();
    last_ids_.pop_back();
}

void CompactWriter::field(int16_t id, uint8_t type) {
    // Field 5 after field 3 with T_I32 gives 0x25; field 20 after field 3 is too far and gives
    // 0x05, then zigzag 40. A repeated or smaller id also takes the long form.
    int delta = id - last_id_;
    if (delta > 0 && delta <= 15) {
        out_.push_back(static_cast<uint8_t>((delta << 4) | type));
    } else {
        out_.push_back(type);
        write_zigzag(id);
    }
    last_id_ = id;
}

void CompactWriter::list_header(uint8_t elem_type, uint32_t size) {
    if (size < 15) {
        out_.push_back(static_cast<uint8_t>((size << 4) | elem_type));
    } else {
        out_.push_back(static_cast<uint8_t>(0xF0 | elem_type));
        write_uvarint(size);
    }
}

void CompactWriter::write_uvarint(uint64_t v) {
    while (v >= 0x80) {
        out_.push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    out_.push_back(static_cast<uint8_t>(v));
}

void CompactWriter::write_zigzag(int64_t v) {
    // Keeps small magnitudes short: 1 becomes 2 and -1 becomes 1. For negative values v >> 63 is
    // all ones and flips the shifted bits.
    write_uvarint((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63));
}

void CompactWriter::write_binary(std::string_view v) {
    write_uvarint(v.size());
    out_.insert(out_.end(), v.begin(), v.end());
}

}  // namespace Quarnel::parquet::thrift
