/*
 * Selects input files by wildcard, works out where output goes, and writes output through a
 * temporary file that replaces its target by rename. Patterns are split at "/" and decoded to code
 * points, then matched component by component against directory entries; the source selectors
 * build on that one folder walk. The destination resolvers share a single rule and create the
 * folders they need as a side effect. A TemporaryFile is constructed first, written through its
 * path and then committed; without a commit its destructor deletes the file.
 */
#include "quarnel/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <set>
#include <system_error>

#include "quarnel/errors.h"
#include "quarnel/printing.h"
#include "quarnel/text.h"
#include "quarnel/values.h"

namespace fs = std::filesystem;

namespace Quarnel {

namespace {

// Both sides of a comparison must pass through here. On Windows, ASCII and Latin-1 capitals become
// small letters, so U+00C4 turns into U+00E4; U+00D7 is left out because it is a sign, not a
// letter. Elsewhere the character comes back unchanged, which keeps matching case-sensitive.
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
    std::size_t i = p + 1;
    bool negate = false;
    if (i < pat.size() && pat[i] == U'!') {
        negate = true;
        ++i;
    }
    // A "]" in first position is a member, not the end: "[]a]" holds "]" and "a", and "[!]]" means
    // anything but "]".
    const std::size_t first = i;
    bool in = false;
    while (i < pat.size() && (pat[i] != U']' || i == first)) {
        char32_t lo = fold_case(pat[i]);
        // A "-" forms a range only between two members. In "[a-]" the character after "-" closes
        // the set, so "a" and "-" are taken as single members.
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

// Greedy matching that backtracks to the latest "*" only; an earlier star never needs another try,
// since the later one can absorb whatever it would have. For "a.b.csv" against "*.csv", the star
// first takes nothing, then "a", then "a." as each attempt fails, and with "a.b" taken the rest
// matches.
bool match_u32(const std::u32string& name, const std::u32string& pat) {
    std::size_t n = 0, p = 0;
    std::size_t star_p = std::u32string::npos, star_n = 0;
    while (n < name.size()) {
        bool advanced = false;
        if (p < pat.size()) {
            const char32_t pc = pat[p];
            const char32_t nc = fold_case(name[n]);
            if (pc == U'*') {
                // Remembers the star and the name position where its run begins; the run starts
                // out empty.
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
                    if (hit) {
                        p = end;
                        ++n;
                        advanced = true;
                    }
                } else if (nc == U'[') {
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
        if (star_p == std::u32string::npos) return false;
        // Mismatch after a star: resume just behind it with its run one character longer.
        p = star_p + 1;
        n = ++star_n;
    }
    while (p < pat.size() && pat[p] == U'*') ++p;
    // The name is used up, so whatever remains of the pattern may only be stars, which match
    // nothing.
    return p == pat.size();
}

std::vector<std::u32string> split_components(std::string_view pattern) {
    std::vector<std::u32string> parts;
    std::size_t start = 0;
    while (true) {
        const auto slash = pattern.find('/', start);
        const auto piece =
            pattern.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // Empty pieces are dropped, so "a//b/" gives "a" and "b", and an empty pattern gives no
        // components at all.
        if (!piece.empty()) parts.push_back(utf8_decode(piece));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return parts;
}

std::vector<Path> iter_table_paths(const Path& source, std::string_view pattern, bool recursive) {
    // Checked before the folder test; otherwise a missing path would count as "not a directory"
    // and be returned as if it were a file.
    const Path src = _as_path(source);
    if (!fs::is_directory(src)) return {src};
    return _glob_folder(src, pattern, recursive);
}

}  // namespace

Path path_from_utf8(std::string_view text) {
    return Path(std::u8string(text.begin(), text.end()));
}

Path _as_path(const Path& path) {
    std::error_code ec;
    // The error_code overload does not throw: a path whose status cannot be determined counts as
    // missing too.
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
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
    return name.substr(dot);
}

// Relies on the _path_suffix rule, so "a.tar.gz" gives "a.tar", while ".profile" has no suffix and
// stays whole.
std::string _path_stem(const Path& p) {
    std::string name = path_utf8(p.filename());
    std::string suffix = _path_suffix(p);
    return name.substr(0, name.size() - suffix.size());
}

Path _with_suffix(const Path& p, std::string_view suffix) {
    return p.parent_path() / path_from_utf8(_path_stem(p) + std::string(suffix));
}

TemporaryFile::TemporaryFile(const std::filesystem::path& target) : target_(target) {
    // One generator per thread, so concurrent constructions need no lock.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    std::filesystem::path folder = target.parent_path();
    std::string name = path_utf8(target.filename());
    std::string ext = _path_suffix(target);
    // File names are limited to 255 bytes on common file systems: a target whose
    // own name fits must not fail for its temporary name. The copy of the name
    // is shortened (at a character boundary) to leave room for the rest.
    constexpr std::size_t kMaxName = 255, kTag = 16;
    const std::size_t fixed = 1 + 4 + kTag;  // ".", ".tmp" and the random tag
    // A suffix too long to fit beside the fixed parts is given up entirely, which also keeps the
    // subtraction below from wrapping around.
    if (fixed + ext.size() > kMaxName) ext.clear();
    if (fixed + name.size() + ext.size() > kMaxName) {
        // With ".csv" as suffix, 255 - 21 - 4 leaves 230 bytes of the name. The loop then steps
        // back over UTF-8 continuation bytes, so the cut never splits a character.
        std::size_t keep = kMaxName - fixed - ext.size();
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
        name.resize(keep);
    }
    const std::string base = "." + name + ".tmp";
    int error = 0;
    for (int attempt = 0; attempt < 32; ++attempt) {
        // 16 hexadecimal digits and the terminating null.
        char tag[17];
        std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(rng()));
        std::filesystem::path candidate = folder / (base + tag + ext);
        // Reserve the name: "x" fails when the file exists.
        errno = 0;
#if defined(_WIN32)
        std::FILE* f = _wfopen(candidate.c_str(), L"wbx");
#else
        std::FILE* f = std::fopen(candidate.c_str(), "wbx");
#endif
        error = errno;
        if (f != nullptr) {
            std::fclose(f);
            temp_ = candidate;
            return;
        }
        // Only a name collision is worth another random tag; other errors, such as a missing
        // folder, would come back on each attempt.
        if (error != EEXIST) break;
    }
    throw std::filesystem::filesystem_error("cannot create a file beside the output", target,
                                            std::error_code(error != 0 ? error : EACCES, std::generic_category()));
}

TemporaryFile::~TemporaryFile() {
    if (!committed_ && !temp_.empty()) {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove(temp_, ec);
    }
}

void TemporaryFile::commit() {
    // If the rename throws, committed_ stays false and the destructor still removes the temporary
    // file.
    std::filesystem::rename(temp_, target_);
    committed_ = true;
}

void TemporaryFile::rethrow_naming_target() const {
    try {
        // Rethrows the exception in flight so that its type can be examined; with none in flight
        // this ends the program. Anything not derived from Error finds no handler here and passes
        // on.
        throw;
    } catch (const Error& e) {
        std::string message = e.what();
        const std::string temp = path_utf8(temp_), target = path_utf8(target_);
        bool changed = false;
        // The search resumes behind the inserted target name, so replaced text is not scanned
        // again. An empty temporary name would match everywhere and is excluded.
        for (std::size_t at = message.find(temp); !temp.empty() && at != std::string::npos;
             at = message.find(temp, at + target.size())) {
            message.replace(at, temp.size(), target);
            changed = true;
        }
        if (!changed) throw;
        // Error is abstract and its concrete type is unknown here, so the kind name picks the
        // class to throw. A kind added to errors.h needs a line here too, or it turns into
        // InvalidValue.
        const std::string_view kind = e.kind();
        if (kind == "PathMissing") throw PathMissing(message);
        if (kind == "PathIsFolder") throw PathIsFolder(message);
        if (kind == "PathNotFolder") throw PathNotFolder(message);
        if (kind == "NameMissing") throw NameMissing(message);
        if (kind == "WrongKind") throw WrongKind(message);
        if (kind == "OutputExists") throw OutputExists(message);
        if (kind == "RegistryState") throw RegistryState(message);
        if (kind == "ComponentMissing") throw ComponentMissing(message);
        throw InvalidValue(message);
    }
}

bool _match_file_name(std::string_view name, std::string_view pattern) {
    return match_u32(utf8_decode(name), utf8_decode(pattern));
}

std::vector<Path> _glob_folder(const Path& folder, std::string_view pattern, bool recursive) {
    std::vector<Path> out;
    const auto parts = split_components(pattern);
    if (parts.empty()) return out;
    const auto matches = [&](const Path& entry) {
        const Path rel = entry.lexically_relative(folder);
        std::vector<std::u32string> comps;
        for (const auto& c : rel) comps.push_back(utf8_decode(path_utf8(c)));
        // Must come before the offset is computed, since the unsigned subtraction would wrap
        // around.
        if (comps.size() < parts.size()) return false;
        if (!recursive && comps.size() != parts.size()) return false;
        const std::size_t offset = comps.size() - parts.size();
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (!match_u32(comps[offset + i], parts[i])) return false;
        return true;
    };
    // A single component needs only the folder's own entries. A pattern with "/" walks the whole
    // tree even when not recursive, and the depth check in matches discards the rest.
    if (!recursive && parts.size() == 1) {
        for (const auto& entry : fs::directory_iterator(folder, fs::directory_options::skip_permission_denied))
            if (match_u32(utf8_decode(path_utf8(entry.path().filename())), parts[0])) out.push_back(entry.path());
    } else {
        for (const auto& entry :
             fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied))
            if (matches(entry.path())) out.push_back(entry.path());
    }
    // Directory iteration has no specified order; sorting makes the result repeatable.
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
    // The set merges the results of both patterns into one ascending order without duplicates.
    std::set<Path> found;
    for (auto& p : _glob_folder(src, pattern, recursive)) found.insert(std::move(p));
    if (pattern == "*.h5")
        for (auto& p : _glob_folder(src, "*.hdf5", recursive)) found.insert(std::move(p));
    return {found.begin(), found.end()};
}

std::vector<Path> find_mat_files(const Path& folder, std::string_view pattern, bool recursive) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) throw PathNotFolder("Not a folder: " + format_path(folder));
    std::vector<Path> out;
    // _glob_folder does not look at what an entry is, so a folder named "x.mat" is filtered out
    // here.
    for (auto& p : _glob_folder(folder, pattern, recursive))
        if (fs::is_regular_file(p, ec)) out.push_back(std::move(p));
    return out;
}

bool _has_extension(const Path& path, std::initializer_list<std::string_view> extensions) {
    // A name such as ".mat" has no extension by the standard library's rule, so as a destination
    // it is treated as a folder.
    const std::string ext = lower(path_utf8(path.extension()));
    if (ext.empty()) return false;
    return std::any_of(extensions.begin(), extensions.end(), [&](std::string_view e) { return lower(e) == ext; });
}

void _ensure_parent(const Path& file) {
    const Path parent = file.parent_path();
    if (!parent.empty()) fs::create_directories(parent);
}

Path _resolve_destination(const Path& source, const Path& destination,
                          std::initializer_list<std::string_view> extensions, std::string_view default_extension) {
    if (_has_extension(destination, extensions)) {
        _ensure_parent(destination);
        return destination;
    }
    fs::create_directories(destination);
    // The extension is appended, not substituted: "a.b.csv" has the stem "a.b" and becomes
    // "a.b.h5", where replacing the extension would lose ".b". A destination like "out/v1.2" is a
    // folder, because ".2" is not in the list.
    Path out = destination / source.stem();
    out += Path(std::u8string(default_extension.begin(), default_extension.end()));
    return out;
}

Path _resolve_mat_hdf5_destination(const Path& source, const Path& destination) {
    return _resolve_destination(source, destination, {".hdf5", ".h5"}, ".h5");
}
Path _resolve_mat_parquet_destination(const Path& source, const Path& destination) {
    return _resolve_destination(source, destination, {".pq", ".parquet"}, ".parquet");
}
Path _resolve_csv_mat_destination(const Path& source, const Path& destination) {
    return _resolve_destination(source, destination, {".mat"}, ".mat");
}
Path _resolve_csv_hdf5_destination(const Path& source, const Path& destination) {
    return _resolve_destination(source, destination, {".hdf5", ".h5"}, ".h5");
}
Path _resolve_csv_parquet_destination(const Path& source, const Path& destination) {
    return _resolve_destination(source, destination, {".pq", ".parquet"}, ".parquet");
}
Path _resolve_hdf5_parquet_destination(const Path& source, const Path& destination) {
    return _resolve_destination(source, destination, {".pq", ".parquet"}, ".parquet");
}

// Follows the same rule as _resolve_destination, but there is no source to take a stem from, so
// the caller supplies the complete file name.
Path _resolve_mat_output_path(const Path& destination, std::string_view default_name) {
    if (_has_extension(destination, {".mat"})) {
        _ensure_parent(destination);
        return destination;
    }
    fs::create_directories(destination);
    return destination / Path(std::string(default_name));
}

}  // namespace Quarnel
