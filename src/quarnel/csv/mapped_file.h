// Read-only view of a whole file: memory-mapped where the system offers it,
// so a large table is never held twice (the mapping's pages are the page
// cache's own). Elsewhere the file is read into one buffer.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace Quarnel::csv {

class MappedFile {
public:
    // InvalidValue when the file cannot be opened or read.
    explicit MappedFile(const std::filesystem::path& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    [[nodiscard]] std::string_view bytes() const noexcept { return {data_, size_}; }

private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
    std::string buffer_;  // used where the file is not mapped
};

}  // namespace Quarnel::csv
