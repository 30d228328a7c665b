/*
 * Derives the variable names and MATLAB classes that the MAT writers store, refusing element types
 * without a matching class.
 */
#include "quarnel/mat/names.h"

#include <cctype>
#include <cwctype>

#include "quarnel/errors.h"
#include "quarnel/mat/matio.h"
#include "quarnel/text.h"

namespace Quarnel {

std::string _safe_mat_name(std::string_view name) {
    std::u32string text = utf8_decode(name);
    // Works on code points, not bytes, so a symbol of several bytes becomes one underscore.
    for (char32_t& c : text) {
        if (c != U'_' && !is_unicode_alnum(c)) c = U'_';
    }
    std::string out = utf8_encode(text);
    if (out.empty()) return "unnamed";
    if (std::isdigit(static_cast<unsigned char>(out.front())) != 0 ||
        (!text.empty() && text.front() >= 0x80 && std::iswdigit(static_cast<wint_t>(text.front())))) {
        out = "v_" + out;
    }
    return out;
}

std::string mat_variable_name(std::string_view name) {
    // Never empty, so front() is valid: an empty name is "unnamed" by now, and "_x" ends as "v_x".
    std::string var = _safe_mat_name(name);
    // MATLAB refuses variable names that begin with an underscore.
    if (var.front() == '_') var.insert(0, "v");
    return var;
}

matio_classes mat_class_of(const DataArray& a) {
    matio_classes k = mat::class_for(a.dtype().name());
    if (k == MAT_C_EMPTY) {
        throw WrongKind("Cannot store samples of type " + a.dtype().name() + " in a MAT-file");
    }
    return k;
}

}  // namespace Quarnel
