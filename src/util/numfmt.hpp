#pragma once
// The one place that formats numbers for messages and answers.

#include <string>

namespace pagemint::numfmt {

// Shortest decimal text (no exponent) that reads back as the same double, always keeping a
// decimal point: 1 -> "1.0", 0.1 -> "0.1", -0.0 -> "-0.0", 1e20 -> "100000000000000000000.0".
// Infinities and NaN give "inf", "-inf" and "NaN".
std::string shortest(double value);

// As above for single precision: the shortest text that reads back as the same float, so the
// float nearest 0.1 gives "0.1" rather than the digits of its double widening.
std::string shortest(float value);

// Fixed notation with exactly `decimals` digits after the point (0..17), rounded half to even
// on the exact binary value: fixed(2.5, 0) -> "2", fixed(0.125, 2) -> "0.12", fixed(3, 1) -> "3.0".
std::string fixed(double value, int decimals);

}  // namespace pagemint::numfmt
