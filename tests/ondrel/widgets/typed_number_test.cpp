// Numbers as users type them into readouts: the point always, a comma as the
// decimal separator wherever it cannot group thousands, and always under a
// locale that writes it.
#include "ondrel/widgets/typed_number.h"

#include <gtest/gtest.h>

#include <optional>

using namespace ondrel;

// Each text is parsed under both locales, and std::nullopt marks a text that must be refused.
// "1,024" is the case where they part: the comma groups thousands in en_US, giving 1024, but is
// the decimal separator in de_DE, giving 1.024. "0,500" is 0.5 in both, because a lone zero cannot
// lead a thousands group. "1.234,5" is refused even in German, since a point is not accepted as a
// grouping mark.
TEST(TypedNumber, PointCommaAndThousandsUnderPointAndCommaLocales) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    const struct {
        const char* text;
        std::optional<double> english, german;
    } cases[] = {
        {" 12.5 ", 12.5, 12.5},
        {"1e3", 1000.0, 1000.0},
        {"+4", 4.0, 4.0},
        {"-.5", -0.5, -0.5},
        {"0,5", 0.5, 0.5},
        {"44100,5", 44100.5, 44100.5},
        {"-0,25", -0.25, -0.25},
        {"1,5e3", 1500.0, 1500.0},
        {"0,500", 0.5, 0.5},
        {"1,024", 1024.0, 1.024},
        {"1,000,000", 1e6, std::nullopt},
        {"48,000.5", 48000.5, 48000.5},
        {"1.500", 1.5, 1.5},
        {"1,5,5", std::nullopt, std::nullopt},
        {"1,23.4", std::nullopt, std::nullopt},
        {"1.234,5", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"abc", std::nullopt, std::nullopt},
        {"12V", std::nullopt, std::nullopt},
        {"inf", std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt},
        {"+-3", std::nullopt, std::nullopt},
        {"1e999", std::nullopt, std::nullopt},
        {",5", 0.5, 0.5},
    };
    for (const auto& c : cases) {
        // The streamed text and locale name tell which row failed, as every row shares these two
        // lines.
        EXPECT_EQ(parse_typed_number(QString::fromLatin1(c.text), english), c.english) << c.text << " (en_US)";
        EXPECT_EQ(parse_typed_number(QString::fromLatin1(c.text), german), c.german) << c.text << " (de_DE)";
    }
}

TEST(TypedNumber, ALocalesOwnSeparatorOfAnotherKind) {
    // Arabic writes U+066B as its decimal separator.
    const QLocale arabic(QLocale::Arabic, QLocale::Egypt);
    // With a Latin separator the check below would only repeat cases of the table above.
    if (arabic.decimalPoint() == QLatin1String(".") || arabic.decimalPoint() == QLatin1String(","))
        GTEST_SKIP() << "this Qt gives Arabic a Latin decimal separator";
    EXPECT_EQ(parse_typed_number(QStringLiteral("2") + arabic.decimalPoint() + QStringLiteral("5"), arabic), 2.5);
    // The point is accepted beside the locale's own separator.
    EXPECT_EQ(parse_typed_number(QStringLiteral("2.5"), arabic), 2.5);
}
