#include "ml/MultiArray.h"

#include <new>
#include <stdexcept>

namespace tl::ml {

std::optional<MultiArray> MultiArray::make(std::vector<size_t> shape, MultiArrayDataType dataType) {
    if (shape.empty()) return std::nullopt;
    // 2^31 elements at most, so no size arithmetic below can overflow.
    constexpr size_t limit = size_t(1) << 31;
    size_t count = 1;
    for (size_t d : shape) {
        if (d == 0 || count > limit / d) return std::nullopt;
        count *= d;
    }
    MultiArray array;
    array.dataType_ = dataType;
    array.count_ = count;
    array.strides_.assign(shape.size(), 1);
    for (size_t axis = shape.size() - 1; axis > 0; --axis)
        array.strides_[axis - 1] = array.strides_[axis] * shape[axis];
    array.shape_ = std::move(shape);
    try {
        if (dataType == MultiArrayDataType::float32) array.floats_.assign(count, 0.0f);
        else array.doubles_.assign(count, 0.0);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
    return array;
}

}  // namespace tl::ml
