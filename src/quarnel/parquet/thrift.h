// Thrift compact protocol: the encoding of every Parquet metadata structure.
//
// CompactReader walks bare structs in a bounded byte range; every length and
// count is checked against the bytes that remain, nesting is capped, and
// unknown fields of every wire type are skipped. CompactWriter emits the same
// encoding with short field headers where possible.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quarnel/parquet/bytes.h"

namespace Quarnel::parquet::thrift {

enum WireType : uint8_t {
    T_STOP = 0,
    T_TRUE = 1,
    T_FALSE = 2,
    T_I8 = 3,
    T_I16 = 4,
    T_I32 = 5,
    T_I64 = 6,
    T_DOUBLE = 7,
    T_BINARY = 8,
    T_LIST = 9,
    T_SET = 10,
    T_MAP = 11,
    T_STRUCT = 12,
    T_UUID = 13
};

struct FieldHeader {
    int16_t id = 0;
    uint8_t type = T_STOP;
};

struct ListHeader {
    uint8_t elem_type = 0;
    uint32_t size = 0;
};

class CompactReader {
public:
    CompactReader(const uint8_t* data, std::size_t size) : in_(data, size) {}

    // Struct framing: call begin, loop on next_field until it returns false
    // (which consumes the STOP byte and closes the struct).
    void begin_struct();
    bool next_field(FieldHeader& h);

    bool read_bool(const FieldHeader& h) const { return h.type == T_TRUE; }
    bool read_bool_element();
    int8_t read_i8();
    int16_t read_i16();
    int32_t read_i32();
    int64_t read_i64();
    double read_double();
    std::string_view read_binary();
    std::string read_string() { return std::string(read_binary()); }
    ListHeader read_list_header();

    // Skips one value of the given wire type (as a field: booleans carry no payload).
    void skip(uint8_t type, bool as_element = false);

    [[nodiscard]] std::size_t consumed(const uint8_t* start) const noexcept {
        return static_cast<std::size_t>(in_.data() - start);
    }
    [[nodiscard]] const uint8_t* position() const noexcept { return in_.data(); }

private:
    ByteView in_;
    std::vector<int16_t> last_ids_;
    int16_t last_id_ = 0;
};

class CompactWriter {
public:
    explicit CompactWriter(std::vector<uint8_t>& out) : out_(out) {}

    void begin_struct();
    void end_struct();  // writes STOP and restores the outer field id
    void field(int16_t id, uint8_t type);

    void field_bool(int16_t id, bool v) { field(id, v ? T_TRUE : T_FALSE); }
    void field_i8(int16_t id, int8_t v) {
        field(id, T_I8);
        out_.push_back(static_cast<uint8_t>(v));
    }
    void field_i16(int16_t id, int16_t v) {
        field(id, T_I16);
        write_zigzag(v);
    }
    void field_i32(int16_t id, int32_t v) {
        field(id, T_I32);
        write_zigzag(v);
    }
    void field_i64(int16_t id, int64_t v) {
        field(id, T_I64);
        write_zigzag(v);
    }
    void field_binary(int16_t id, std::string_view v) {
        field(id, T_BINARY);
        write_binary(v);
    }
    void field_struct(int16_t id) {
        field(id, T_STRUCT);
        begin_struct();
    }
    void field_list(int16_t id, uint8_t elem_type, uint32_t size) {
        field(id, T_LIST);
        list_header(elem_type, size);
    }

    void list_header(uint8_t elem_type, uint32_t size);
    void write_zigzag(int64_t v);
    void write_uvarint(uint64_t v);
    void write_binary(std::string_view v);

private:
    std::vector<uint8_t>& out_;
    std::vector<int16_t> last_ids_;
    int16_t last_id_ = 0;
};

}  // namespace Quarnel::parquet::thrift
