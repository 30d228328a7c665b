// Parquet file metadata structures (the footer and page headers) and their
// Thrift compact encoding. Only the fields a flat-table reader and writer use
// are kept; everything else is skipped on read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Quarnel::parquet {

enum PhysicalType : int32_t {
    BOOLEAN = 0,
    INT32 = 1,
    INT64 = 2,
    INT96 = 3,
    FLOAT = 4,
    DOUBLE = 5,
    BYTE_ARRAY = 6,
    FIXED_LEN_BYTE_ARRAY = 7
};
enum Repetition : int32_t { REQUIRED = 0, OPTIONAL = 1, REPEATED = 2 };
enum Encoding : int32_t {
    ENC_PLAIN = 0,
    ENC_PLAIN_DICTIONARY = 2,
    ENC_RLE = 3,
    ENC_BIT_PACKED = 4,
    ENC_DELTA_BINARY_PACKED = 5,
    ENC_DELTA_LENGTH_BYTE_ARRAY = 6,
    ENC_DELTA_BYTE_ARRAY = 7,
    ENC_RLE_DICTIONARY = 8,
    ENC_BYTE_STREAM_SPLIT = 9
};
enum Codec : int32_t {
    CODEC_UNCOMPRESSED = 0,
    CODEC_SNAPPY = 1,
    CODEC_GZIP = 2,
    CODEC_LZO = 3,
    CODEC_BROTLI = 4,
    CODEC_LZ4 = 5,
    CODEC_ZSTD = 6,
    CODEC_LZ4_RAW = 7
};
enum PageType : int32_t { DATA_PAGE = 0, INDEX_PAGE = 1, DICTIONARY_PAGE = 2, DATA_PAGE_V2 = 3 };
enum ConvertedType : int32_t {
    CT_UTF8 = 0,
    CT_MAP = 1,
    CT_MAP_KEY_VALUE = 2,
    CT_LIST = 3,
    CT_ENUM = 4,
    CT_DECIMAL = 5,
    CT_DATE = 6,
    CT_TIME_MILLIS = 7,
    CT_TIME_MICROS = 8,
    CT_TIMESTAMP_MILLIS = 9,
    CT_TIMESTAMP_MICROS = 10,
    CT_UINT_8 = 11,
    CT_UINT_16 = 12,
    CT_UINT_32 = 13,
    CT_UINT_64 = 14,
    CT_INT_8 = 15,
    CT_INT_16 = 16,
    CT_INT_32 = 17,
    CT_INT_64 = 18,
    CT_JSON = 19,
    CT_BSON = 20,
    CT_INTERVAL = 21
};
// LogicalType union members.
enum LogicalKind : int32_t {
    LT_NONE = 0,
    LT_STRING = 1,
    LT_MAP = 2,
    LT_LIST = 3,
    LT_ENUM = 4,
    LT_DECIMAL = 5,
    LT_DATE = 6,
    LT_TIME = 7,
    LT_TIMESTAMP = 8,
    LT_INTEGER = 10,
    LT_UNKNOWN = 11,
    LT_JSON = 12,
    LT_BSON = 13,
    LT_UUID = 14,
    LT_FLOAT16 = 15,
    LT_OTHER = 1000  // a member this codec does not know
};
enum TimeUnit : int32_t { UNIT_NONE = 0, UNIT_MILLIS = 1, UNIT_MICROS = 2, UNIT_NANOS = 3 };

struct LogicalType {
    int32_t kind = LT_NONE;
    int32_t bit_width = 0;             // INTEGER
    bool is_signed = true;             // INTEGER
    bool adjusted_to_utc = false;      // TIME, TIMESTAMP
    int32_t unit = UNIT_NONE;          // TIME, TIMESTAMP
    int32_t scale = 0, precision = 0;  // DECIMAL
};

struct SchemaElement {
    std::optional<int32_t> type;
    int32_t type_length = 0;
    std::optional<int32_t> repetition;
    std::string name;
    std::optional<int32_t> num_children;
    std::optional<int32_t> converted_type;
    int32_t scale = 0, precision = 0;
    LogicalType logical;
};

struct Statistics {
    std::optional<int64_t> null_count;
    std::optional<std::string> min_value, max_value;
    std::optional<int64_t> nan_count;
};

struct ColumnMetaData {
    int32_t type = 0;
    std::vector<int32_t> encodings;
    std::vector<std::string> path_in_schema;
    int32_t codec = 0;
    int64_t num_values = 0;
    int64_t total_uncompressed_size = 0;
    int64_t total_compressed_size = 0;
    int64_t data_page_offset = 0;
    std::optional<int64_t> dictionary_page_offset;
    std::optional<Statistics> statistics;
};

struct ColumnChunk {
    bool has_file_path = false;
    bool has_meta_data = false;
    bool encrypted = false;
    ColumnMetaData meta;
};

struct RowGroup {
    std::vector<ColumnChunk> columns;
    int64_t total_byte_size = 0;
    int64_t num_rows = 0;
    std::optional<int64_t> file_offset;
    std::optional<int64_t> total_compressed_size;
    std::optional<int16_t> ordinal;
};

struct FileMetaData {
    int32_t version = 1;
    std::vector<SchemaElement> schema;
    int64_t num_rows = 0;
    std::vector<RowGroup> row_groups;  // read side: only the row groups that hold rows
    // Read side: row groups without rows are counted, not kept, with the least
    // and the most column chunks that one of them holds.
    std::size_t empty_row_groups = 0;
    std::size_t empty_group_columns_min = 0, empty_group_columns_max = 0;
    std::vector<std::pair<std::string, std::string>> key_value_metadata;
    std::string created_by;
    bool encrypted = false;      // encryption_algorithm set (plaintext-footer mode)
    bool column_orders = false;  // write: one TYPE_ORDER per leaf
};

struct DataPageHeader {
    int32_t num_values = 0;
    int32_t encoding = 0;
    int32_t definition_level_encoding = ENC_RLE;
    int32_t repetition_level_encoding = ENC_RLE;
};
struct DataPageHeaderV2 {
    int32_t num_values = 0, num_nulls = 0, num_rows = 0, encoding = 0;
    int32_t definition_levels_byte_length = 0, repetition_levels_byte_length = 0;
    bool is_compressed = true;
};
struct DictionaryPageHeader {
    int32_t num_values = 0;
    int32_t encoding = ENC_PLAIN;
};

struct PageHeader {
    int32_t type = DATA_PAGE;
    int32_t uncompressed_page_size = 0;
    int32_t compressed_page_size = 0;
    std::optional<int32_t> crc;
    bool has_data = false, has_dict = false, has_data_v2 = false;
    DataPageHeader data;
    DictionaryPageHeader dict;
    DataPageHeaderV2 data_v2;
};

// Parses a FileMetaData from the footer bytes. Every known field must carry its
// declared wire type and appear at most once, and required fields must be
// present; otherwise InvalidValue "Invalid Parquet file: ..." names the field.
FileMetaData parse_file_metadata(const uint8_t* data, std::size_t size);
// Parses one page header at the start of [data, data+size) with the same
// checks; returns its byte length.
std::size_t parse_page_header(const uint8_t* data, std::size_t size, PageHeader& out);

void serialize_file_metadata(const FileMetaData& md, std::vector<uint8_t>& out);

// Files written here carry a CRC-32 of their footer as the last key-value
// entry, FOOTER_CHECKSUM_KEY = 8 hex digits, computed over the serialized
// footer with those digits as "00000000". Parquet itself protects pages, not
// the footer, and a single damaged bit there can change a column's type or
// unit while every field stays well formed.
inline constexpr const char* FOOTER_CHECKSUM_KEY = "quarnel.footer_crc32";
// serialize_file_metadata plus the checksum entry (any earlier one is replaced).
void serialize_sealed_file_metadata(const FileMetaData& md, std::vector<uint8_t>& out);
// When md holds the checksum entry, verifies it against the footer bytes it
// was parsed from (InvalidValue "Invalid Parquet file: ..." on a mismatch) and
// removes it from md.key_value_metadata.
void check_footer_checksum(const uint8_t* footer, std::size_t size, FileMetaData& md);
// Page statistics are not written; `stats` is unused for pages.
void serialize_page_header(const PageHeader& ph, std::vector<uint8_t>& out);

}  // namespace Quarnel::parquet
