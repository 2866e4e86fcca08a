#pragma once
// The network kernels of the inference layer: plain loops over contiguous float arrays, written so
// the compiler vectorises them. Every kernel writes into a caller-owned output and keeps no state,
// so any number of threads may run them at once. Layouts are row-major: a 1-D signal is [C, L],
// an image is [C, H, W], a dense weight is [out, in].
#include <cstddef>

namespace tl::ml {

// y[r, o] = b[o] + sum_i w[o, i] x[r, i] for each of `rows` rows. `b` may be null.
void dense(const float* x, size_t rows, size_t in, const float* w, const float* b, size_t out,
           float* y);

void relu(float* x, size_t n);
// The tanh form of GELU.
void gelu(float* x, size_t n);

// Output length of a convolution or pooling along one axis; 0 when the window does not fit.
size_t convOutputLength(size_t length, size_t kernel, size_t stride, size_t padding);

// x [cin, len], w [cout, cin, k], b [cout] or null, zero padding on both ends;
// y [cout, convOutputLength(len, k, stride, padding)].
void conv1d(const float* x, size_t cin, size_t len, const float* w, const float* b, size_t cout,
            size_t k, size_t stride, size_t padding, float* y);

// x [cin, h, w], weights [cout, cin, kh, kw], same stride and padding on both axes.
void conv2d(const float* x, size_t cin, size_t h, size_t w, const float* weights, const float* b,
            size_t cout, size_t kh, size_t kw, size_t stride, size_t padding, float* y);

enum class PoolKind { max, average };
// Pooling without padding. 1-D: x [c, len]; 2-D: x [c, h, w] with a square window.
void pool1d(PoolKind kind, const float* x, size_t c, size_t len, size_t size, size_t stride,
            float* y);
void pool2d(PoolKind kind, const float* x, size_t c, size_t h, size_t w, size_t size,
            size_t stride, float* y);
// Mean over everything after the channel axis: x [c, n] -> y [c].
void globalAveragePool(const float* x, size_t c, size_t n, float* y);

// Normalises each row of `cols` values to zero mean, unit variance, then gamma * x + beta.
void layerNorm(float* x, size_t rows, size_t cols, const float* gamma, const float* beta,
               float epsilon);
// Inference batch norm over the channel axis of x [c, n]:
// (x - mean) / sqrt(var + epsilon) * gamma + beta.
void batchNorm(float* x, size_t c, size_t n, const float* mean, const float* variance,
               const float* gamma, const float* beta, float epsilon);

// Softmax of each row of `cols` values, stable against large inputs.
void softmax(float* x, size_t rows, size_t cols);

}  // namespace tl::ml
