/*
 * Finds input files and works out output paths for the table formats. A search pattern is split at
 * slashes, and _glob_folder compares each piece with one path component through match_u32, which
 * works on decoded code points and folds case on Windows. The per-format listings wrap that
 * search: a source that is a file is returned as it is, and a folder is searched. The suffix
 * helpers build on _path_suffix, which decides what counts as a suffix, and the destination
 * helpers mostly delegate to resolve_destination.
 */
#include "quarnel/files.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "quarnel/atomic_file.h"
#include "quarnel/errors.h"
#include "quarnel/formats.h"
#include "quarnel/printing.h"
#include "quarnel/text.h"
#include "quarnel/values.h"

namespace fs = std::filesystem;

namespace Quarnel {

namespace {

// On Windows, lowercases A-Z and the Latin-1 capitals, so U+00C9 (É) becomes U+00E9 (é). U+00D7 is
// left out because it is the multiplication sign, and adding 0x20 would turn it into the division
// sign. On other systems names compare exactly.
char32_t fold_case(char32_t c) {
#ifdef _WIN32
    if (c >= U'A' && c <= U'Z') return c + (U'a' - U'A');
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
#endif
    return c;
}

// Matches the bracket set starting at pattern[p] == '['. On success sets `end`
// to the index after the closing ']' and `hit` to whether c is in the set.
// Returns false when the set is not terminated (the '[' is then literal).
bool match_set(const std::u32string& pat, std::size_t p, char32_t c, std::size_t& end, bool& hit) {
    // `c` must already be folded, since just the set's own characters are folded here.
    std::size_t i = p + 1;
    bool negate = false;
    if (i < pat.size() && pat[i] == U'!') {
        negate = true;
        ++i;
    }
    const std::size_t first = i;
    bool in = false;
    // A ']' directly after '[' or '[!' is a member and does not close the set: "[]a]" matches ']'
    // or 'a'.
    while (i < pat.size() && (pat[i] != U']' || i == first)) {
        char32_t lo = fold_case(pat[i]);
        // A range needs a character other than ']' after the dash, so "[a-]" holds 'a' and '-'. A
        // reversed range such as "[c-a]" matches nothing.
        if (i + 2 < pat.size() && pat[i + 1] == U'-' && pat[i + 2] != U']') {
            const char32_t hi = fold_case(pat[i + 2]);
            if (lo <= c && c <= hi) in = true;
            i += 3;
        } else {
            if (c == lo) in = true;
            ++i;
        }
    }
    if (i >= pat.size()) return false;
    end = i + 1;
    hit = negate ? !in : in;
    return true;
}

// Greedy matching with one point of return, the latest '*'. For "ab.csv" and "*.csv" the star
// first takes nothing, then "a", then "ab", after which ".csv" matches to the end. Returning to an
// earlier star is unnecessary, because the latest one can absorb whatever the earlier one would
// have.
bool match_u32(const std::u32string& name, const std::u32string& pat) {
    std::size_t n = 0, p = 0;
    std::size_t star_p = std::u32string::npos, star_n = 0;
    while (n < name.size()) {
        bool advanced = false;
        if (p < pat.size()) {
            const char32_t pc = pat[p];
            const char32_t nc = fold_case(name[n]);
            if (pc == U'*') {
                star_p = p++;
                star_n = n;
                continue;
            }
            if (pc == U'?') {
                ++p;
                ++n;
                advanced = true;
            } else if (pc == U'[') {
                std::size_t end = 0;
                bool hit = false;
                if (match_set(pat, p, nc, end, hit)) {
                    // A closed set that misses leaves `advanced` false and falls through to the
                    // star retry below.
                    if (hit) {
                        p = end;
                        ++n;
                        advanced = true;
                    }
                } else if (nc == U'[') {
                    // An unterminated '[' is an ordinary character, so only the bracket itself is
                    // consumed.
                    ++p;
                    ++n;
                    advanced = true;
                }
            } else if (fold_case(pc) == nc) {
                ++p;
                ++n;
                advanced = true;
            }
        }
        if (advanced) continue;
        // Without a star there is nothing to retry, so the first mismatch is final.
        if (star_p == std::u32string::npos) return false;
        // Lets the star take one more character and restarts the pattern just after it.
        p = star_p + 1;
        n = ++star_n;
    }
    while (p < pat.size() && pat[p] == U'*') ++p;
    // With the name used up, only trailing stars may remain, since they can match nothing.
    return p == pat.size();
}

std::vector<std::u32string> split_components(std::string_view pattern) {
    std::vector<std::u32string> parts;
    std::size_t start = 0;
    while (true) {
        const auto slash = pattern.find('/', start);
        const auto piece =
            pattern.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // Empty pieces are dropped, so "/a//b.csv" gives {a, b.csv}, and a pattern of slashes
        // alone gives no parts.
        if (!piece.empty()) parts.push_back(utf8_decode(piece));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return parts;
}

std::vector<Path> iter_table_paths(const Path& source, std::string_view pattern, bool recursive) {
    const Path src = _as_path(source);
    // A single file is accepted even if its name does not match the pattern.
    if (!fs::is_directory(src)) return {src};
    return _glob_folder(src, pattern, recursive);
}

}  // namespace

Path path_from_utf8(std::string_view text) {
    // The char8_t string makes the path read the bytes as UTF-8, whatever the system's narrow
    // encoding is.
    return Path(std::u8string(text.begin(), text.end()));
}

Path _as_path(const Path& path) {
    // With an error code, exists() returns false instead of throwing, so a path that cannot be
    // queried is also reported as PathMissing.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) throw PathMissing("Path not found: " + format_path(path));
    return path;
}

Path default_hdf5_path(const Path& path) {
    return _with_suffix(path, ".h5");
}

// The suffix of the final component: from its last dot, provided that dot is
// neither the first nor the last character of the component.
std::string _path_suffix(const Path& p) {
    std::string name = path_utf8(p.filename());
    auto dot = name.rfind('.');
    // "a.tar.gz" gives ".gz", while ".hidden" and "name." give an empty suffix.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
    return name.substr(dot);
}

std::string _path_stem(const Path& p) {
    std::string name = path_utf8(p.filename());
    std::string suffix = _path_suffix(p);
    return name.substr(0, name.size() - suffix.size());
}

// Replaces the suffix or, where there is none, adds it: "x/run.csv" and "x/run" both become
// "x/run.h5" for ".h5".
Path _with_suffix(const Path& p, std::string_view suffix) {
    return p.parent_path() / path_from_utf8(_path_stem(p) + std::string(suffix));
}

bool _match_file_name(std::string_view name, std::string_view pattern) {
    return match_u32(utf8_decode(name), utf8_decode(pattern));
}

std::vector<Path> _glob_folder(const Path& folder, std::string_view pattern, bool recursive) {
    std::vector<Path> out;
    const auto parts = split_components(pattern);
    // A pattern without parts matches nothing; otherwise the empty comparison below would accept
    // everything.
    if (parts.empty()) return out;
    const auto matches = [&](const Path& entry) {
        if (is_temporary_name(path_utf8(entry.filename()))) return false;
        const Path rel = entry.lexically_relative(folder);
        std::vector<std::u32string> comps;
        for (const auto& c : rel) comps.push_back(utf8_decode(path_utf8(c)));
        if (comps.size() < parts.size()) return false;
        if (!recursive && comps.size() != parts.size()) return false;
        const std::size_t offset = comps.size() - parts.size();
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (!match_u32(comps[offset + i], parts[i])) return false;
        return true;
    };
    // One part without recursion can match direct children only, so the subfolders need no walk. A
    // pattern with more parts walks the tree even when not recursive, and `matches` filters by
    // depth.
    if (!recursive && parts.size() == 1) {
        for (const auto& entry : fs::directory_iterator(folder, fs::directory_options::skip_permission_denied))
            if (const std::string name = path_utf8(entry.path().filename());
                !is_temporary_name(name) && match_u32(utf8_decode(name), parts[0]))
                out.push_back(entry.path());
    } else {
        for (const auto& entry :
             fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied))
            if (matches(entry.path())) out.push_back(entry.path());
    }
    // Directory iteration has no fixed order; sorting makes the result repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<Path> _iter_parquet_paths(const Path& source, std::string_view pattern, bool recursive) {
    return iter_table_paths(source, pattern, recursive);
}

std::vector<Path> _iter_csv_paths(const Path& source, std::string_view pattern, bool recursive) {
    return iter_table_paths(source, pattern, recursive);
}

std::vector<Path> _iter_hdf5_paths(const Path& source, std::string_view pattern, bool recursive) {
    const Path src = _as_path(source);
    if (!fs::is_directory(src)) return {src};
    // The set keeps the paths sorted and unique when several searches contribute.
    std::set<Path> found;
    for (auto& p : _glob_folder(src, pattern, recursive)) found.insert(std::move(p));
    const FileFormat& hdf5 = format_info(Format::Hdf5);
    // The default pattern also brings in the format's other suffixes, starting from the second; a
    // custom pattern is used as given.
    if (pattern == hdf5.default_pattern())
        for (std::string_view suffix : hdf5.suffixes.subspan(1))
            for (auto& p : _glob_folder(src, "*" + std::string(suffix), recursive)) found.insert(std::move(p));
    return {found.begin(), found.end()};
}

std::vector<Path> find_mat_files(const Path& folder, std::string_view pattern, bool recursive) {
    std::error_code ec;
    // A missing folder ends up here too, because is_directory() with an error code returns false
    // for it.
    if (!fs::is_directory(folder, ec)) throw PathNotFolder("Not a folder: " + format_path(folder));
    std::vector<Path> out;
    for (auto& p : _glob_folder(folder, pattern, recursive))
        if (fs::is_regular_file(p, ec)) out.push_back(std::move(p));
    return out;
}

void _ensure_parent(const Path& file) {
    const Path parent = file.parent_path();
    // A bare file name has an empty parent, for which there is nothing to create.
    if (!parent.empty()) fs::create_directories(parent);
}

Path _resolve_mat_hdf5_destination(const Path& source, const Path& destination) {
    return resolve_destination(source, destination, Format::Hdf5);
}
Path _resolve_mat_parquet_destination(const Path& source, const Path& destination) {
    return resolve_destination(source, destination, Format::Parquet);
}
Path _resolve_csv_mat_destination(const Path& source, const Path& destination) {
    return resolve_destination(source, destination, Format::Mat);
}
Path _resolve_csv_hdf5_destination(const Path& source, const Path& destination) {
    return resolve_destination(source, destination, Format::Hdf5);
}
Path _resolve_csv_parquet_destination(const Path& source, const Path& destination) {
    return resolve_destination(source, destination, Format::Parquet);
}
Path _resolve_hdf5_parquet_destination(const Path& source, const Path& destination) {
    return resolve_destination(source, destination, Format::Parquet);
}

// A destination with a MAT suffix is the output file itself; anything else is taken as a folder
// that will hold default_name. Either way the needed folders are created before returning.
Path _resolve_mat_output_path(const Path& destination, std::string_view default_name) {
    if (has_format_suffix(destination, Format::Mat)) {
        _ensure_parent(destination);
        return destination;
    }
    fs::create_directories(destination);
    return destination / Path(std::string(default_name));
}

}  // namespace Quarnel
