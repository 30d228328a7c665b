// Small generators of damaged and hostile Parquet files, assembled byte by byte
// with the codec's own Thrift writer, and a runner that reads such a file in a
// child process under an address-space limit (so that a reader which would
// allocate gigabytes shows up as a failed child, not as a stalled test machine).
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define ONDREL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ONDREL_ASAN 1
#endif
#endif
#ifndef ONDREL_ASAN
#define ONDREL_ASAN 0
#endif

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quarnel/errors.h"
#include "quarnel/parquet/bytes.h"
#include "quarnel/parquet/metadata.h"
#include "quarnel/parquet/thrift.h"

#include <zlib.h>

namespace crafted {

using Bytes = std::vector<uint8_t>;
namespace pq = Quarnel::parquet;

inline void append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}
inline void put_u32(Bytes& out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}
inline void put_uvarint(Bytes& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
}

// One RLE run of `count` copies of `value` at the given bit width (1..8).
inline Bytes rle_run(uint64_t count, uint8_t value) {
    Bytes out;
    put_uvarint(out, count << 1);
    out.push_back(value);
    return out;
}

// A page: its Thrift header followed by its (uncompressed) body.
inline Bytes page(const pq::PageHeader& header, const Bytes& body) {
    Bytes out;
    pq::serialize_page_header(header, out);
    append(out, body);
    return out;
}

inline Bytes data_page(int32_t num_values, int32_t encoding, const Bytes& body) {
    pq::PageHeader h;
    h.type = pq::DATA_PAGE;
    h.uncompressed_page_size = static_cast<int32_t>(body.size());
    h.compressed_page_size = static_cast<int32_t>(body.size());
    h.data.num_values = num_values;
    h.data.encoding = encoding;
    return page(h, body);
}

inline Bytes dictionary_page(int32_t num_values, const Bytes& body) {
    pq::PageHeader h;
    h.type = pq::DICTIONARY_PAGE;
    h.uncompressed_page_size = static_cast<int32_t>(body.size());
    h.compressed_page_size = static_cast<int32_t>(body.size());
    h.dict.num_values = num_values;
    h.dict.encoding = pq::ENC_PLAIN;
    return page(h, body);
}

struct CraftedColumn {
    std::string name = "x";
    int32_t physical = pq::INT32;
    int32_t repetition = pq::REQUIRED;
    std::optional<int32_t> converted;  // e.g. CT_UTF8
    Bytes dictionary;                  // a whole dictionary page, or empty
    Bytes data;                        // the data pages
    int64_t num_values = 0;
    int32_t codec = pq::CODEC_UNCOMPRESSED;  // of the whole column chunk
};

// Damage applied to the footer while it is written.
struct FooterFaults {
    bool group_rows_as_i32 = false;  // RowGroup.num_rows sent with the i32 wire type
    bool name_as_i32 = false;        // SchemaElement.name of the first column sent as an i32
    bool omit_name = false;          // SchemaElement.name of the first column left out
    bool omit_codec = false;         // ColumnMetaData.codec left out
    bool omit_num_values = false;    // ColumnMetaData.num_values left out
    bool omit_group_rows = false;    // RowGroup.num_rows left out
    std::optional<int64_t> file_rows;
    bool empty_untyped_list = false;  // an empty key_value_metadata list whose element type is 0
};

// A one-row-group file of the given columns (pages laid out in column order).
inline Bytes assemble(const std::vector<CraftedColumn>& cols, int64_t rows, const FooterFaults& faults = {}) {
    using namespace pq::thrift;
    Bytes file = {'P', 'A', 'R', '1'};
    std::vector<int64_t> dict_at(cols.size(), -1), data_at(cols.size()), size(cols.size());
    for (std::size_t i = 0; i < cols.size(); ++i) {
        if (!cols[i].dictionary.empty()) dict_at[i] = static_cast<int64_t>(file.size());
        append(file, cols[i].dictionary);
        data_at[i] = static_cast<int64_t>(file.size());
        append(file, cols[i].data);
        size[i] = static_cast<int64_t>(cols[i].dictionary.size() + cols[i].data.size());
    }
    Bytes footer;
    CompactWriter w(footer);
    w.begin_struct();
    w.field_i32(1, 1);
    w.field_list(2, T_STRUCT, static_cast<uint32_t>(cols.size() + 1));
    w.begin_struct();
    w.field_binary(4, "schema");
    w.field_i32(5, static_cast<int32_t>(cols.size()));
    w.end_struct();
    for (std::size_t i = 0; i < cols.size(); ++i) {
        const CraftedColumn& c = cols[i];
        w.begin_struct();
        w.field_i32(1, c.physical);
        w.field_i32(3, c.repetition);
        if (i == 0 && faults.name_as_i32)
            w.field_i32(4, 7);
        else if (!(i == 0 && faults.omit_name))
            w.field_binary(4, c.name);
        if (c.converted) w.field_i32(6, *c.converted);
        w.end_struct();
    }
    w.field_i64(3, faults.file_rows.value_or(rows));
    w.field_list(4, T_STRUCT, 1);
    w.begin_struct();
    w.field_list(1, T_STRUCT, static_cast<uint32_t>(cols.size()));
    int64_t total = 0;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        const CraftedColumn& c = cols[i];
        w.begin_struct();
        w.field_i64(2, 0);
        w.field_struct(3);
        w.field_i32(1, c.physical);
        w.field_list(2, T_I32, 1);
        w.write_zigzag(c.dictionary.empty() ? pq::ENC_PLAIN : pq::ENC_RLE_DICTIONARY);
        w.field_list(3, T_BINARY, 1);
        w.write_binary(c.name);
        if (!faults.omit_codec) w.field_i32(4, c.codec);
        if (!faults.omit_num_values) w.field_i64(5, c.num_values);
        w.field_i64(6, size[i]);
        w.field_i64(7, size[i]);
        w.field_i64(9, data_at[i]);
        if (dict_at[i] >= 0) w.field_i64(11, dict_at[i]);
        w.end_struct();
        w.end_struct();
        total += size[i];
    }
    w.field_i64(2, total);
    if (faults.group_rows_as_i32)
        w.field_i32(3, static_cast<int32_t>(rows));
    else if (!faults.omit_group_rows)
        w.field_i64(3, rows);
    w.end_struct();
    if (faults.empty_untyped_list) w.field_list(5, 0, 0);
    w.end_struct();
    append(file, footer);
    put_u32(file, static_cast<uint32_t>(footer.size()));
    append(file, Bytes{'P', 'A', 'R', '1'});
    return file;
}

// A data page whose body is one gzip member of `body` (the page header holds both sizes).
inline Bytes gzip_data_page(int32_t num_values, const Bytes& body) {
    z_stream zs{};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    Bytes packed(deflateBound(&zs, body.size()) + 32);
    zs.next_in = const_cast<Bytef*>(body.data());
    zs.avail_in = static_cast<uInt>(body.size());
    zs.next_out = packed.data();
    zs.avail_out = static_cast<uInt>(packed.size());
    deflate(&zs, Z_FINISH);
    packed.resize(zs.total_out);
    deflateEnd(&zs);
    pq::PageHeader h;
    h.type = pq::DATA_PAGE;
    h.uncompressed_page_size = static_cast<int32_t>(body.size());
    h.compressed_page_size = static_cast<int32_t>(packed.size());
    h.data.num_values = num_values;
    h.data.encoding = pq::ENC_PLAIN;
    return page(h, packed);
}

// A required INT32 column "x" holding 0, 1, ..., rows-1 (PLAIN, one page).
inline CraftedColumn int32_column(int32_t rows, std::string name = "x") {
    CraftedColumn c;
    c.name = std::move(name);
    Bytes body;
    for (int32_t k = 0; k < rows; ++k) put_u32(body, static_cast<uint32_t>(k));
    c.data = data_page(rows, pq::ENC_PLAIN, body);
    c.num_values = rows;
    return c;
}

// An optional text column of `rows` values, all missing: one RLE run of
// definition level 0 and no values at all. A few dozen bytes on disk.
inline CraftedColumn missing_texts_column(int32_t rows) {
    CraftedColumn c;
    c.name = "t";
    c.physical = pq::BYTE_ARRAY;
    c.repetition = pq::OPTIONAL;
    c.converted = pq::CT_UTF8;
    Bytes levels = rle_run(static_cast<uint64_t>(rows), 0);
    Bytes body;
    put_u32(body, static_cast<uint32_t>(levels.size()));
    append(body, levels);
    c.data = data_page(rows, pq::ENC_PLAIN, body);
    c.num_values = rows;
    return c;
}

// A required text column whose dictionary holds one text of `entry_bytes`
// letters, repeated `rows` times by a single RLE run of index 0.
inline CraftedColumn repeated_dictionary_column(std::size_t entry_bytes, int32_t rows) {
    CraftedColumn c;
    c.name = "t";
    c.physical = pq::BYTE_ARRAY;
    c.converted = pq::CT_UTF8;
    Bytes dict;
    put_u32(dict, static_cast<uint32_t>(entry_bytes));
    dict.resize(dict.size() + entry_bytes, 'a');
    c.dictionary = dictionary_page(1, dict);
    Bytes body = {1};  // index bit width
    append(body, rle_run(static_cast<uint64_t>(rows), 0));
    c.data = data_page(rows, pq::ENC_RLE_DICTIONARY, body);
    c.num_values = rows;
    return c;
}

// A file of one INT32 column, no rows, and `groups` empty row groups of a
// handful of bytes each (one column chunk without metadata, no rows).
inline Bytes empty_row_groups_file(uint32_t groups) {
    using namespace pq::thrift;
    Bytes file = {'P', 'A', 'R', '1'};
    Bytes footer;
    CompactWriter w(footer);
    w.begin_struct();
    w.field_i32(1, 1);
    w.field_list(2, T_STRUCT, 2);
    w.begin_struct();
    w.field_binary(4, "schema");
    w.field_i32(5, 1);
    w.end_struct();
    w.begin_struct();
    w.field_i32(1, pq::INT32);
    w.field_i32(3, pq::REQUIRED);
    w.field_binary(4, "x");
    w.end_struct();
    w.field_i64(3, 0);
    w.field_list(4, T_STRUCT, groups);
    for (uint32_t g = 0; g < groups; ++g) {
        w.begin_struct();
        w.field_list(1, T_STRUCT, 1);
        w.begin_struct();
        w.field_i64(2, 0);
        w.end_struct();
        w.field_i64(2, 0);
        w.field_i64(3, 0);
        w.end_struct();
    }
    w.end_struct();
    append(file, footer);
    put_u32(file, static_cast<uint32_t>(footer.size()));
    append(file, Bytes{'P', 'A', 'R', '1'});
    return file;
}

// Outcome of a read done in a child process.
struct ChildResult {
    enum Kind { Success, Refused, OtherError, Crashed } kind = Crashed;
    std::string message;  // the error message (Refused / OtherError), or how the child died
};

// Runs `work` in a child process limited to `address_space_mb` of address
// space. The child reports Success when `work` returns, Refused when it throws
// a Quarnel error (kind InvalidValue), OtherError for any other exception.
inline ChildResult run_in_limited_child(const std::function<void()>& work, std::size_t address_space_mb) {
    int fds[2];
    if (::pipe(fds) != 0) return {ChildResult::Crashed, "pipe failed"};
    pid_t pid = ::fork();
    if (pid < 0) return {ChildResult::Crashed, "fork failed"};
    if (pid == 0) {
        ::close(fds[0]);
        // AddressSanitizer reserves far more address space than any limit
        // leaves; under it, its own allocator limits catch a runaway allocation.
#if !ONDREL_ASAN
        rlimit limit{address_space_mb << 20, address_space_mb << 20};
        ::setrlimit(RLIMIT_AS, &limit);
#else
        (void)address_space_mb;
#endif
        char code = 'S';
        std::string message;
        try {
            work();
        } catch (const Quarnel::InvalidValue& e) {
            code = 'R';
            message = e.what();
        } catch (const std::exception& e) {
            code = 'O';
            message = e.what();
        }
        std::string out = code + message;
        ssize_t written = ::write(fds[1], out.data(), out.size());
        (void)written;
        ::close(fds[1]);
        std::_Exit(0);
    }
    ::close(fds[1]);
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || got.empty())
        return {ChildResult::Crashed, WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status)) : "no report"};
    ChildResult r;
    r.kind = got[0] == 'S' ? ChildResult::Success : got[0] == 'R' ? ChildResult::Refused : ChildResult::OtherError;
    r.message = got.substr(1);
    return r;
}

}  // namespace crafted
