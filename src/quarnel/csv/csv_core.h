// The text side of the CSV reader: decoding, the light line-based inspection
// (comments, delimiter guess, header test) and the table parser with its column
// type inference. Works on bytes in memory, so the file readers can hand it a
// memory-mapped file and the fuzz target a buffer, or on bytes read in pieces
// (scan_table: the facts of a summary, or the column names, without the
// table); it needs nothing but the error kinds and the statistics' printed forms.
//
// Table rules:
//   - separator: the inspected delimiter; the whitespace token "\s+" means runs
//     of blanks and tabs (leading and trailing blanks of a line are ignored);
//   - "#" outside quotes starts a comment that runs to the end of the line;
//     lines left empty (or holding only blanks) are skipped;
//   - blanks (spaces, and tabs unless the tab separates) at the start of a
//     field are skipped;
//   - a field that starts with a double quote runs to the closing quote and may
//     hold separators, "#" and line breaks; a doubled quote inside stands for
//     one quote; text between the closing quote and the next separator is kept;
//   - line breaks are LF, CRLF or a lone CR;
//   - a row with fewer fields than the table has columns is padded with missing
//     values; a row with more fields fails with the line number and both counts.
// Column types: whole numbers (optional sign, digits) -> int64; real numbers
// (decimal or scientific notation, nan, inf, infinity in any letter case), or
// whole numbers with missing entries -> float64; true/false words -> bool;
// anything else -> text. When the separator is not a comma, a number written
// with a decimal comma ("1,25") is a real. Missing entries are empty fields and
// the tokens NA, N/A, n/a, NULL and null (the same tokens in double quotes too).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarnel/printing.h"

namespace Quarnel::csv {

// The delimiter that means "runs of blanks and tabs" (backslash, s, plus).
inline constexpr std::string_view WHITESPACE_DELIMITER = "\\s+";

// ------------------------------------------------------------------ text

enum class Encoding { Utf8, Latin1, Cp1252, Ascii, Utf16, Utf16LE, Utf16BE, Iconv };

// Encoding by name, any letter case, "_" and "-" alike: utf-8 (utf8, utf-8-sig),
// latin-1 (latin1, iso-8859-1, l1), cp1252 (windows-1252), ascii (us-ascii),
// utf-16 (byte-order mark decides, little-endian without one), utf-16-le,
// utf-16-be; any other name the system's iconv knows (iso-8859-7, cp1253,
// shift_jis, ...) is Iconv, decoded by iconv. InvalidValue "Unknown encoding:
// 'x'" otherwise.
[[nodiscard]] Encoding parse_encoding(std::string_view name);

// The file's text as UTF-8 bytes, a leading byte-order mark removed. For UTF-8
// input text() views the given bytes (invalid sequences are replaced later, in
// the texts the reader keeps); other encodings are transcoded into `owned`,
// undecodable bytes becoming U+FFFD.
struct DecodedText {
    std::string owned;          // the transcoded text (encodings other than UTF-8)
    std::string_view borrowed;  // the caller's bytes (UTF-8)
    bool transcoded = false;
    std::size_t skip = 0;  // bytes of a leading byte-order mark

    [[nodiscard]] std::string_view text() const noexcept {
        return (transcoded ? std::string_view(owned) : borrowed).substr(skip);
    }
};
[[nodiscard]] DecodedText decode_text(std::string_view bytes, Encoding encoding);

// The byte-order mark in UTF-8; a decoded text that starts with it loses it.
inline constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Decodes a text handed over in pieces, into UTF-8: the pieces' results,
// joined, are what decode_text makes of the whole (the leading byte-order
// mark included, which is the caller's to drop). The bytes of a sequence cut
// off at the end of a piece wait for the next one.
class TextDecoder {
public:
    explicit TextDecoder(Encoding encoding);  // not Iconv, which needs the name
    explicit TextDecoder(std::string_view encoding_name);
    ~TextDecoder();
    TextDecoder(const TextDecoder&) = delete;
    TextDecoder& operator=(const TextDecoder&) = delete;

    // Appends the text of `bytes` to `out`; `last` for the final piece.
    void decode(std::string_view bytes, bool last, std::string& out);

private:
    void decode_utf16(std::string_view bytes, bool last, std::string& out);
    void decode_iconv(std::string_view bytes, bool last, std::string& out);

    Encoding encoding_;
    void* iconv_ = nullptr;  // the iconv descriptor (Iconv)
    std::string carry_;      // bytes waiting for the next piece
    bool started_ = false;   // UTF-16: the byte order is decided
    bool little_endian_ = true;
};
// The same by the encoding's name (parse_encoding); bytes that do not decode
// become U+FFFD.
[[nodiscard]] DecodedText decode_text(std::string_view bytes, std::string_view encoding_name);

// Appends `bytes` to `out` with every ill-formed UTF-8 sequence (each maximal
// invalid subpart) replaced by U+FFFD, as the library's to_valid_utf8 does.
void append_valid_utf8(std::string& out, std::string_view bytes);
[[nodiscard]] std::string valid_utf8(std::string_view bytes);

// Trims ASCII white space (blank, tab, line breaks, vertical tab, form feed).
[[nodiscard]] std::string_view trim(std::string_view s) noexcept;

// ------------------------------------------------------------------ numbers

// A whole number: optional sign, then decimal digits only. Fails (nullopt) for
// anything else, including values beyond the 64-bit range.
[[nodiscard]] std::optional<std::int64_t> parse_whole(std::string_view token) noexcept;
// A real number: optional sign, decimal or scientific notation, or the words
// nan, inf, infinity in any letter case; the whole token must be used.
// Correctly rounded and independent of the locale.
[[nodiscard]] std::optional<double> parse_real(std::string_view token) noexcept;

// ------------------------------------------------------------------ inspection

// Each column costs a few hundred bytes of bookkeeping whatever its length, so
// the width is bounded: a first row of more fields fails with InvalidValue
// "The table has N columns; at most 200000 can be read".
inline constexpr std::size_t MAX_COLUMNS = 200000;

[[nodiscard]] std::string guess_delimiter(std::string_view sample);
// Number of fields split_line would give, without building them.
[[nodiscard]] std::size_t field_count(std::string_view line, std::string_view delimiter);
[[noreturn]] void throw_too_many_columns(std::size_t n);
[[nodiscard]] bool token_is_numeric(std::string_view token);
[[nodiscard]] std::vector<std::string> split_line(std::string_view line, std::string_view delimiter);
[[nodiscard]] bool row_looks_like_header(const std::vector<std::string>& fields);

struct Inspection {
    std::vector<std::string> comments;
    std::string delimiter;
    bool has_header = false;
    std::optional<std::vector<std::string>> header;
    std::size_t n_content_lines = 0;
};

// Inspects decoded text. `delimiter` is "auto" or the delimiter to use;
// `has_header` nullopt means auto. `path_text` only goes into the messages
// "Empty CSV file: <path>" and "No CSV content rows found in: <path>".
[[nodiscard]] Inspection inspect_text(std::string_view text, std::string_view delimiter, std::optional<bool> has_header,
                                      const std::string& path_text);

// ------------------------------------------------------------------ table

enum class Kind { Int64, Float64, Bool, Text };

struct ParsedColumn {
    std::string name;
    Kind kind = Kind::Float64;
    std::vector<std::int64_t> ints;        // Int64
    std::vector<double> reals;             // Float64 (missing entries are NaN)
    std::vector<std::uint8_t> bools;       // Bool: 0, 1, or 2 for a missing entry
    bool bool_missing = false;             // Bool: some entry is missing
    std::vector<std::string> texts;        // Text (valid UTF-8)
    std::vector<std::uint8_t> text_valid;  // Text: 1 present, 0 missing

    [[nodiscard]] std::size_t size() const noexcept;
    // Type name as data-frame libraries report it: "int64", "float64", "bool",
    // "object" (texts, and booleans with missing entries).
    [[nodiscard]] const char* type_name() const noexcept;
};

struct ParsedTable {
    std::vector<ParsedColumn> columns;
    std::size_t n_rows = 0;
};

struct ParseOptions {
    // With 2, a body of at least 4 MB without double quotes is split at a line
    // break and the halves are parsed side by side, then joined (re-parsed on
    // one thread when their column types disagree or a half fails). 0 or 1
    // parses on the calling thread, the default: measured on a shared two-core
    // machine, the join's copies and page faults cost more than the second core saved.
    unsigned threads = 0;
    // On one thread, called now and then with an offset of the text the
    // parser has passed (it looks behind it again only to fill in the texts
    // of a column that turned to text late).
    std::function<void(std::size_t)> passed{};
};

// Parses the decoded text with the inspected delimiter and header decision.
// Column names: "col_<i>" without a header; with one, the trimmed names, an
// empty name becoming "col_<i>", repeats getting "_2", "_3", ...
// InvalidValue for a row with too many fields ("Line 3 has 4 fields, but the
// table has 3 columns"), an unterminated quoted field, or a table whose padding
// of short rows would outgrow the file many times over.
[[nodiscard]] ParsedTable parse_table(std::string_view text, const Inspection& inspection,
                                      const ParseOptions& options = {});

// ------------------------------------------------------------------ streaming

// The bytes of a file, read front to back in pieces, and again from the start.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to `size` next bytes into `to`; 0 at the end.
    virtual std::size_t read(char* to, std::size_t size) = 0;
    virtual void rewind() = 0;
};

// What a summary says of one column, gathered while the rows go by.
struct ColumnFacts {
    std::string name;
    Kind kind = Kind::Text;
    bool bool_missing = false;  // Bool: some entry is missing (read back as reals: 0, 1, NaN)
    std::size_t rows = 0;
    std::int64_t int_min = 0, int_max = 0;  // Int64
    // The values as reals (Int64, Float64, Bool with missing entries):
    // array_stats' counts and extremes, and write_facts' range.
    RealStatsStream reals;
    NumberRange range;
    double first = std::numeric_limits<double>::quiet_NaN();  // the first value as a real

    // As ParsedColumn::type_name.
    [[nodiscard]] const char* type_name() const noexcept;
};

struct TableFacts {
    Inspection inspection;  // n_content_lines counts the lines the inspection read only
    std::vector<ColumnFacts> columns;
    std::size_t n_rows = 0;
};

struct ScanSettings {
    std::string encoding = "utf-8";            // parse_encoding's names
    std::string delimiter = "auto";            // as inspect_text
    std::optional<bool> has_header{};          // nullopt: decided by the inspection
    std::string path_text;                     // for the messages
    bool names_only = false;                   // read the first row only: columns hold names, no facts
    std::size_t piece = std::size_t{1} << 20;  // bytes read at a time
};

// inspect_text and parse_table of the decoded file, read piece by piece:
// the same decisions, column names, types and errors, with the facts of each
// column instead of its values. Memory follows the longest row, not the file.
[[nodiscard]] TableFacts scan_table(ByteSource& source, const ScanSettings& settings);

}  // namespace Quarnel::csv
