#include "quarnel/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <system_error>

#include "quarnel/errors.h"
#include "quarnel/files.h"
#include "quarnel/printing.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif
#endif

namespace fs = std::filesystem;

namespace Quarnel {

namespace {

constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTag = 16;  // hexadecimal digits of the random part

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The system's reason in the program's words: a directory is a folder.
std::string plain_reason(int error) {
    if (error == EISDIR) return "it is a folder";
    return std::error_code(error != 0 ? error : EIO, std::generic_category()).message();
}

[[noreturn]] void fail_on(const fs::path& target, int error) {
    throw InvalidValue("Cannot write " + format_path(target) + " (" + plain_reason(error) + ")");
}

[[noreturn]] void output_exists(const fs::path& target) {
    throw OutputExists("Output already exists: " + format_path(target));
}

#if !defined(_WIN32)
// fsync of a file or folder by path; the error number, or 0.
int sync_path(const fs::path& p, bool folder) {
    const int fd = ::open(p.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = 0;
    if (::fsync(fd) != 0) error = errno;
    ::close(fd);
    // Some file systems cannot sync a folder; the rename itself stands.
    if (folder && (error == EINVAL || error == ENOTSUP)) error = 0;
    return error;
}

// Renames without ever replacing a file: the error number, or 0.
int rename_no_replace(const fs::path& from, const fs::path& to) {
#if defined(__linux__) && defined(SYS_renameat2)
    constexpr unsigned kNoReplace = 1;  // RENAME_NOREPLACE
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), kNoReplace) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
    // A hard link fails with EEXIST when the name is taken.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST) return EEXIST;
    // A file system without hard links: the last check is not atomic.
    std::error_code ec;
    if (fs::exists(to, ec)) return EEXIST;
    if (std::rename(from.c_str(), to.c_str()) != 0) return errno;
    return 0;
}
#endif

}  // namespace

AtomicFile::AtomicFile(const fs::path& target, bool overwrite) : target_(target), overwrite_(overwrite) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    const fs::path folder = target.parent_path();
    std::string name = path_utf8(target.filename());
    // File names are limited to 255 bytes on common file systems: a target
    // whose own name fits must not fail for its temporary name. The copy of the
    // name is shortened (at a character boundary) to leave room for the rest.
    constexpr std::size_t kMaxName = 255;
    const std::size_t fixed = 1 + 1 + kTag + kTempSuffix.size();  // ".", ".", the tag and ".tmp"
    if (fixed + name.size() > kMaxName) {
        std::size_t keep = kMaxName - fixed;
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
        name.resize(keep);
    }
    int error = 0;
    for (int attempt = 0; attempt < 32; ++attempt) {
        char tag[kTag + 1];
        std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(rng()));
        const fs::path candidate = folder / path_from_utf8("." + name + "." + tag + std::string(kTempSuffix));
        // Reserve the name: "x" fails when the file exists (a link is never followed).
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
        if (error != EEXIST) break;
    }
    fail_on(target, error != 0 ? error : EACCES);
}

AtomicFile::~AtomicFile() {
    if (!committed_ && !temp_.empty()) {
        std::error_code ec;
        fs::remove(temp_, ec);
    }
}

void AtomicFile::commit() {
#if defined(_WIN32)
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (overwrite_ ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExW(temp_.c_str(), target_.c_str(), flags)) {
        const DWORD e = GetLastError();
        if (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS) output_exists(target_);
        throw InvalidValue("Cannot write " + format_path(target_) + " (" +
                           std::system_category().message(static_cast<int>(e)) + ")");
    }
    committed_ = true;
#else
    if (const int e = sync_path(temp_, false); e != 0) fail_on(target_, e);
    if (overwrite_) {
        if (std::rename(temp_.c_str(), target_.c_str()) != 0) fail_on(target_, errno);
    } else if (const int e = rename_no_replace(temp_, target_); e != 0) {
        if (e == EEXIST) output_exists(target_);
        fail_on(target_, e);
    }
    committed_ = true;
    // The file is in place; a folder that cannot be synced does not undo that.
    const fs::path folder = target_.parent_path();
    (void)sync_path(folder.empty() ? fs::path(".") : folder, true);
#endif
}

void AtomicFile::rethrow_naming_target() const {
    try {
        throw;
    } catch (const fs::filesystem_error& e) {
        fail_on(target_, e.code().value());
    } catch (const Error& e) {
        std::string message = e.what();
        const std::string temp = path_utf8(temp_), target = path_utf8(target_);
        bool changed = false;
        for (std::size_t at = message.find(temp); !temp.empty() && at != std::string::npos;
             at = message.find(temp, at + target.size())) {
            message.replace(at, temp.size(), target);
            changed = true;
        }
        // A failure of a file-format component names what failed inside the
        // file; the caller reads which file that was.
        const std::string_view kind = e.kind();
        if (!changed && message.find(target) == std::string::npos && (kind == "HDF5Error" || kind == "MATError")) {
            message = "Cannot write " + format_path(target_) + ": " + message;
            changed = true;
        }
        if (!changed) throw;
        e.rethrow_with(message);
    }
    throw;  // any other exception, unchanged (not reached: the try rethrows it)
}

bool is_temporary_name(std::string_view name) noexcept {
    const std::size_t tail = 1 + kTag + kTempSuffix.size();  // ".<tag>.tmp"
    if (name.size() < 1 + tail || name.front() != '.' || !name.ends_with(kTempSuffix)) return false;
    const std::string_view tag = name.substr(name.size() - kTempSuffix.size() - kTag, kTag);
    if (name[name.size() - tail] != '.') return false;
    for (char c : tag)
        if (!is_hex(c)) return false;
    return true;
}

}  // namespace Quarnel
