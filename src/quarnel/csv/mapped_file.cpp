/*
 * Presents a file's whole content as one contiguous run of bytes. The constructor maps a non-empty
 * regular file; when mapping fails, or the path is not a regular file, a stream read fills buffer_
 * instead. Either way data_ and size_ end up describing the bytes, and mapped_ tells the
 * destructor whether there is a mapping to release.
 */
#include "quarnel/csv/mapped_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "quarnel/errors.h"

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#define QUARNEL_CSV_MMAP 1
#endif

namespace Quarnel::csv {

namespace {

[[noreturn]] void fail(const std::filesystem::path& path, const char* what) {
    throw InvalidValue(std::string("Could not ") + what + " " + path.string() + ": " + std::strerror(errno));
}

}  // namespace

MappedFile::MappedFile(const std::filesystem::path& path) {
#ifdef QUARNEL_CSV_MMAP
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(path, "open");
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // close() may overwrite errno, and fail() builds its message from errno, so the fstat
        // error is put back first.
        int saved = errno;
        ::close(fd);
        errno = saved;
        fail(path, "read");
    }
    if (S_ISREG(st.st_mode)) {
        size_ = static_cast<std::size_t>(st.st_size);
        if (size_ > 0) {
#ifdef MAP_POPULATE
            const int flags = MAP_PRIVATE | MAP_POPULATE;  // one bulk fault instead of one per page
#else
            const int flags = MAP_PRIVATE;
#endif
            void* p = ::mmap(nullptr, size_, PROT_READ, flags, fd, 0);
            if (p != MAP_FAILED) {
                ::madvise(p, size_, MADV_SEQUENTIAL);
                data_ = static_cast<const char*>(p);
                mapped_ = true;
            }
        }
        ::close(fd);
        // A mapping outlives its descriptor, so closing first is fine. An empty file also ends
        // here, with data_ null and size_ 0, because mmap rejects a zero length.
        if (mapped_ || size_ == 0) return;
    } else {
        ::close(fd);
    }
#endif
    // Not mappable (or no mmap here): one read into a buffer.
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(path, "open");
    buffer_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) fail(path, "read");
    data_ = buffer_.data();
    size_ = buffer_.size();
}

MappedFile::~MappedFile() {
#ifdef QUARNEL_CSV_MMAP
    if (mapped_) ::munmap(const_cast<char*>(data_), size_);
#endif
}

}  // namespace Quarnel::csv
