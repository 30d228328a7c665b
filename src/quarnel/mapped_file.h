// Read-only view of a whole file: memory-mapped where the system offers it,
// so a large file is never held twice (the mapping's pages are the page
// cache's own). Elsewhere the file is read into one buffer. FileReader reads
// a file in pieces instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace Quarnel {

class MappedFile {
public:
    // The whole file, mapped or else read into a buffer. InvalidValue when it
    // cannot be opened or read ("Could not open <path>: <reason>").
    explicit MappedFile(const std::filesystem::path& path);
    // The mapping alone: nothing when the file is not a non-empty regular file
    // this system can map (the caller then reads it its own way). Never throws.
    [[nodiscard]] static std::optional<MappedFile> map(const std::filesystem::path& path) noexcept;

    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&&) = delete;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    [[nodiscard]] std::string_view bytes() const noexcept { return {data_, size_}; }
    [[nodiscard]] std::span<const std::uint8_t> data() const noexcept {
        return {reinterpret_cast<const std::uint8_t*>(data_), size_};
    }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }

    // Gives the pages wholly before byte `end` back to the system: a reader
    // that has passed them keeps its memory to what lies ahead (they come
    // back from the file, should it look again). Nothing for a read buffer.
    void release_before(std::size_t end) noexcept;

private:
    MappedFile() = default;

    const char* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
    std::string buffer_;  // used where the file is not mapped
};

// A file read front to back in pieces, for readers whose memory follows the
// piece, not the file. InvalidValue as MappedFile's.
class FileReader {
public:
    explicit FileReader(const std::filesystem::path& path);
    // Up to `size` next bytes into `to`; 0 at the end.
    [[nodiscard]] std::size_t read(char* to, std::size_t size);
    void rewind();

private:
    std::filesystem::path path_;
    std::ifstream in_;
};

}  // namespace Quarnel
