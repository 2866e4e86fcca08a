#include "px/NumericHelpers.h"

#include <cmath>

namespace px {

double roundToDecimal(double x, int places)
{
    const double scale = std::pow(10.0, static_cast<double>(places));
    return std::round(x * scale) / scale;
}

float roundToDecimal(float x, int places)
{
    const float scale = std::pow(10.0f, static_cast<float>(places));
    return std::round(x * scale) / scale;
}

}  // namespace px
