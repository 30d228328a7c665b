/*
 * Maps a file into memory for reading, loads it through a stream when it cannot be mapped, and
 * also reads files in pieces. The MappedFile constructor takes over what map() returns or else
 * fills buffer_ and points data_ at it. The mapped_ flag then tells the destructor and
 * release_before whether there are pages to give back. FileReader stands apart and shares just the
 * error helper.
 */
#include "quarnel/mapped_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "quarnel/errors.h"

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#define QUARNEL_MMAP 1
#endif

namespace Quarnel {

namespace {

// The reason comes from errno, so call it before another library call can overwrite it.
[[noreturn]] void fail(const std::filesystem::path& path, const char* what) {
    throw InvalidValue(std::string("Could not ") + what + " " + path.string() + ": " + std::strerror(errno));
}

}  // namespace

std::optional<MappedFile> MappedFile::map(const std::filesystem::path& path) noexcept {
#ifdef QUARNEL_MMAP
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    void* p = MAP_FAILED;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
#ifdef MAP_POPULATE
        const int flags = MAP_PRIVATE | MAP_POPULATE;  // one bulk fault instead of one per page
#else
        const int flags = MAP_PRIVATE;
#endif
        p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, flags, fd, 0);
    }
    ::close(fd);
    // A mapping outlives its descriptor, so fd could be closed before this test.
    if (p == MAP_FAILED) return std::nullopt;
    ::madvise(p, static_cast<std::size_t>(st.st_size), MADV_SEQUENTIAL);
    MappedFile file;
    file.data_ = static_cast<const char*>(p);
    file.size_ = static_cast<std::size_t>(st.st_size);
    file.mapped_ = true;
    return file;
#else
    (void)path;
    return std::nullopt;
#endif
}

MappedFile::MappedFile(const std::filesystem::path& path) {
    if (std::optional<MappedFile> mapped = map(path)) {
        // The swaps leave the temporary with mapped_ false, so its destructor does not unmap the
        // pages taken over.
        std::swap(data_, mapped->data_);
        std::swap(size_, mapped->size_);
        std::swap(mapped_, mapped->mapped_);
        return;
    }
    // Not mappable (empty, not a regular file, or no mmap here): one read into a buffer.
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(path, "open");
    buffer_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) fail(path, "read");
    data_ = buffer_.data();
    size_ = buffer_.size();
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)),
      buffer_(std::move(other.buffer_)) {
    // A short string stores its characters inside the object, so the moved buffer can have a new
    // address.
    if (!mapped_) data_ = buffer_.data();
}

void MappedFile::release_before(std::size_t end) noexcept {
#ifdef QUARNEL_MMAP
    if (!mapped_) return;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Rounds down to a page: with 4096-byte pages, end 10000 gives 8192, and the page still being
    // read stays.
    end = std::min(end, size_) / page * page;
    if (end > 0) ::madvise(const_cast<char*>(data_), end, MADV_DONTNEED);
#else
    (void)end;
#endif
}

MappedFile::~MappedFile() {
#ifdef QUARNEL_MMAP
    if (mapped_) ::munmap(const_cast<char*>(data_), size_);
#endif
}

FileReader::FileReader(const std::filesystem::path& path) : path_(path), in_(path, std::ios::binary) {
    if (!in_) fail(path_, "open");
}

std::size_t FileReader::read(char* to, std::size_t size) {
    in_.read(to, static_cast<std::streamsize>(size));
    if (in_.bad()) fail(path_, "read");
    return static_cast<std::size_t>(in_.gcount());
}

void FileReader::rewind() {
    // Reaching the end sets the fail bit, which would make the seek fail.
    in_.clear();
    in_.seekg(0);
    if (!in_) fail(path_, "read");
}

}  // namespace Quarnel
