#pragma once
// The one place that formats numbers for messages and answers.

#include <string>

namespace pagemint::numfmt {

// The shortest digits that read back as the same double, written out without an exponent and
// always with a decimal point: 1 -> "1.0", 0.1 -> "0.1", -0.0 -> "-0.0", 1e23 ->
// "100000000000000000000000.0", 5e-324 -> "0.000...005" (323 zeros after the point).
// Infinities and NaN give "inf", "-inf" and "NaN".
std::string shortest(double value);

// As above for single precision: the shortest text that reads back as the same float, so the
// float nearest 0.1 gives "0.1" rather than the digits of its double widening.
std::string shortest(float value);

// The shortest round-trip text of a float without an exponent and without a forced decimal
// point: 300 -> "300", 12.5 -> "12.5", -0.0 -> "-0".
std::string plain(float value);

// Fixed notation with exactly `decimals` digits after the point (0..17), rounded half to even
// on the exact binary value: fixed(2.5, 0) -> "2", fixed(0.125, 2) -> "0.12", fixed(3, 1) -> "3.0".
std::string fixed(double value, int decimals);

}  // namespace pagemint::numfmt
