/*
 * Picks the Russian noun form for a count from its last digit and its last two digits, ignoring
 * the sign. The tile and pixel helpers put the count in front of the chosen form.
 */
#include "engine/text/russian_text.h"

namespace tessaryx {

QString russianWordForm(int64_t count, const QString& one, const QString& few, const QString& many)
{
    // Negated as unsigned, so the lowest count has a magnitude too.
    const uint64_t n = count < 0 ? uint64_t(0) - uint64_t(count) : uint64_t(count);
    const uint64_t lastDigit = n % 10;
    const uint64_t lastTwo = n % 100;
    // Example: 112 ends in 2, but its last two digits are 12, so it takes the many form; 22 takes
    // few.
    if (lastDigit >= 1 && lastDigit <= 4 && !(lastTwo >= 11 && lastTwo <= 14))
        return lastDigit == 1 ? one : few;
    return many;
}

QString tileCountText(int64_t count)
{
    return QString::number(count) + QLatin1Char(' ') +
           russianWordForm(count, QStringLiteral("тайл"), QStringLiteral("тайла"), QStringLiteral("тайлов"));
}

QString pixelCountText(int64_t count)
{
    return QString::number(count) + QLatin1Char(' ') +
           russianWordForm(count, QStringLiteral("пиксель"), QStringLiteral("пикселя"), QStringLiteral("пикселей"));
}

}  // namespace tessaryx
