/*
 * Converts between the bytes of a Parquet file's Thrift compact structures and the in-memory
 * metadata types, for both the footer and the page headers. On the way in, a CompactReader walks
 * the fields of each structure by id, a Fields object checks those that are known, nested
 * structures go to their own parse function, and unknown ids are skipped. On the way out, a
 * CompactWriter appends the same field ids in ascending order to a caller's buffer. A footer can
 * also carry a CRC-32 of itself as a key-value entry: sealing writes the entry with placeholder
 * digits, computes the CRC and patches it in. Checking repeats that computation, and needs both
 * the raw footer bytes and the metadata already parsed from them.
 */
#include "quarnel/parquet/metadata.h"

#include <cstdint>
#include <limits>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "quarnel/parquet/bytes.h"
#include "quarnel/parquet/thrift.h"

namespace Quarnel::parquet {

using namespace thrift;

namespace {

// The index is the compact protocol's wire type number, so the order of the names matters. Types 1
// and 2 are both "bool" because the protocol has one type for true and one for false. The table
// ends at 13; a damaged header with type 14 or 15 yields "unknown" instead of reading past it.
const char* wire_name(uint8_t type) {
    static const char* const names[] = {"stop",   "bool",   "bool", "i8",  "i16", "i32",    "i64",
                                        "double", "binary", "list", "set", "map", "struct", "uuid"};
    return type < sizeof names / sizeof names[0] ? names[type] : "unknown";
}

// The known fields of one Thrift structure as they are read: each must come
// with its declared wire type and at most once, and the required ones must be
// there when the structure ends. A damaged footer fails here with the field
// named, instead of leaving a default value in its place.
class Fields {
public:
    // Keeps the pointer without copying the text, so it has to outlive the object; the callers
    // here pass string literals.
    explicit Fields(const char* structure) : structure_(structure) {}

    // Marks field h as seen and checks its wire type (both boolean wire types
    // stand for a boolean, and a set is read like a list).
    void expect(const FieldHeader& h, uint8_t type, const char* field) {
        const bool ok = h.type == type || (type == T_TRUE && h.type == T_FALSE) || (type == T_LIST && h.type == T_SET);
        if (!ok)
            corrupt("field " + std::string(field) + " of " + structure_ + " has wire type " + wire_name(h.type) +
                    " instead of " + wire_name(type));
        // Only ids 0 to 63 have a bit in seen_, and the test keeps the shift within the width of
        // the word. Field 4, for instance, sets bit 16; a second field 4 finds that bit set and is
        // refused, so a later value can't silently replace an earlier one.
        if (h.id >= 0 && h.id < 64) {
            const uint64_t bit = uint64_t(1) << h.id;
            if (seen_ & bit) corrupt("field " + std::string(field) + " of " + structure_ + " appears twice");
            seen_ |= bit;
        }
    }
    // The id must lie in 0 to 63, as a larger shift would be undefined. The answer covers only
    // fields that went through expect(); a field that was merely skipped counts as absent.
    [[nodiscard]] bool has(int16_t id) const { return (seen_ >> id) & 1u; }
    // Call this after the field loop has ended, since Thrift fields may arrive in any order and
    // absence is known only then.
    void require(int16_t id, const char* field) const {
        if (!has(id)) corrupt("required field " + std::string(field) + " of " + structure_ + " is missing");
    }

    // This and the typed readers below check the header before they touch the value, because the
    // wire type decides how the following bytes are decoded. They also serve for fields whose
    // result is thrown away: the value still has to be consumed to reach the next field, and its
    // type and uniqueness get checked too.
    int32_t i32(CompactReader& r, const FieldHeader& h, const char* field) {
        expect(h, T_I32, field);
        return r.read_i32();
    }
    int64_t i64(CompactReader& r, const FieldHeader& h, const char* field) {
        expect(h, T_I64, field);
        return r.read_i64();
    }
    std::string string(CompactReader& r, const FieldHeader& h, const char* field) {
        expect(h, T_BINARY, field);
        return r.read_string();
    }
    // The header goes along to the reader because a boolean field has no value bytes in the
    // compact protocol: its wire type is itself the value, T_TRUE or T_FALSE.
    bool boolean(CompactReader& r, const FieldHeader& h, const char* field) {
        expect(h, T_TRUE, field);
        return r.read_bool(h);
    }
    // Checks the header only and consumes nothing. The caller has to parse or skip the structure's
    // body next, or the reader would take the first nested field for one of the outer structure.
    void structure(const FieldHeader& h, const char* field) { expect(h, T_STRUCT, field); }

    // A list field whose elements must have the wire type `elem`; calls each()
    // once per element.
    template <class F>
    void list(CompactReader& r, const FieldHeader& h, uint8_t elem, const char* field, F&& each) {
        // Each call of each() must consume exactly one element. List elements carry no field
        // headers, so one that reads too little or too much shifts all that follows. The size
        // comes from the input and is not used to reserve memory; containers grow only as elements
        // are really read.
        expect(h, T_LIST, field);
        ListHeader lh = r.read_list_header();
        // An empty list says nothing about its elements; some writers put 0 there.
        if (lh.size != 0 && lh.elem_type != elem && !(elem == T_TRUE && lh.elem_type == T_FALSE))
            corrupt("field " + std::string(field) + " of " + structure_ + " holds elements of wire type " +
                    wire_name(lh.elem_type) + " instead of " + wire_name(elem));
        // For an empty list the callback never runs, yet the field counts as seen, so a required
        // list may be empty.
        for (uint32_t i = 0; i < lh.size; ++i) each();
    }

private:
    const char* structure_;
    // One bit per field id already met in this structure. A nested structure numbers its fields
    // afresh and therefore needs a Fields object of its own.
    uint64_t seen_ = 0;
};

// The TimeUnit union: the member id (1 millis, 2 micros, 3 nanos), -1 for a
// member this codec does not know.
int32_t parse_time_unit(CompactReader& r) {
    int32_t unit = UNIT_NONE;
    int members = 0;
    r.begin_struct();
    FieldHeader h;
    while (r.next_field(h)) {
        if (h.type != T_STRUCT) corrupt("member of TimeUnit has wire type " + std::string(wire_name(h.type)));
        unit = h.id >= 1 && h.id <= 3 ? h.id : -1;
        ++members;
        r.skip(h.type);
    }
    if (members != 1) corrupt("TimeUnit holds " + std::to_string(members) + " members instead of one");
    return unit;
}

// Reads the LogicalType union, where the id of the member names the type and its body holds the
// parameters, if there are any. Kinds with parameters parse their body here; the others skip it.
// Unlike TimeUnit, a union without members is accepted and leaves the result as it was
// constructed.
LogicalType parse_logical_type(CompactReader& r) {
    LogicalType lt;
    int members = 0;
    r.begin_struct();
    FieldHeader h;
    while (r.next_field(h)) {
        // Each member is a structure on the wire, even one without parameters, so this holds for
        // unknown ids as well and is tested before the switch.
        if (h.type != T_STRUCT) corrupt("member of LogicalType has wire type " + std::string(wire_name(h.type)));
        ++members;
        switch (h.id) {
            case LT_INTEGER: {
                lt.kind = LT_INTEGER;
                // Both parameters are required, since a width without its signedness does not fix
                // the value range. The inner loop reads up to the end of the structure, so this
                // branch must not skip h.type afterwards as the parameterless kinds do.
                Fields fields("IntType");
                r.begin_struct();
                FieldHeader f;
                while (r.next_field(f)) {
                    if (f.id == 1) {
                        fields.expect(f, T_I8, "bitWidth");
                        lt.bit_width = r.read_i8();
                    } else if (f.id == 2) {
                        lt.is_signed = fields.boolean(r, f, "isSigned");
                    } else {
                        r.skip(f.type);
                    }
                }
                fields.require(1, "bitWidth");
                fields.require(2, "isSigned");
                break;
            }
            case LT_DECIMAL: {
                lt.kind = LT_DECIMAL;
                Fields fields("DecimalType");
                r.begin_struct();
                FieldHeader f;
                while (r.next_field(f)) {
                    if (f.id == 1)
                        lt.scale = fields.i32(r, f, "scale");
                    else if (f.id == 2)
                        lt.precision = fields.i32(r, f, "precision");
                    else
                        r.skip(f.type);
                }
                fields.require(1, "scale");
                fields.require(2, "precision");
                break;
            }
            // Both types have the same two fields and so share the code; only the recorded kind
            // and the name used in error messages differ.
            case LT_TIME:
            case LT_TIMESTAMP: {
                lt.kind = h.id;
                Fields fields(h.id == LT_TIME ? "TimeType" : "TimestampType");
                r.begin_struct();
                FieldHeader f;
                while (r.next_field(f)) {
                    if (f.id == 1) {
                        lt.adjusted_to_utc = fields.boolean(r, f, "isAdjustedToUTC");
                    } else if (f.id == 2) {
                        // parse_time_unit() reads the union's body but never sees the header of
                        // this field, so the wire type has to be checked here first.
                        fields.structure(f, "unit");
                        lt.unit = parse_time_unit(r);
                    } else {
                        r.skip(f.type);
                    }
                }
                fields.require(1, "isAdjustedToUTC");
                fields.require(2, "unit");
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
            // A logical type from a newer format version is recorded as LT_OTHER instead of
            // failing the whole footer, which lets callers tell "unknown annotation" from "no
            // annotation".
            default:
                lt.kind = LT_OTHER;
                r.skip(h.type);
                break;
        }
    }
    // Members are counted across the whole loop, because with two of them the last would win for
    // the kind while parameters of the first could linger in the same object.
    if (members > 1) corrupt("LogicalType holds " + std::to_string(members) + " members instead of one");
    return lt;
}

// Reads one node of the schema, which Parquet stores as a flat list in depth-first order with
// num_children giving the shape. Only the name is required. The physical type, for example, is
// absent on group nodes, so its absence is no error here.
SchemaElement parse_schema_element(CompactReader& r) {
    SchemaElement e;
    Fields fields("SchemaElement");
    r.begin_struct();
    FieldHeader h;
    while (r.next_field(h)) {
        switch (h.id) {
            case 1:
                e.type = fields.i32(r, h, "type");
                break;
            case 2:
                e.type_length = fields.i32(r, h, "type_length");
                break;
            case 3:
                e.repetition = fields.i32(r, h, "repetition_type");
                break;
            case 4:
                e.name = fields.string(r, h, "name");
                break;
            case 5:
                e.num_children = fields.i32(r, h, "num_children");
                break;
            case 6:
                e.converted_type = fields.i32(r, h, "converted_type");
                break;
            case 7:
                e.scale = fields.i32(r, h, "scale");
                break;
            case 8:
                e.precision = fields.i32(r, h, "precision");
                break;
            // The value is checked and consumed but not kept.
            case 9:
                (void)fields.i32(r, h, "field_id");
                break;
            case 10:
                fields.structure(h, "logicalType");
                e.logical = parse_logical_type(r);
                break;
            default:
                r.skip(h.type);
        }
    }
    fields.require(4, "name");
    return e;
}

// All fields are optional, so nothing is required at the end and an empty structure is valid.
// Callers have to test each value for presence before using it.
Statistics parse_statistics(CompactReader& r) {
    Statistics s;
    Fields fields("Statistics");
    r.begin_struct();
    FieldHeader h;
    while (r.next_field(h)) {
        switch (h.id) {
            // Fields 1 and 2 are the older max and min, whose sort order the Parquet format leaves
            // poorly defined for some types. They are consumed but not kept; only max_value and
            // min_value (5 and 6) reach the result.
            case 1:
            case 2:
                (void)fields.string(r, h, h.id == 1 ? "max" : "min");
                break;
            case 3:
                s.null_count = fields.i64(r, h, "null_count");
                break;
            case 4:
                (void)fields.i64(r, h, "distinct_count");
                break;
            case 5:
                s.max_value = fields.string(r, h, "max_value");
                break;
            case 6:
                s.min_value = fields.string(r, h, "min_value");
                break;
            case 7:
            case 8:
                (void)fields.boolean(r, h, h.id == 7 ? "is_max_value_exact" : "is_min_value_exact");
                break;
            case 9:
                s.nan_count = fields.i64(r, h, "nan_count");
                break;
            default:
                r.skip(h.type);
        }
    }
    return s;
}

// Reads the description of one column's data within a row group: type, encodings, codec, sizes and
// page offsets. Numbers are passed on as found, with no test of their sign or against the file
// size, so a caller must bound offsets and sizes before using them to read.
ColumnMetaData parse_column_meta(CompactReader& r) {
    ColumnMetaData m;
    Fields fields("ColumnMetaData");
    r.begin_struct();
    FieldHeader h;
    while (r.next_field(h)) {
        switch (h.id) {
            case 1:
                m.type = fields.i32(r, h, "type");
                break;
            case 2:
                fields.list(r, h, T_I32, "encodings", [&] { m.encodings.push_back(r.read_i32()); });
                break;
            case 3:
                fields.list(r, h, T_BINARY, "path_in_schema", [&] { m.path_in_schema.push_back(r.read_string()); });
                break;
            case 4:
                m.codec = fields.i32(r, h, "codec");
                break;
            case 5:
                m.num_values = fields.i64(r, h, "num_values");
                break;
            case 6:
                m.total_uncompressed_size = fields.i64(r, h, "total_uncompressed_size");
                break;
            case 7:
                m.total_compressed_size = fields.i64(r, h, "total_compressed_size");
                break;
            case 8:
                // The entries are stepped over one at a time, since a Thrift list has no byte
                // length that would allow a single jump past it.
                fields.list(r, h, T_STRUCT, "key_value_metadata", [&] { r.skip(T_STRUCT, true); });
                break;
            case 9:
                m.data_page_offset = fields.i64(r, h, "data_page_offset");
                break;
            case 10:
                (void)fields.i64(r, h, "index_page_offset");
                break;
            case 11:
                m.dictionary_page_offset = fields.i64(r, h, "dictionary_page_offset");
                break;
            case 12:
                fields.structure(h, "statistics");
                m.statistics = parse_statistics(r);
                break;
            default:
                r.skip(h.type);
        }
    }
    // Field 9 completes the set because pages cannot be located without it. The dictionary offset
    // (11) and the statistics (12) stay optional: a column need not have either.
    fields.require(1, "type");
    fields.require(2, "encodings");
    fields.require(3, "path_in_schema");
    fields.require(4, "codec");
    fields.require(5, "num_values");
    fields.require(6, "total_uncompressed_size");
    fields.require(7, "total_compressed_size");
    fields.require(9, "data_page_offset");
    return m;
}

// Records what is present without judging it. A chunk whose data lies in another file, whose
// metadata is missing or which is encrypted still parses, and the flags leave the decision to the
// caller. Test has_meta_data before relying on meta, which otherwise holds only default values.
ColumnChunk parse_column_chunk(CompactReader& r) {
    ColumnChunk c;
    Fields fields("ColumnChunk");
    r.begin_struct();
    FieldHeader h;
    while (r.next_field(h)) {
        switch (h.id) {
            case 1:
                (void)fields.string(r, h, "file_path");
                c.has_file_path = true;
                break;
            case 2:
                (void)fields.i64(r, h, "file_offset");
                break;
            case 3:
                fields.structure(h, "meta_data");
                c.meta = parse_column_meta(r);
                c.has_meta_data = true;
                break;
            // Fields 8 and 9 carry the encryption details of a column. Their mere presence sets
            // the flag and the contents are skipped, so neither their wire type nor repetition is
            // checked.
            case 8:
            case 9:
                c.encrypted = true;
                r.skip(h.type);
                break;
            default:
                r.skip(h.type);
        }
    }
    // Required by the format even though the value is dropped above; the serializer writes a 0
    // there for the same reason.
    fields.require(2, "file_offset");
    return c;
}

// Reads one horizontal slice of the table with its column chunks in file order. The row count is
// not compared with the chunks, nor the number of chunks with the schema.
RowGroup parse_row_group(CompactReader& r) {
    RowGroup g;
    Fields fields("RowGroup");
    r.begin_struct();
    FieldHeader h;
    while (r.next_field(h)) {
        switch (h.id) {
            case 1:
                fields.list(r, h, T_STRUCT, "columns", [&] { g.columns.push_back(parse_column_chunk(r)); });
                break;
            case 2:
                g.total_byte_size = fields.i64(r, h, "total_byte_size");
                break;
            case 3:
                g.num_rows = fields.i64(r, h, "num_rows");
                break;
            case 5:
                g.file_offset = fields.i64(r, h, "file_offset");
                break;
            case 6:
                g.total_compressed_size = fields.i64(r, h, "total_compressed_size");
                break;
            case 7:
                // There is no 16-bit helper in Fields, so the check and the read are two separate
                // steps here. The check must come first.
                fields.expect(h, T_I16, "ordinal");
                g.ordinal = r.read_i16();
                break;
            default:
                r.skip(h.type);
        }
    }
    fields.require(1, "columns");
    fields.require(2, "total_byte_size");
    fields.require(3, "num_rows");
    return g;
}

}  // namespace

// Parses a whole footer, given exactly its Thrift bytes. Besides the metadata it reports
// encryption and row groups without rows through members of the result. The checksum entry, if
// there is one, is left among the key-value pairs for check_footer_checksum() to verify and
// remove.
FileMetaData parse_file_metadata(const uint8_t* data, std::size_t size) {
    CompactReader r(data, size);
    FileMetaData md;
    Fields fields("FileMetaData");
    r.begin_struct();
    FieldHeader h;
    while (r.next_field(h)) {
        switch (h.id) {
            case 1:
                md.version = fields.i32(r, h, "version");
                break;
            case 2:
                fields.list(r, h, T_STRUCT, "schema", [&] { md.schema.push_back(parse_schema_element(r)); });
                break;
            case 3:
                md.num_rows = fields.i64(r, h, "num_rows");
                break;
            case 4:
                fields.list(r, h, T_STRUCT, "row_groups", [&] {
                    RowGroup g = parse_row_group(r);
                    // Compares with zero rather than testing for a positive count, so a group with
                    // a negative row count is kept and stays visible to the caller.
                    if (g.num_rows != 0) {
                        md.row_groups.push_back(std::move(g));
                        return;
                    }
                    // Row groups without rows hold nothing to read: only their
                    // shape is kept, so that a footer of millions of them stays small.
                    const std::size_t n = g.columns.size();
                    // The first empty group sets both bounds, which is why the counter is tested
                    // here and raised only after both lines. Empty groups of 3, 5 and 4 columns
                    // end with minimum 3, maximum 5 and count 3. The bounds mean something only
                    // when the count is not zero.
                    if (md.empty_row_groups == 0 || n < md.empty_group_columns_min) md.empty_group_columns_min = n;
                    if (md.empty_row_groups == 0 || n > md.empty_group_columns_max) md.empty_group_columns_max = n;
                    ++md.empty_row_groups;
                });
                break;
            case 5:
                fields.list(r, h, T_STRUCT, "key_value_metadata", [&] {
                    std::pair<std::string, std::string> kv;
                    Fields kv_fields("KeyValue");
                    r.begin_struct();
                    FieldHeader f;
                    while (r.next_field(f)) {
                        if (f.id == 1)
                            kv.first = kv_fields.string(r, f, "key");
                        else if (f.id == 2)
                            kv.second = kv_fields.string(r, f, "value");
                        else
                            r.skip(f.type);
                    }
                    // Only the key is required. A missing value leaves an empty string, so
                    // afterwards it can't be told from a value that was written empty.
                    kv_fields.require(1, "key");
                    md.key_value_metadata.push_back(std::move(kv));
                });
                break;
            case 6:
                md.created_by = fields.string(r, h, "created_by");
                break;
            // The algorithm's details are skipped; the flag tells the caller that the file uses
            // encryption.
            case 8:
                fields.structure(h, "encryption_algorithm");
                md.encrypted = true;
                r.skip(h.type);
                break;
            default:
                r.skip(h.type);
        }
    }
    fields.require(1, "version");
    fields.require(2, "schema");
    fields.require(3, "num_rows");
    fields.require(4, "row_groups");
    // The required check above is satisfied by a schema list of zero elements, so emptiness needs
    // its own test. Code that receives the result can count on a root element at index 0.
    if (md.schema.empty()) corrupt("the footer has no schema");
    return md;
}

// Parses the header at the start of data and returns its length in bytes. A page header has no
// length prefix, so this result is what tells the caller where the page body begins; size may
// extend beyond the header. Pass a fresh PageHeader: fields absent from the input are not reset.
std::size_t parse_page_header(const uint8_t* data, std::size_t size, PageHeader& ph) {
    CompactReader r(data, size);
    Fields fields("PageHeader");
    r.begin_struct();
    FieldHeader h;
    while (r.next_field(h)) {
        switch (h.id) {
            case 1:
                ph.type = fields.i32(r, h, "type");
                break;
            case 2:
                ph.uncompressed_page_size = fields.i32(r, h, "uncompressed_page_size");
                break;
            case 3:
                ph.compressed_page_size = fields.i32(r, h, "compressed_page_size");
                break;
            case 4:
                ph.crc = fields.i32(r, h, "crc");
                break;
            case 5: {
                fields.structure(h, "data_page_header");
                // The has_ flags record which kind of body was present, independently of ph.type.
                // The two are not compared here, so test the flag before using the matching
                // member.
                ph.has_data = true;
                Fields f_fields("DataPageHeader");
                r.begin_struct();
                FieldHeader f;
                while (r.next_field(f)) {
                    switch (f.id) {
                        case 1:
                            ph.data.num_values = f_fields.i32(r, f, "num_values");
                            break;
                        case 2:
                            ph.data.encoding = f_fields.i32(r, f, "encoding");
                            break;
                        case 3:
                            ph.data.definition_level_encoding = f_fields.i32(r, f, "definition_level_encoding");
                            break;
                        case 4:
                            ph.data.repetition_level_encoding = f_fields.i32(r, f, "repetition_level_encoding");
                            break;
                        default:
                            r.skip(f.type);
                    }
                }
                f_fields.require(1, "num_values");
                f_fields.require(2, "encoding");
                f_fields.require(3, "definition_level_encoding");
                f_fields.require(4, "repetition_level_encoding");
                break;
            }
            case 7: {
                fields.structure(h, "dictionary_page_header");
                ph.has_dict = true;
                Fields f_fields("DictionaryPageHeader");
                r.begin_struct();
                FieldHeader f;
                while (r.next_field(f)) {
                    switch (f.id) {
                        case 1:
                            ph.dict.num_values = f_fields.i32(r, f, "num_values");
                            break;
                        case 2:
                            ph.dict.encoding = f_fields.i32(r, f, "encoding");
                            break;
                        case 3:
                            (void)f_fields.boolean(r, f, "is_sorted");
                            break;
                        default:
                            r.skip(f.type);
                    }
                }
                f_fields.require(1, "num_values");
                f_fields.require(2, "encoding");
                break;
            }
            case 8: {
                fields.structure(h, "data_page_header_v2");
                ph.has_data_v2 = true;
                Fields f_fields("DataPageHeaderV2");
                r.begin_struct();
                FieldHeader f;
                while (r.next_field(f)) {
                    switch (f.id) {
                        case 1:
                            ph.data_v2.num_values = f_fields.i32(r, f, "num_values");
                            break;
                        case 2:
                            ph.data_v2.num_nulls = f_fields.i32(r, f, "num_nulls");
                            break;
                        case 3:
                            ph.data_v2.num_rows = f_fields.i32(r, f, "num_rows");
                            break;
                        case 4:
                            ph.data_v2.encoding = f_fields.i32(r, f, "encoding");
                            break;
                        case 5:
                            ph.data_v2.definition_levels_byte_length =
                                f_fields.i32(r, f, "definition_levels_byte_length");
                            break;
                        case 6:
                            ph.data_v2.repetition_levels_byte_length =
                                f_fields.i32(r, f, "repetition_levels_byte_length");
                            break;
                        case 7:
                            ph.data_v2.is_compressed = f_fields.boolean(r, f, "is_compressed");
                            break;
                        default:
                            r.skip(f.type);
                    }
                }
                // Ids 1 to 6 are required, and the names have to stay in id order because id - 1
                // indexes them: id 4 reports "encoding". Field 7, is_compressed, is optional and
                // keeps the default of PageHeader when absent.
                for (int16_t id = 1; id <= 6; ++id) {
                    static const char* const names[] = {"num_values",
                                                        "num_nulls",
                                                        "num_rows",
                                                        "encoding",
                                                        "definition_levels_byte_length",
                                                        "repetition_levels_byte_length"};
                    f_fields.require(id, names[id - 1]);
                }
                break;
            }
            default:
                r.skip(h.type);
        }
    }
    fields.require(1, "type");
    fields.require(2, "uncompressed_page_size");
    fields.require(3, "compressed_page_size");
    // The sizes are signed on the wire. Refusing negative ones here keeps them from becoming huge
    // values when converted to an unsigned size.
    if (ph.uncompressed_page_size < 0 || ph.compressed_page_size < 0) corrupt("page header with a negative size");
    return r.consumed(data);
}

// ---------------------------------------------------------------------------

namespace {

// Writes the union as two nested structures: the field of the schema element, then the member,
// whose field id is the kind itself. Call it only for a kind other than LT_NONE, and after the
// element's lower field ids. Kinds without parameters come out as an empty member structure.
void write_logical(CompactWriter& w, const LogicalType& lt) {
    w.field_struct(10);  // SchemaElement.logicalType
    w.field_struct(static_cast<int16_t>(lt.kind));
    if (lt.kind == LT_INTEGER) {
        w.field_i8(1, static_cast<int8_t>(lt.bit_width));
        w.field_bool(2, lt.is_signed);
    } else if (lt.kind == LT_TIMESTAMP || lt.kind == LT_TIME) {
        w.field_bool(1, lt.adjusted_to_utc);
        w.field_struct(2);
        // The unit is a union too, so its number becomes a field id: micros is written as field 2
        // with an empty body. The first end_struct() closes that member and the second closes the
        // unit.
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

// Writes field 12 of the column metadata, so it must come after that structure's other fields and
// before its end_struct(). Absent values are left out, not written as zero, since a null count of
// 0 asserts that there are no nulls.
void write_statistics(CompactWriter& w, const Statistics& s) {
    w.field_struct(12);
    if (s.null_count) w.field_i64(3, *s.null_count);
    if (s.max_value) w.field_binary(5, *s.max_value);
    if (s.min_value) w.field_binary(6, *s.min_value);
    // Declares each bound that is present to be exact. The caller must therefore supply real
    // extremes, not truncated or rounded ones.
    if (s.max_value) w.field_bool(7, true);
    if (s.min_value) w.field_bool(8, true);
    if (s.nan_count) w.field_i64(9, *s.nan_count);
    w.end_struct();
}

}  // namespace

// Appends the footer to out and keeps what is already there. Each begin_struct() or field_struct()
// needs its own end_struct(), and each field_list() must be followed by exactly as many elements
// as announced, since lists have no end marker. Only the groups in md.row_groups are written, not
// those merely counted as empty.
void serialize_file_metadata(const FileMetaData& md, std::vector<uint8_t>& out) {
    CompactWriter w(out);
    w.begin_struct();
    w.field_i32(1, md.version);
    w.field_list(2, T_STRUCT, static_cast<uint32_t>(md.schema.size()));
    for (const SchemaElement& e : md.schema) {
        w.begin_struct();
        if (e.type) w.field_i32(1, *e.type);
        // The length has a meaning only for fixed-length byte arrays and is left out for the other
        // types.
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
            // List elements are bare values, so these are written without field ids: encodings as
            // zigzag varints, path parts as length and bytes.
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
            // Two structures are open here: the first call closes the column metadata, the second
            // the column chunk around it.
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
        // One order is written per column. Each schema element except the root counts as a column,
        // which fits a flat schema: 4 elements give 3 orders. With nested groups the count would
        // include nodes that are not columns.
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

// Appends a page header to out. The type selects the body, and the has_ flags set by the parser
// play no part. Types other than a data page or a dictionary page get just the common fields. The
// compressed size and the CRC must be final before the call, as nothing is patched later.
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

namespace Quarnel::parquet {

namespace {

// The checksum entry as it sits in the serialized footer: the key's length and
// bytes, the value's field header and length, then the value's 8 hex digits.
std::vector<uint8_t> checksum_entry_prefix() {
    const std::string key = FOOTER_CHECKSUM_KEY;
    std::string p(1, static_cast<char>(key.size()));
    p += key;
    p += '\x18';  // field 2 (delta 1), binary
    p += '\x08';  // of 8 bytes
    return {p.begin(), p.end()};
}

// Offset of the checksum's 8 digits in the footer, or npos.
std::size_t find_checksum(const uint8_t* footer, std::size_t size) {
    static const std::vector<uint8_t> prefix = checksum_entry_prefix();
    // Without this test, size - 8 could wrap around for a tiny footer.
    if (size < prefix.size() + 8) return std::string::npos;
    const uint8_t* end = footer + size - 8;
    const uint8_t* hit = std::find_end(footer, end, prefix.begin(), prefix.end());
    if (hit == end) return std::string::npos;
    return static_cast<std::size_t>(hit - footer) + prefix.size();
}

// Computes the CRC-32 of the footer as if its eight digits were '0'. A checksum can't cover its
// own value, so writer and checker both put the same placeholder in its place. Feeding the three
// pieces in order gives the same result as one pass over the whole. The digits offset must come
// from a successful find_checksum(), or the last length would wrap.
uint32_t footer_crc(const uint8_t* footer, std::size_t size, std::size_t digits) {
    static const uint8_t zeros[8] = {'0', '0', '0', '0', '0', '0', '0', '0'};
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, footer, static_cast<uInt>(digits));
    crc = crc32(crc, zeros, 8);
    crc = crc32(crc, footer + digits + 8, static_cast<uInt>(size - digits - 8));
    return static_cast<uint32_t>(crc);
}

}  // namespace

// Appends a footer that carries its own checksum. The work is done on a copy, so md stays
// unchanged. An existing checksum entry is removed first, which leaves exactly one when metadata
// that was read from a sealed file is written again.
void serialize_sealed_file_metadata(const FileMetaData& md, std::vector<uint8_t>& out) {
    FileMetaData sealed = md;
    sealed.key_value_metadata.erase(std::remove_if(sealed.key_value_metadata.begin(), sealed.key_value_metadata.end(),
                                                   [](const auto& kv) { return kv.first == FOOTER_CHECKSUM_KEY; }),
                                    sealed.key_value_metadata.end());
    // The placeholder has the final length, so replacing it later moves no bytes and changes no
    // length field. It also matches the zeros that footer_crc() substitutes.
    sealed.key_value_metadata.emplace_back(FOOTER_CHECKSUM_KEY, "00000000");
    // The buffer may already hold other data, and the checksum covers only the footer. Offsets are
    // therefore relative to base: with 500 bytes present and the digits at 120, the patch goes to
    // 620.
    const std::size_t base = out.size();
    serialize_file_metadata(sealed, out);
    const std::size_t digits = find_checksum(out.data() + base, out.size() - base);
    // Eight digits and the terminating null, of which only the digits are copied. Padding keeps
    // the width fixed: a CRC of 0x1a2b becomes "00001a2b".
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", footer_crc(out.data() + base, out.size() - base, digits));
    std::copy(hex, hex + 8, out.begin() + static_cast<std::ptrdiff_t>(base + digits));
}

// Verifies the footer against the checksum entry in md, which must have been parsed from these
// same bytes. A footer without the entry is accepted unchecked, as files from other writers have
// none. On success the entry is removed, so callers see only the remaining key-value pairs.
void check_footer_checksum(const uint8_t* footer, std::size_t size, FileMetaData& md) {
    auto entry = std::find_if(md.key_value_metadata.begin(), md.key_value_metadata.end(),
                              [](const auto& kv) { return kv.first == FOOTER_CHECKSUM_KEY; });
    if (entry == md.key_value_metadata.end()) return;
    const std::size_t digits = find_checksum(footer, size);
    char hex[9] = {};
    if (digits != std::string::npos) std::snprintf(hex, sizeof hex, "%08x", footer_crc(footer, size, digits));
    // The order matters: when nothing was found, the first test ends the expression before digits
    // is used as an offset. The CRC must equal both the parsed value and the raw bytes at the
    // place found, which ensures that the search hit the entry the parser read. The comparison is
    // textual, so uppercase digits do not match.
    if (digits == std::string::npos || entry->second != hex ||
        std::string_view(reinterpret_cast<const char*>(footer + digits), 8) != hex)
        corrupt("the footer does not match its checksum (" + std::string(FOOTER_CHECKSUM_KEY) + ")");
    md.key_value_metadata.erase(entry);
}

}  // namespace Quarnel::parquet
