// Number formatting and rounding shared by every text the program writes.
#include "engine/text/number_format.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace tessaryx {

QString formatGeneral(double value, int significantDigits)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (value == 0)
        return QStringLiteral("0");
    if (significantDigits < 1)
        significantDigits = 1;
    if (significantDigits > 17)
        significantDigits = 17;

    // "%e" does the rounding to the wanted digits and tells the exponent of
    // the rounded value, so 999999999999999.9 is seen as 1E15.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", significantDigits - 1, std::fabs(value));
    std::string s(buf);
    const size_t ePos = s.find('e');
    const int exponent = std::atoi(s.c_str() + ePos + 1);
    std::string digits;
    for (size_t i = 0; i < ePos; ++i)
        if (s[i] != '.')
            digits += s[i];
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

int64_t roundHalfEven(double value)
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
    if (diff > 0.5 || (diff == 0.5 && std::fmod(r, 2.0) != 0))
        r += 1;
    return static_cast<int64_t>(r);
}

namespace {

// The text without surrounding blanks and its leading sign, when it is plain
// ASCII and something follows the sign; from_chars takes no "+" and would
// accept a second sign, so the sign is handled here for both parsers.
struct UnsignedText {
    std::string text;
    bool negative = false;
};

bool splitSign(const QString& text, UnsignedText& out)
{
    const QString t = text.trimmed();
    for (QChar c : t)
        if (c.unicode() > 127)
            return false;
    out.text = t.toStdString();
    out.negative = false;
    if (!out.text.empty() && (out.text[0] == '+' || out.text[0] == '-')) {
        out.negative = out.text[0] == '-';
        out.text.erase(0, 1);
    }
    return !out.text.empty();
}

}  // namespace

bool parseDouble(const QString& text, double& value)
{
    UnsignedText t;
    if (!splitSign(text, t))
        return false;
    const char* first = t.text.data();
    const char* last = first + t.text.size();
    // from_chars would take "inf" and "nan"; neither is a number here.
    if (!(std::isdigit(static_cast<unsigned char>(*first)) || *first == '.'))
        return false;
    double v = 0;
    auto res = std::from_chars(first, last, v, std::chars_format::general);
    if (res.ec != std::errc() || res.ptr != last || !std::isfinite(v))
        return false;
    value = t.negative ? -v : v;
    return true;
}

bool parseInt(const QString& text, int& value)
{
    UnsignedText t;
    if (!splitSign(text, t))
        return false;
    const char* first = t.text.data();
    const char* last = first + t.text.size();
    if (!std::isdigit(static_cast<unsigned char>(*first)))
        return false;
    long long v = 0;
    auto res = std::from_chars(first, last, v, 10);
    if (res.ec != std::errc() || res.ptr != last)
        return false;
    if (t.negative)
        v = -v;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(v);
    return true;
}

}  // namespace tessaryx
