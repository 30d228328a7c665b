// Numbers typed into the readouts of the instruments and windows.
#pragma once

#include <QLocale>
#include <QString>

#include <optional>

namespace ondrel {

// A finite decimal number typed by the user: blanks around it, an optional
// sign, digits with a decimal separator and an exponent (1e3).
//
// The point is always a decimal separator: the readouts write it, and a text
// read back from one must mean what it showed. A comma is one too wherever it
// cannot be a thousands separator, and always under a locale whose decimal
// separator it is, so "0,5" is a half everywhere. Under other locales commas
// that group whole thousands ("1,024", "1,000,000", "48,000.5") are thousands
// separators; one comma followed by anything else ("44100,5", "1,5", "0,500")
// is the decimal separator. A locale's own separator of another kind counts
// like the point. Anything else, also an empty text or an infinity, is no
// number.
std::optional<double> parse_typed_number(const QString& text, const QLocale& locale = QLocale());

}  // namespace ondrel
