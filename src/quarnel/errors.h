// Error kinds of the Quarnel data library.
//
// Every library failure is thrown as one of these kinds, all derived from
// Quarnel::Error. `kind()` returns the kind's printed name ("PathMissing", ...),
// which converters print in their SKIP lines.
#pragma once

#include <stdexcept>
#include <string>

namespace Quarnel {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    [[nodiscard]] virtual const char* kind() const noexcept = 0;
    // Throws an error of the same kind with another message.
    [[noreturn]] virtual void rethrow_with(const std::string& message) const = 0;
};

#define QUARNEL_ERROR_KIND(Name)                                                                           \
    class Name : public Error {                                                                            \
    public:                                                                                                \
        using Error::Error;                                                                                \
        [[nodiscard]] const char* kind() const noexcept override { return #Name; }                         \
        [[noreturn]] void rethrow_with(const std::string& message) const override { throw Name(message); } \
    };

QUARNEL_ERROR_KIND(PathMissing)
QUARNEL_ERROR_KIND(PathIsFolder)
QUARNEL_ERROR_KIND(PathNotFolder)
QUARNEL_ERROR_KIND(InvalidValue)
QUARNEL_ERROR_KIND(NameMissing)
QUARNEL_ERROR_KIND(WrongKind)
QUARNEL_ERROR_KIND(OutputExists)
QUARNEL_ERROR_KIND(RegistryState)
QUARNEL_ERROR_KIND(ComponentMissing)

#undef QUARNEL_ERROR_KIND

}  // namespace Quarnel
