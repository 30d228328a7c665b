// The byte stream between a supervised child process and its parent
// (supervised.h): a buffered writer on the child's end of a pipe and a
// reader on the parent's end that gives up at a deadline, and the encoding of
// library values and records on it.
//
// The encoding is this program's own and lives only as long as one pipe: it
// need not be stable. Counts are 64-bit little-endian words; arrays travel as
// their element bytes (generic elements value by value). The reader checks
// every count against the bytes it may still hand out (the child's memory
// limit) before it allocates anything.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "quarnel/records.h"
#include "quarnel/values.h"

namespace Quarnel::wire {

class Writer {
public:
    explicit Writer(int fd) : fd_(fd) {}
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer() = default;

    void bytes(const void* data, std::size_t n);
    void u8(std::uint8_t v) { bytes(&v, 1); }
    void u64(std::uint64_t v);
    void text(std::string_view s);
    void flush();
    // Whether anything was written yet.
    [[nodiscard]] bool started() const noexcept { return started_; }

private:
    void send(const void* data, std::size_t n);
    int fd_;
    bool started_ = false;
    std::vector<unsigned char> buffer_;
};

// Thrown by Reader when the stream ends early or the deadline passes.
struct Ended {};
struct TimedOut {};

class Reader {
public:
    Reader(int fd, std::chrono::steady_clock::time_point deadline, std::uint64_t budget)
        : fd_(fd), deadline_(deadline), budget_(budget) {}
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    void bytes(void* data, std::size_t n);
    std::uint8_t u8();
    std::uint64_t u64();
    std::string text();
    // A count of items of `item_size` bytes each, checked against the budget
    // (which it then takes).
    std::size_t count(std::size_t item_size);
    // Takes `n` bytes of the budget (Ended when they are not left).
    void take(std::uint64_t n);
    // Whether the stream has ended (reads one byte ahead).
    bool at_end();

private:
    bool fill();
    int fd_;
    std::chrono::steady_clock::time_point deadline_;
    std::uint64_t budget_;
    std::vector<unsigned char> buffer_ = std::vector<unsigned char>(std::size_t{1} << 16);
    std::size_t at_ = 0, end_ = 0;
};

// ---- values and records ------------------------------------------------------

void put(Writer& w, bool v);
void put(Writer& w, const std::string& v);
void put(Writer& w, const std::vector<std::string>& v);
void put(Writer& w, const DataArray& v);
void put(Writer& w, const DataValue& v);
void put(Writer& w, const ValueMap& v);
void put(Writer& w, const ArrayMap& v);
void put(Writer& w, const OrderedMap<ValueMap>& v);
// Records travel without their path (the parent knows which file it asked for).
void put(Writer& w, const ParquetDataFile& v);
void put(Writer& w, const Hdf5Contents& v);

void get(Reader& r, bool& v);
void get(Reader& r, std::string& v);
void get(Reader& r, std::vector<std::string>& v);
void get(Reader& r, DataArray& v);
void get(Reader& r, DataValue& v);
void get(Reader& r, ValueMap& v);
void get(Reader& r, ArrayMap& v);
void get(Reader& r, OrderedMap<ValueMap>& v);
void get(Reader& r, ParquetDataFile& v);
void get(Reader& r, Hdf5Contents& v);

}  // namespace Quarnel::wire
