#pragma once
// Number formatting and rounding shared by every text the program writes.
#include <QString>
#include <cstdint>

namespace tessaryx {

// The general number form: rounded to `significantDigits` significant digits
// (15 by default), no trailing zeros or trailing point, no thousands
// separators, "." as decimal point, fixed notation for magnitudes from 1e-5 up
// to below 1e15, exponent notation otherwise, zero as "0".
QString formatGeneral(double value, int significantDigits = 15);

// Rounds to the nearest integer, halves to the even neighbour.
int64_t roundHalfEven(double value);

// Parses a decimal number with "." as the decimal point, optional sign and
// exponent, surrounding blanks allowed; the user's locale plays no part.
bool parseDouble(const QString& text, double& value);
// Parses a decimal integer, surrounding blanks allowed.
bool parseInt(const QString& text, int& value);

}  // namespace tessaryx
