#include "quarnel/parquet/metadata.h"

#include "quarnel/parquet/bytes.h"
#include "quarnel/parquet/thrift.h"

namespace Quarnel::parquet {

using namespace thrift;

namespace {

// Reads an i32/enum field, skipping it when the wire type is not the expected one.
bool get_i32(CompactReader& r, const FieldHeader& h, int32_t& out) {
    if (h.type != T_I32) {
        r.skip(h.type);
        return false;
    }
    out = r.read_i32();
    return true;
}
bool get_i64(CompactReader& r, const FieldHeader& h, int64_t& out) {
    if (h.type != T_I64) {
        r.skip(h.type);
        return false;
    }
    out = r.read_i64();
    return true;
}
bool get_string(CompactReader& r, const FieldHeader& h, std::string& out) {
    if (h.type != T_BINARY) {
        r.skip(h.type);
        return false;
    }
    out = r.read_string();
    return true;
}
bool get_bool(CompactReader& r, const FieldHeader& h, bool& out) {
    if (h.type != T_TRUE && h.type != T_FALSE) {
        r.skip(h.type);
        return false;
    }
    out = r.read_bool(h);
    return true;
}

// Parses a union holding one empty-or-small struct; returns the member id (0 if none).
int32_t parse_time_unit(CompactReader& r) {
    int32_t unit = UNIT_NONE;
    r.begin_struct();
    FieldHeader h;
    while (r.next_field(h)) {
        if (h.type == T_STRUCT && h.id >= 1 && h.id <= 3)
            unit = h.id;
        else if (h.type == T_STRUCT)
            unit = -1;
        r.skip(h.type);
    }
    return unit;
}

LogicalType parse_logical_type(CompactReader& r) {
    LogicalType lt;
    r.begin_struct();
    FieldHeader h;
    while (r.next_field(h)) {
        if (h.type != T_STRUCT) {
            r.skip(h.type);
            continue;
        }
        switch (h.id) {
            case LT_INTEGER: {
                lt.kind = LT_INTEGER;
                r.begin_struct();
                FieldHeader f;
                while (r.next_field(f)) {
                    if (f.id == 1 && f.type == T_I8)
                        lt.bit_width = r.read_i8();
                    else if (f.id == 2)
                        get_bool(r, f, lt.is_signed);
                    else
                        r.skip(f.type);
                }
                break;
            }
            case LT_DECIMAL: {
                lt.kind = LT_DECIMAL;
                r.begin_struct();
                FieldHeader f;
                while (r.next_field(f)) {
                    if (f.id == 1)
                        get_i32(r, f, lt.scale);
                    else if (f.id == 2)
                        get_i32(r, f, lt.precision);
                    else
                        r.skip(f.type);
                }
                break;
            }
            case LT_TIME:
            case LT_TIMESTAMP: {
                lt.kind = h.id;
                r.begin_struct();
                FieldHeader f;
                while (r.next_field(f)) {
                    if (f.id == 1)
                        get_bool(r, f, lt.adjusted_to_utc);
                    else if (f.id == 2 && f.type == T_STRUCT)
                        lt.unit = parse_time_unit(r);
                    else
                        r.skip(f.type);
                }
                break;
            }
            case LT_STRING:
            case LT_MAP:
            case LT_LIST:
            case LT_ENUM:
            case LT_DATE:
            case LT_UNKNOWN:
            case LT_JSON:
            case LT_BSON:
            case LT_UUID:
            case LT_FLOAT16:
                lt.kind = h.id;
                r.skip(h.type);
                break;
            default:
                lt.kind = LT_OTHER;
                r.skip(h.type);
                break;
        }
    }
    return lt;
}

SchemaElement parse_schema_element(CompactReader& r) {
    SchemaElement e;
    r.begin_struct();
    FieldHeader h;
    int32_t v = 0;
    while (r.next_field(h)) {
        switch (h.id) {
            case 1:
                if (get_i32(r, h, v)) e.type = v;
                break;
            case 2:
                get_i32(r, h, e.type_length);
                break;
            case 3:
                if (get_i32(r, h, v)) e.repetition = v;
                break;
            case 4:
                get_string(r, h, e.name);
                break;
            case 5:
                if (get_i32(r, h, v)) e.num_children = v;
                break;
            case 6:
                if (get_i32(r, h, v)) e.converted_type = v;
                break;
            case 7:
                get_i32(r, h, e.scale);
                break;
            case 8:
                get_i32(r, h, e.precision);
                break;
            case 10:
                if (h.type == T_STRUCT)
                    e.logical = parse_logical_type(r);
                else
                    r.skip(h.type);
                break;
            default:
                r.skip(h.type);
        }
    }
    return e;
}

Statistics parse_statistics(CompactReader& r) {
    Statistics s;
    r.begin_struct();
    FieldHeader h;
    std::string str;
    int64_t v = 0;
    while (r.next_field(h)) {
        switch (h.id) {
            case 3:
                if (get_i64(r, h, v)) s.null_count = v;
                break;
            case 5:
                if (get_string(r, h, str)) s.max_value = str;
                break;
            case 6:
                if (get_string(r, h, str)) s.min_value = str;
                break;
            case 9:
                if (get_i64(r, h, v)) s.nan_count = v;
                break;
            default:
                r.skip(h.type);
        }
    }
    return s;
}

template <class F>
void parse_list(CompactReader& r, const FieldHeader& h, uint8_t elem, F&& each) {
    if (h.type != T_LIST && h.type != T_SET) {
        r.skip(h.type);
        return;
    }
    ListHeader lh = r.read_list_header();
    if (lh.elem_type != elem && !(elem == T_TRUE && lh.elem_type == T_FALSE)) {
        for (uint32_t i = 0; i < lh.size; ++i) r.skip(lh.elem_type, true);
        return;
    }
    for (uint32_t i = 0; i < lh.size; ++i) each();
}

ColumnMetaData parse_column_meta(CompactReader& r) {
    ColumnMetaData m;
    r.begin_struct();
    FieldHeader h;
    int64_t v = 0;
    while (r.next_field(h)) {
        switch (h.id) {
            case 1:
                get_i32(r, h, m.type);
                break;
            case 2:
                parse_list(r, h, T_I32, [&] { m.encodings.push_back(r.read_i32()); });
                break;
            case 3:
                parse_list(r, h, T_BINARY, [&] { m.path_in_schema.push_back(r.read_string()); });
                break;
            case 4:
                get_i32(r, h, m.codec);
                break;
            case 5:
                get_i64(r, h, m.num_values);
                break;
            case 6:
                get_i64(r, h, m.total_uncompressed_size);
                break;
            case 7:
                get_i64(r, h, m.total_compressed_size);
                break;
            case 9:
                get_i64(r, h, m.data_page_offset);
                break;
            case 11:
                if (get_i64(r, h, v)) m.dictionary_page_offset = v;
                break;
            case 12:
                if (h.type == T_STRUCT)
                    m.statistics = parse_statistics(r);
                else
                    r.skip(h.type);
                break;
            default:
                r.skip(h.type);
        }
    }
    return m;
}

ColumnChunk parse_column_chunk(CompactReader& r) {
    ColumnChunk c;
    r.begin_struct();
    FieldHeader h;
    while (r.next_field(h)) {
        switch (h.id) {
            case 1:
                c.has_file_path = true;
                r.skip(h.type);
                break;
            case 3:
                if (h.type == T_STRUCT) {
                    c.meta = parse_column_meta(r);
                    c.has_meta_data = true;
                } else
                    r.skip(h.type);
                break;
            case 8:
            case 9:
                c.encrypted = true;
                r.skip(h.type);
                break;
            default:
                r.skip(h.type);
        }
    }
    return c;
}

RowGroup parse_row_group(CompactReader& r) {
    RowGroup g;
    r.begin_struct();
    FieldHeader h;
    int64_t v = 0;
    while (r.next_field(h)) {
        switch (h.id) {
            case 1:
                parse_list(r, h, T_STRUCT, [&] { g.columns.push_back(parse_column_chunk(r)); });
                break;
            case 2:
                get_i64(r, h, g.total_byte_size);
                break;
            case 3:
                get_i64(r, h, g.num_rows);
                break;
            case 5:
                if (get_i64(r, h, v)) g.file_offset = v;
                break;
            case 6:
                if (get_i64(r, h, v)) g.total_compressed_size = v;
                break;
            default:
                r.skip(h.type);
        }
    }
    return g;
}

}  // namespace

FileMetaData parse_file_metadata(const uint8_t* data, std::size_t size) {
    CompactReader r(data, size);
    FileMetaData md;
    bool have_schema = false, have_rows = false, have_groups = false;
    r.begin_struct();
    FieldHeader h;
    while (r.next_field(h)) {
        switch (h.id) {
            case 1:
                get_i32(r, h, md.version);
                break;
            case 2:
                if (h.type == T_LIST) have_schema = true;
                parse_list(r, h, T_STRUCT, [&] { md.schema.push_back(parse_schema_element(r)); });
                break;
            case 3:
                have_rows = get_i64(r, h, md.num_rows);
                break;
            case 4:
                if (h.type == T_LIST) have_groups = true;
                parse_list(r, h, T_STRUCT, [&] { md.row_groups.push_back(parse_row_group(r)); });
                break;
            case 5:
                parse_list(r, h, T_STRUCT, [&] {
                    std::pair<std::string, std::string> kv;
                    r.begin_struct();
                    FieldHeader f;
                    while (r.next_field(f)) {
                        if (f.id == 1)
                            get_string(r, f, kv.first);
                        else if (f.id == 2)
                            get_string(r, f, kv.second);
                        else
                            r.skip(f.type);
                    }
                    md.key_value_metadata.push_back(std::move(kv));
                });
                break;
            case 6:
                get_string(r, h, md.created_by);
                break;
            case 8:
                md.encrypted = true;
                r.skip(h.type);
                break;
            default:
                r.skip(h.type);
        }
    }
    if (!have_schema || md.schema.empty()) corrupt("the footer has no schema");
    if (!have_rows) corrupt("the footer has no row count");
    if (!have_groups) corrupt("the footer has no row-group list");
    return md;
}

std::size_t parse_page_header(const uint8_t* data, std::size_t size, PageHeader& ph) {
    CompactReader r(data, size);
    r.begin_struct();
    FieldHeader h;
    bool have_type = false, have_u = false, have_c = false;
    int32_t v = 0;
    while (r.next_field(h)) {
        switch (h.id) {
            case 1:
                have_type = get_i32(r, h, ph.type);
                break;
            case 2:
                have_u = get_i32(r, h, ph.uncompressed_page_size);
                break;
            case 3:
                have_c = get_i32(r, h, ph.compressed_page_size);
                break;
            case 4:
                if (get_i32(r, h, v)) ph.crc = v;
                break;
            case 5: {
                if (h.type != T_STRUCT) {
                    r.skip(h.type);
                    break;
                }
                ph.has_data = true;
                r.begin_struct();
                FieldHeader f;
                while (r.next_field(f)) {
                    switch (f.id) {
                        case 1:
                            get_i32(r, f, ph.data.num_values);
                            break;
                        case 2:
                            get_i32(r, f, ph.data.encoding);
                            break;
                        case 3:
                            get_i32(r, f, ph.data.definition_level_encoding);
                            break;
                        case 4:
                            get_i32(r, f, ph.data.repetition_level_encoding);
                            break;
                        default:
                            r.skip(f.type);
                    }
                }
                break;
            }
            case 7: {
                if (h.type != T_STRUCT) {
                    r.skip(h.type);
                    break;
                }
                ph.has_dict = true;
                r.begin_struct();
                FieldHeader f;
                while (r.next_field(f)) {
                    switch (f.id) {
                        case 1:
                            get_i32(r, f, ph.dict.num_values);
                            break;
                        case 2:
                            get_i32(r, f, ph.dict.encoding);
                            break;
                        default:
                            r.skip(f.type);
                    }
                }
                break;
            }
            case 8: {
                if (h.type != T_STRUCT) {
                    r.skip(h.type);
                    break;
                }
                ph.has_data_v2 = true;
                r.begin_struct();
                FieldHeader f;
                while (r.next_field(f)) {
                    switch (f.id) {
                        case 1:
                            get_i32(r, f, ph.data_v2.num_values);
                            break;
                        case 2:
                            get_i32(r, f, ph.data_v2.num_nulls);
                            break;
                        case 3:
                            get_i32(r, f, ph.data_v2.num_rows);
                            break;
                        case 4:
                            get_i32(r, f, ph.data_v2.encoding);
                            break;
                        case 5:
                            get_i32(r, f, ph.data_v2.definition_levels_byte_length);
                            break;
                        case 6:
                            get_i32(r, f, ph.data_v2.repetition_levels_byte_length);
                            break;
                        case 7:
                            get_bool(r, f, ph.data_v2.is_compressed);
                            break;
                        default:
                            r.skip(f.type);
                    }
                }
                break;
            }
            default:
                r.skip(h.type);
        }
    }
    if (!have_type || !have_u || !have_c) corrupt("page header lacks its type or sizes");
    if (ph.uncompressed_page_size < 0 || ph.compressed_page_size < 0) corrupt("page header with a negative size");
    return r.consumed(data);
}

// ---------------------------------------------------------------------------

namespace {

void write_logical(CompactWriter& w, const LogicalType& lt) {
    w.field_struct(10);  // SchemaElement.logicalType
    w.field_struct(static_cast<int16_t>(lt.kind));
    if (lt.kind == LT_INTEGER) {
        w.field_i8(1, static_cast<int8_t>(lt.bit_width));
        w.field_bool(2, lt.is_signed);
    } else if (lt.kind == LT_TIMESTAMP || lt.kind == LT_TIME) {
        w.field_bool(1, lt.adjusted_to_utc);
        w.field_struct(2);
        w.field_struct(static_cast<int16_t>(lt.unit));
        w.end_struct();
        w.end_struct();
    } else if (lt.kind == LT_DECIMAL) {
        w.field_i32(1, lt.scale);
        w.field_i32(2, lt.precision);
    }
    w.end_struct();
    w.end_struct();
}

void write_statistics(CompactWriter& w, const Statistics& s) {
    w.field_struct(12);
    if (s.null_count) w.field_i64(3, *s.null_count);
    if (s.max_value) w.field_binary(5, *s.max_value);
    if (s.min_value) w.field_binary(6, *s.min_value);
    if (s.max_value) w.field_bool(7, true);
    if (s.min_value) w.field_bool(8, true);
    if (s.nan_count) w.field_i64(9, *s.nan_count);
    w.end_struct();
}

}  // namespace

void serialize_file_metadata(const FileMetaData& md, std::vector<uint8_t>& out) {
    CompactWriter w(out);
    w.begin_struct();
    w.field_i32(1, md.version);
    w.field_list(2, T_STRUCT, static_cast<uint32_t>(md.schema.size()));
    for (const SchemaElement& e : md.schema) {
        w.begin_struct();
        if (e.type) w.field_i32(1, *e.type);
        if (e.type && *e.type == FIXED_LEN_BYTE_ARRAY) w.field_i32(2, e.type_length);
        if (e.repetition) w.field_i32(3, *e.repetition);
        w.field_binary(4, e.name);
        if (e.num_children) w.field_i32(5, *e.num_children);
        if (e.converted_type) w.field_i32(6, *e.converted_type);
        if (e.logical.kind != LT_NONE) write_logical(w, e.logical);
        w.end_struct();
    }
    w.field_i64(3, md.num_rows);
    w.field_list(4, T_STRUCT, static_cast<uint32_t>(md.row_groups.size()));
    for (const RowGroup& g : md.row_groups) {
        w.begin_struct();
        w.field_list(1, T_STRUCT, static_cast<uint32_t>(g.columns.size()));
        for (const ColumnChunk& c : g.columns) {
            w.begin_struct();
            w.field_i64(2, 0);  // file_offset: deprecated, required
            w.field_struct(3);
            const ColumnMetaData& m = c.meta;
            w.field_i32(1, m.type);
            w.field_list(2, T_I32, static_cast<uint32_t>(m.encodings.size()));
            for (int32_t e : m.encodings) w.write_zigzag(e);
            w.field_list(3, T_BINARY, static_cast<uint32_t>(m.path_in_schema.size()));
            for (const std::string& p : m.path_in_schema) w.write_binary(p);
            w.field_i32(4, m.codec);
            w.field_i64(5, m.num_values);
            w.field_i64(6, m.total_uncompressed_size);
            w.field_i64(7, m.total_compressed_size);
            w.field_i64(9, m.data_page_offset);
            if (m.dictionary_page_offset) w.field_i64(11, *m.dictionary_page_offset);
            if (m.statistics) write_statistics(w, *m.statistics);
            w.end_struct();
            w.end_struct();
        }
        w.field_i64(2, g.total_byte_size);
        w.field_i64(3, g.num_rows);
        if (g.file_offset) w.field_i64(5, *g.file_offset);
        if (g.total_compressed_size) w.field_i64(6, *g.total_compressed_size);
        if (g.ordinal) w.field_i16(7, *g.ordinal);
        w.end_struct();
    }
    if (!md.key_value_metadata.empty()) {
        w.field_list(5, T_STRUCT, static_cast<uint32_t>(md.key_value_metadata.size()));
        for (const auto& kv : md.key_value_metadata) {
            w.begin_struct();
            w.field_binary(1, kv.first);
            w.field_binary(2, kv.second);
            w.end_struct();
        }
    }
    if (!md.created_by.empty()) w.field_binary(6, md.created_by);
    if (md.column_orders) {
        std::size_t leaves = md.schema.empty() ? 0 : md.schema.size() - 1;
        w.field_list(7, T_STRUCT, static_cast<uint32_t>(leaves));
        for (std::size_t i = 0; i < leaves; ++i) {
            w.begin_struct();
            w.field_struct(1);  // TYPE_ORDER
            w.end_struct();
            w.end_struct();
        }
    }
    w.end_struct();
}

void serialize_page_header(const PageHeader& ph, std::vector<uint8_t>& out) {
    CompactWriter w(out);
    w.begin_struct();
    w.field_i32(1, ph.type);
    w.field_i32(2, ph.uncompressed_page_size);
    w.field_i32(3, ph.compressed_page_size);
    if (ph.crc) w.field_i32(4, *ph.crc);
    if (ph.type == DATA_PAGE) {
        w.field_struct(5);
        w.field_i32(1, ph.data.num_values);
        w.field_i32(2, ph.data.encoding);
        w.field_i32(3, ph.data.definition_level_encoding);
        w.field_i32(4, ph.data.repetition_level_encoding);
        w.end_struct();
    } else if (ph.type == DICTIONARY_PAGE) {
        w.field_struct(7);
        w.field_i32(1, ph.dict.num_values);
        w.field_i32(2, ph.dict.encoding);
        w.end_struct();
    }
    w.end_struct();
}

}  // namespace Quarnel::parquet
