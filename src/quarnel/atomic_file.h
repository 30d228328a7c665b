// Complete or not at all: every file the library writes is written under a
// temporary name beside its destination and renamed into place once, when it
// is complete.
//
//   write_atomically(out, overwrite, [&](const Path& file) { write_everything_to(file); });
//
// The temporary file is created exclusively under a random hidden name that
// ends in ".tmp" (so no file pattern or folder selection of the library takes
// it for a data file), is synced before the rename (and the folder after it),
// and is removed on every failure. Without `overwrite` the rename never
// replaces a file: when another writer got there first, the commit fails with
// OutputExists "Output already exists: {target}", whatever was checked before.
#pragma once

#include <filesystem>
#include <string_view>
#include <utility>

namespace Quarnel {

class AtomicFile {
public:
    // Reserves the temporary name; a failure names the target and the
    // system's reason.
    explicit AtomicFile(const std::filesystem::path& target, bool overwrite = true);
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();  // removes the temporary file unless committed

    // Where the content is written.
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return temp_; }
    [[nodiscard]] const std::filesystem::path& target() const noexcept { return target_; }

    // Syncs the temporary file, renames it to the target (without replacing
    // one when overwriting is off) and syncs the folder.
    void commit();

    // Called in a catch block: rethrows the error being handled so that it
    // names the target instead of the temporary file (library errors keep
    // their kind; file-system errors become InvalidValue "Cannot write
    // {target} ({reason})"). Other exceptions pass unchanged.
    [[noreturn]] void rethrow_naming_target() const;

private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
    bool overwrite_ = true;
    bool committed_ = false;
};

// Writes `target` through `write(temporary path)` and commits it; a failure
// anywhere leaves nothing behind and is reported about the target.
template <class Write>
void write_atomically(const std::filesystem::path& target, bool overwrite, Write&& write) {
    AtomicFile file(target, overwrite);
    try {
        std::forward<Write>(write)(file.path());
        file.commit();
    } catch (...) {
        file.rethrow_naming_target();
    }
}

// The same, unless the caller already writes `target` through an AtomicFile of
// its own (`into`, non-null): the content then goes into that file, which the
// caller commits, so a save of several steps still renames once.
template <class Write>
void write_atomically(const std::filesystem::path& target, bool overwrite, const AtomicFile* into, Write&& write) {
    if (into != nullptr) {
        std::forward<Write>(write)(into->path());
        return;
    }
    write_atomically(target, overwrite, std::forward<Write>(write));
}

// Whether a file name has the shape of AtomicFile's temporary names.
[[nodiscard]] bool is_temporary_name(std::string_view file_name) noexcept;

}  // namespace Quarnel
