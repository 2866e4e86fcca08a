#include "ml/Kernels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tl::ml {

void dense(const float* x, size_t rows, size_t in, const float* w, const float* b, size_t out,
           float* y) {
    for (size_t r = 0; r < rows; ++r) {
        const float* xr = x + r * in;
        float* yr = y + r * out;
        for (size_t o = 0; o < out; ++o) {
            const float* wo = w + o * in;
            float sum = 0;
#pragma omp simd reduction(+ : sum)
            for (size_t i = 0; i < in; ++i) sum += wo[i] * xr[i];
            yr[o] = sum + (b ? b[o] : 0.0f);
        }
    }
}

void relu(float* x, size_t n) {
    for (size_t i = 0; i < n; ++i) x[i] = x[i] > 0 ? x[i] : 0.0f;
}

void gelu(float* x, size_t n) {
    constexpr float k = 0.7978845608028654f;  // sqrt(2 / pi)
    for (size_t i = 0; i < n; ++i) {
        const float v = x[i];
        x[i] = 0.5f * v * (1.0f + std::tanh(k * (v + 0.044715f * v * v * v)));
    }
}

size_t convOutputLength(size_t length, size_t kernel, size_t stride, size_t padding) {
    if (kernel == 0 || stride == 0) return 0;
    const size_t padded = length + 2 * padding;
    if (padded < kernel) return 0;
    return (padded - kernel) / stride + 1;
}

void conv1d(const float* x, size_t cin, size_t len, const float* w, const float* b, size_t cout,
            size_t k, size_t stride, size_t padding, float* y) {
    const size_t outLen = convOutputLength(len, k, stride, padding);
    for (size_t o = 0; o < cout; ++o) {
        float* yo = y + o * outLen;
        std::fill(yo, yo + outLen, b ? b[o] : 0.0f);
        for (size_t c = 0; c < cin; ++c) {
            const float* xc = x + c * len;
            const float* wk = w + (o * cin + c) * k;
            // Tap by tap over the outputs whose input position p = t * stride + j - padding lies
            // inside the signal, so the inner loop has no bounds test and vectorises.
            for (size_t j = 0; j < k; ++j) {
                const float wj = wk[j];
                size_t first = 0;
                if (j < padding) first = (padding - j + stride - 1) / stride;
                if (len + padding <= j) continue;
                const size_t lastPos = len + padding - 1 - j;  // p + padding - j < len
                const size_t end = std::min(outLen, lastPos / stride + 1);
                if (stride == 1) {
                    for (size_t t = first; t < end; ++t) yo[t] += wj * xc[t + j - padding];
                } else {
                    for (size_t t = first; t < end; ++t) yo[t] += wj * xc[t * stride + j - padding];
                }
            }
        }
    }
}

namespace {
// The output positions [first, end) whose input position t * stride + tap - padding lies in [0, length).
void validRange(size_t outLen, size_t length, size_t tap, size_t stride, size_t padding, size_t& first,
                size_t& end) {
    first = tap < padding ? (padding - tap + stride - 1) / stride : 0;
    end = length + padding <= tap ? 0 : std::min(outLen, (length + padding - 1 - tap) / stride + 1);
}
}  // namespace

void conv2d(const float* x, size_t cin, size_t h, size_t w, const float* weights, const float* b,
            size_t cout, size_t kh, size_t kw, size_t stride, size_t padding, float* y) {
    const size_t oh = convOutputLength(h, kh, stride, padding);
    const size_t ow = convOutputLength(w, kw, stride, padding);
    for (size_t o = 0; o < cout; ++o) {
        float* yo = y + o * oh * ow;
        std::fill(yo, yo + oh * ow, b ? b[o] : 0.0f);
        for (size_t c = 0; c < cin; ++c) {
            const float* xc = x + c * h * w;
            const float* wk = weights + (o * cin + c) * kh * kw;
            // Tap by tap, so the innermost loop runs along a row without bounds tests.
            for (size_t i = 0; i < kh; ++i) {
                size_t r0, r1;
                validRange(oh, h, i, stride, padding, r0, r1);
                for (size_t j = 0; j < kw; ++j) {
                    size_t q0, q1;
                    validRange(ow, w, j, stride, padding, q0, q1);
                    const float wij = wk[i * kw + j];
                    for (size_t r = r0; r < r1; ++r) {
                        const float* row = xc + (r * stride + i - padding) * w;
                        float* out = yo + r * ow;
                        if (stride == 1) {
                            for (size_t q = q0; q < q1; ++q) out[q] += wij * row[q + j - padding];
                        } else {
                            for (size_t q = q0; q < q1; ++q) out[q] += wij * row[q * stride + j - padding];
                        }
                    }
                }
            }
        }
    }
}

void pool1d(PoolKind kind, const float* x, size_t c, size_t len, size_t size, size_t stride,
            float* y) {
    const size_t outLen = convOutputLength(len, size, stride, 0);
    for (size_t ch = 0; ch < c; ++ch) {
        for (size_t t = 0; t < outLen; ++t) {
            const float* window = x + ch * len + t * stride;
            float v = kind == PoolKind::max ? -std::numeric_limits<float>::infinity() : 0.0f;
            for (size_t j = 0; j < size; ++j)
                v = kind == PoolKind::max ? std::max(v, window[j]) : v + window[j];
            y[ch * outLen + t] = kind == PoolKind::max ? v : v / float(size);
        }
    }
}

void pool2d(PoolKind kind, const float* x, size_t c, size_t h, size_t w, size_t size,
            size_t stride, float* y) {
    const size_t oh = convOutputLength(h, size, stride, 0);
    const size_t ow = convOutputLength(w, size, stride, 0);
    for (size_t ch = 0; ch < c; ++ch) {
        const float* xc = x + ch * h * w;
        for (size_t r = 0; r < oh; ++r) {
            for (size_t q = 0; q < ow; ++q) {
                float v = kind == PoolKind::max ? -std::numeric_limits<float>::infinity() : 0.0f;
                for (size_t i = 0; i < size; ++i)
                    for (size_t j = 0; j < size; ++j) {
                        const float s = xc[(r * stride + i) * w + q * stride + j];
                        v = kind == PoolKind::max ? std::max(v, s) : v + s;
                    }
                y[(ch * oh + r) * ow + q] = kind == PoolKind::max ? v : v / float(size * size);
            }
        }
    }
}

void globalAveragePool(const float* x, size_t c, size_t n, float* y) {
    for (size_t ch = 0; ch < c; ++ch) {
        float sum = 0;
#pragma omp simd reduction(+ : sum)
        for (size_t i = 0; i < n; ++i) sum += x[ch * n + i];
        y[ch] = n ? sum / float(n) : 0.0f;
    }
}

void layerNorm(float* x, size_t rows, size_t cols, const float* gamma, const float* beta,
               float epsilon) {
    if (cols == 0) return;
    for (size_t r = 0; r < rows; ++r) {
        float* xr = x + r * cols;
        float mean = 0;
#pragma omp simd reduction(+ : mean)
        for (size_t i = 0; i < cols; ++i) mean += xr[i];
        mean /= float(cols);
        float var = 0;
#pragma omp simd reduction(+ : var)
        for (size_t i = 0; i < cols; ++i) var += (xr[i] - mean) * (xr[i] - mean);
        var /= float(cols);
        const float scale = 1.0f / std::sqrt(var + epsilon);
        for (size_t i = 0; i < cols; ++i)
            xr[i] = (xr[i] - mean) * scale * (gamma ? gamma[i] : 1.0f) + (beta ? beta[i] : 0.0f);
    }
}

void batchNorm(float* x, size_t c, size_t n, const float* mean, const float* variance,
               const float* gamma, const float* beta, float epsilon) {
    for (size_t ch = 0; ch < c; ++ch) {
        const float scale = (gamma ? gamma[ch] : 1.0f) / std::sqrt(variance[ch] + epsilon);
        const float shift = (beta ? beta[ch] : 0.0f) - mean[ch] * scale;
        float* xc = x + ch * n;
        for (size_t i = 0; i < n; ++i) xc[i] = xc[i] * scale + shift;
    }
}

void softmax(float* x, size_t rows, size_t cols) {
    for (size_t r = 0; r < rows; ++r) {
        float* xr = x + r * cols;
        if (cols == 0) continue;
        const float m = *std::max_element(xr, xr + cols);
        float sum = 0;
        for (size_t i = 0; i < cols; ++i) {
            xr[i] = std::exp(xr[i] - m);
            sum += xr[i];
        }
        for (size_t i = 0; i < cols; ++i) xr[i] /= sum;
    }
}

}  // namespace tl::ml
