// Number formatting and rounding shared by every text the program writes.
#include "numform.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

// Rounds to significantDigits significant digits, clamped to 1..17, and drops trailing zeros. An
// exponent from -5 to 14 is written out in plain decimals, anything else as mantissa, "E" and
// exponent. With 3 digits: 0.00012345 gives "1.23e-04" and then "0.000123"; 1234.5 gives
// "1.23e+03" and then "1230"; 1.5e20 gives "1.5E20".
QString FormatGeneral(double value, int significantDigits)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // -0.0 also compares equal to 0, so "-0" is never written.
    if (value == 0)
        return QStringLiteral("0");
    if (significantDigits < 1)
        significantDigits = 1;
    if (significantDigits > 17)
        significantDigits = 17;

    // "%e" does the rounding to the wanted digits and tells the exponent of
    // the rounded value, so 999999999999999.9 is seen as 1E15.
    char buf[64];
    // The magnitude only; the sign is added separately below.
    std::snprintf(buf, sizeof buf, "%.*e", significantDigits - 1, std::fabs(value));
    std::string s(buf);
    const size_t ePos = s.find('e');
    // atoi reads the signed exponent after 'e', such as "+03" or "-04".
    const int exponent = std::atoi(s.c_str() + ePos + 1);
    std::string digits;
    for (size_t i = 0; i < ePos; ++i)
        if (s[i] != '.')
            digits += s[i];
    // At least one digit is kept.
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string out = value < 0 ? "-" : "";
    if (exponent >= -5 && exponent < 15) {
        if (exponent < 0) {
            out += "0.";
            out.append(size_t(-exponent - 1), '0');
            out += digits;
        } else {
            const size_t intLen = size_t(exponent) + 1;
            if (digits.size() <= intLen) {
                out += digits;
                out.append(intLen - digits.size(), '0');
            } else {
                out += digits.substr(0, intLen);
                out += '.';
                out += digits.substr(intLen);
            }
        }
    } else {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'E';
        out += std::to_string(exponent);
    }
    return QString::fromLatin1(out.c_str());
}

// Rounds ties to the even neighbour and returns 0 for NaN.
int64_t RoundHalfEven(double value)
{
    if (std::isnan(value))
        return 0;
    // Saturate rather than invoke undefined behaviour on huge values.
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<int64_t>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    double r = std::floor(value);
    const double diff = value - r;
    // 2.5 stays at 2, 3.5 becomes 4, and -2.5 has floor -3, odd, so it becomes -2.
    if (diff > 0.5 || (diff == 0.5 && std::fmod(r, 2.0) != 0))
        r += 1;
    return static_cast<int64_t>(r);
}

// ok is false when any character left after trimming is outside ASCII, so both parsers refuse such
// text.
static std::string TrimmedAscii(const QString& text, bool& ok)
{
    const QString t = text.trimmed();
    ok = true;
    for (QChar c : t)
        if (c.unicode() > 127) {
            ok = false;
            break;
        }
    return t.toStdString();
}

// Accepts one optional sign, then a digit or '.', then plain or exponent notation that must use up
// the whole text. "+.5" gives 0.5, while "1e", "--1", "inf" and values out of double's range fail.
// value is untouched on failure.
bool ParseDouble(const QString& text, double& value)
{
    bool ok;
    std::string s = TrimmedAscii(text, ok);
    if (!ok || s.empty())
        return false;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    bool negative = false;
    if (*first == '+' || *first == '-') {
        negative = *first == '-';
        ++first;
    }
    // from_chars would take a second sign, "inf" and "nan"; none of them is a number here.
    if (first == last || !(std::isdigit(static_cast<unsigned char>(*first)) || *first == '.'))
        return false;
    double v = 0;
    auto res = std::from_chars(first, last, v, std::chars_format::general);
    if (res.ec != std::errc() || res.ptr != last || !std::isfinite(v))
        return false;
    value = negative ? -v : v;
    return true;
}

// from_chars takes no '+', so the sign is handled here and applied after parsing into long long.
// The range check then lets "-2147483648" through and rejects "2147483648". value is untouched on
// failure.
bool ParseInt(const QString& text, int& value)
{
    bool ok;
    std::string s = TrimmedAscii(text, ok);
    if (!ok || s.empty())
        return false;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    bool negative = false;
    if (*first == '+' || *first == '-') {
        negative = *first == '-';
        ++first;
    }
    if (first == last || !std::isdigit(static_cast<unsigned char>(*first)))
        return false;
    long long v = 0;
    auto res = std::from_chars(first, last, v, 10);
    if (res.ec != std::errc() || res.ptr != last)
        return false;
    if (negative)
        v = -v;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(v);
    return true;
}
