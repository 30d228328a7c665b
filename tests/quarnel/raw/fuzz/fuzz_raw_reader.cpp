// libFuzzer target: the raw-signal reader and its summary on any bytes, read
// as int16 and as float32. A read must give size / sample-size samples and
// fail only with the library's size message.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "quarnel/errors.h"
#include "quarnel/raw/raw_files.h"

namespace {

// Removed when the run ends (kept alive past static destruction for that).
const std::string& scratch_path() {
    static const std::string* const path = [] {
        auto* p = new std::string("/tmp/ondrel-fuzz-raw-" + std::to_string(::getpid()) + ".sig");
        std::atexit([] { std::remove(scratch_path().c_str()); });
        return p;
    }();
    return *path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = scratch_path();
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    for (const char* dtype : {"int16", "float32"}) {
        const std::size_t item = dtype[0] == 'i' ? 2 : 4;
        try {
            Quarnel::RawSignalFile r =
                Quarnel::read_raw_signal_file(path, 1000.0, {.dtype = std::string(dtype), .register_vectors = false});
            if (size % item != 0 || r.n_samples() != size / item) __builtin_trap();
            std::ostringstream out;
            Quarnel::print_raw_signal_summary(r, out);
        } catch (const Quarnel::InvalidValue&) {
            if (size % item == 0) __builtin_trap();  // only the size may be refused
        }
    }
    return 0;
}
