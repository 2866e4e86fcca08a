#pragma once
// Small numeric and array helpers of the framework's public surface: rounding to a number of
// decimal places and cutting an array into fixed-size pieces. Pure functions; any thread.
#include <cstddef>
#include <vector>

namespace px {

// x rounded to `places` decimal places, halves away from zero. The power of ten is computed in
// the argument's own precision, so 1.005 to 2 places gives 1.0 (1.005 × 100 is just below
// 100.5 in double). Negative places round to tens, hundreds, ...
double roundToDecimal(double x, int places);
float roundToDecimal(float x, int places);

// The consecutive pieces of `size` elements starting at 0, size, 2 × size ...; the last piece
// holds what is left. An empty array or a size below 1 gives no pieces.
template <typename T>
std::vector<std::vector<T>> chunks(const std::vector<T>& items, int size)
{
    std::vector<std::vector<T>> pieces;
    if (size < 1)
        return pieces;
    const auto step = static_cast<size_t>(size);
    pieces.reserve((items.size() + step - 1) / step);
    for (size_t start = 0; start < items.size(); start += step) {
        const size_t end = items.size() - start < step ? items.size() : start + step;
        pieces.emplace_back(items.begin() + static_cast<std::ptrdiff_t>(start),
                            items.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return pieces;
}

// Public placeholder of the framework: a default-constructible type without state or operations.
class Goertzel {
public:
    Goertzel() = default;
};

}  // namespace px
