#pragma once
// Numbers as text without the user's locale: Qt sets the process locale from the environment and
// a decimal comma must never reach a file or an agent.
#include <optional>
#include <string>
#include <string_view>

namespace tl {

// The shortest text that reads back to the same double ("0.1", "2", "1e+30"); "nan"/"inf" never
// appear in files, so callers check finiteness first.
std::string shortestNumberText(double value);

// The shortest text that reads back to the same double, written without an exponent and always
// with a digit after the point ("1700000000.0", "0.25"): how dates in seconds enter hashed keys.
std::string pointedNumberText(double value);

// Fixed decimals ("2.30" for 2.3 with 2), always with a point.
std::string fixedNumberText(double value, int decimals);

std::optional<double> parseDouble(std::string_view text);
// parseDouble, refusing "inf" and "nan".
std::optional<double> parseFiniteDouble(std::string_view text);
std::optional<long long> parseInteger(std::string_view text);

}  // namespace tl
