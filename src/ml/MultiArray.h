#pragma once
// A typed n-dimensional array of numbers, the value that model layers hand to one another and
// that callers fill for a prediction. Row-major with the strides worked out from the shape. Owned
// by one thread at a time; copying copies the values.
#include <cstddef>
#include <optional>
#include <vector>

namespace tl::ml {

enum class MultiArrayDataType { float32, float64 };

class MultiArray {
public:
    // Zero-filled. Absent when the shape is empty, has a zero dimension, or the memory cannot be had.
    static std::optional<MultiArray> make(std::vector<size_t> shape, MultiArrayDataType dataType);

    MultiArrayDataType dataType() const { return dataType_; }
    const std::vector<size_t>& shape() const { return shape_; }
    // Elements to step over per index of each axis.
    const std::vector<size_t>& strides() const { return strides_; }
    size_t count() const { return count_; }

    // The values of a float32 array (null for another type), and of a float64 array.
    float* floats() { return floats_.empty() ? nullptr : floats_.data(); }
    const float* floats() const { return floats_.empty() ? nullptr : floats_.data(); }
    double* doubles() { return doubles_.empty() ? nullptr : doubles_.data(); }
    const double* doubles() const { return doubles_.empty() ? nullptr : doubles_.data(); }

    // Element i (row-major) widened to double, whatever the type.
    double value(size_t i) const { return dataType_ == MultiArrayDataType::float32 ? floats_[i] : doubles_[i]; }

private:
    MultiArray() = default;
    MultiArrayDataType dataType_ = MultiArrayDataType::float32;
    std::vector<size_t> shape_;
    std::vector<size_t> strides_;
    size_t count_ = 0;
    std::vector<float> floats_;
    std::vector<double> doubles_;
};

}  // namespace tl::ml
