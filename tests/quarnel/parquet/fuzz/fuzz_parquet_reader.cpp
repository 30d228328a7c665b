// libFuzzer target: the Parquet reader must turn any input into a table or a
// Quarnel error, never a crash, a hang or an unbounded allocation.
#include <cstddef>
#include <cstdint>

#include "quarnel/errors.h"
#include "quarnel/parquet/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        Quarnel::parquet::Table t = Quarnel::parquet::read_parquet_buffer(data, size);
        (void)t.num_rows();
        // Feed what was read back through the writer, which must accept it.
        if (!t.columns.empty()) {
            std::vector<uint8_t> again = Quarnel::parquet::write_parquet_buffer(t);
            Quarnel::parquet::Table u = Quarnel::parquet::read_parquet_buffer(again.data(), again.size());
            if (u.num_rows() != t.num_rows() || u.columns.size() != t.columns.size()) __builtin_trap();
        }
    } catch (const Quarnel::InvalidValue&) {}
    return 0;
}
