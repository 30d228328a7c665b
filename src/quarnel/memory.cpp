/*
 * Works out how many bytes the process may still take, and formats and parses byte counts.
 * available_memory asks the system and the control group and keeps the smaller answer; kUnknown is
 * the largest 64-bit value, so a plain comparison prefers whichever figure is known.
 * record_read_budget and check_available_memory build on that result. The budget override is the
 * only state kept here; the memory figures are read afresh on each call.
 */
#include "quarnel/memory.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "quarnel/errors.h"

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

namespace Quarnel {

namespace {

constexpr std::uint64_t kUnknown = UINT64_MAX;

// The first number of a one-line file ("max" and missing files: unknown).
std::uint64_t number_in(const char* path) {
    std::ifstream in(path);
    std::string word;
    // The digit test also turns away a leading minus sign, which stoull would accept and wrap to a
    // huge number.
    if (!(in >> word) || word.empty() || !std::isdigit(static_cast<unsigned char>(word[0]))) return kUnknown;
    try {
        return std::stoull(word);
    } catch (...) {
        return kUnknown;
    }
}

// MemAvailable of /proc/meminfo in bytes.
std::uint64_t meminfo_available() {
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("MemAvailable:", 0) != 0) continue;
        // The label is 13 characters long; the number after it counts units of 1024 bytes.
        std::istringstream fields(line.substr(13));
        std::uint64_t kib = 0;
        if (fields >> kib) return kib * 1024;
    }
    return kUnknown;
}

// What the process's control group still allows (v2, then v1).
std::uint64_t cgroup_room() {
    std::string group;
    {
        // The v2 entry reads "0::" followed by the group's path. Without such an entry group stays
        // empty and base is the mount point itself.
        std::ifstream in("/proc/self/cgroup");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("0::", 0) == 0) group = line.substr(3);
    }
    const std::string base = "/sys/fs/cgroup" + (group == "/" ? std::string() : group);
    std::uint64_t limit = number_in((base + "/memory.max").c_str());
    std::uint64_t used = number_in((base + "/memory.current").c_str());
    // Limit and usage are replaced together at each fallback, so the subtraction below never mixes
    // figures of two groups.
    if (limit == kUnknown) {
        limit = number_in("/sys/fs/cgroup/memory.max");
        used = number_in("/sys/fs/cgroup/memory.current");
    }
    if (limit == kUnknown) {
        limit = number_in("/sys/fs/cgroup/memory/memory.limit_in_bytes");
        used = number_in("/sys/fs/cgroup/memory/memory.usage_in_bytes");
        // v1 reports "no limit" as a huge page-rounded number.
        if (limit >= (std::uint64_t{1} << 60)) limit = kUnknown;
    }
    if (limit == kUnknown) return kUnknown;
    if (used == kUnknown) used = 0;
    // Usage can stand above the limit, and the unsigned difference would then wrap to a huge
    // allowance.
    return limit > used ? limit - used : 0;
}

}  // namespace

std::uint64_t physical_memory() {
#if defined(__unix__) || defined(__APPLE__)
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0) return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
#endif
    // Without an answer from sysconf the machine is taken to have 8 GiB.
    return std::uint64_t{8} << 30;
}

std::uint64_t available_memory() {
    std::uint64_t room = meminfo_available();
    const std::uint64_t group = cgroup_room();
    if (group < room) room = group;
    return room == kUnknown ? physical_memory() : room;
}

std::uint64_t decoded_size_bound(std::optional<std::uint64_t> file_size) {
    constexpr std::uint64_t kExpansion = 1100;
    constexpr std::uint64_t kRoom = std::uint64_t{256} << 20;
    if (!file_size) return kRoom;
    // Tested by division, since the product itself could overflow. A file of 1 MiB gives 1100 +
    // 256 = 1356 MiB.
    if (*file_size > (UINT64_MAX - kRoom) / kExpansion) return UINT64_MAX;
    return *file_size * kExpansion + kRoom;
}

namespace {
std::uint64_t g_record_budget = 0;
}

std::uint64_t record_read_budget() {
    // Zero means no override, so a budget of zero bytes cannot be set.
    if (g_record_budget != 0) return g_record_budget;
    return std::min(physical_memory() / 4, available_memory());
}

void set_record_read_budget(std::uint64_t bytes) {
    g_record_budget = bytes;
}

std::string byte_count(std::uint64_t n) {
    static const char* const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    double v = static_cast<double>(n);
    int u = 0;
    // The bound on u keeps the index inside units. 1536 is divided once and prints as "1536 bytes
    // (1.5 KiB)".
    while (v >= 1024 && u < 4) {
        v /= 1024;
        ++u;
    }
    if (u == 0) return std::to_string(n) + " bytes";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%llu bytes (%.1f %s)", static_cast<unsigned long long>(n), v, units[u]);
    return buf;
}

void check_available_memory(std::uint64_t bytes, std::string_view what) {
    const std::uint64_t room = available_memory();
    if (bytes > room)
        throw InvalidValue(std::string(what) + " needs " + byte_count(bytes) + ", more than the " + byte_count(room) +
                           " of memory this process may still take");
}

std::uint64_t parse_byte_size(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::uint64_t n = 0;
    std::size_t digits = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
        // Below this bound n * 10 + 9 still fits, so the next digit cannot overflow.
        if (n > (UINT64_MAX - 9) / 10) return 0;
        n = n * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    if (digits == 0) return 0;
    std::string unit;
    // All that follows the digits is the unit, spaces left out: "16 MB" gives "mb" and 16 << 20 =
    // 16777216. Fractions are refused, as "1.5G" leaves the unit ".5g".
    for (; i < text.size(); ++i)
        if (!std::isspace(static_cast<unsigned char>(text[i])))
            unit += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    int shift = 0;
    if (unit.empty() || unit == "b")
        shift = 0;
    else if (unit == "k" || unit == "kb" || unit == "kib")
        shift = 10;
    else if (unit == "m" || unit == "mb" || unit == "mib")
        shift = 20;
    else if (unit == "g" || unit == "gb" || unit == "gib")
        shift = 30;
    else if (unit == "t" || unit == "tb" || unit == "tib")
        shift = 40;
    else
        return 0;
    // Refuses numbers whose high bits the shift would push out: 16777215T still fits, 16777216T
    // gives 0.
    if (shift && n > (UINT64_MAX >> shift)) return 0;
    return n << shift;
}

}  // namespace Quarnel
