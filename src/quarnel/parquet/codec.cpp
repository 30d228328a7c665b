/*
 * Accepts an engine name only on an exact, case-sensitive match; any other name is quoted in the
 * exception.
 */
#include "quarnel/parquet/codec.h"

#include "quarnel/errors.h"

namespace Quarnel::parquet {

void check_engine(std::string_view engine) {
    if (engine == "auto" || engine == ENGINE_NAME) return;
    throw Quarnel::InvalidValue("Unknown Parquet engine '" + std::string(engine) + "'; expected 'auto' or '" +
                                ENGINE_NAME + "'");
}

}  // namespace Quarnel::parquet
