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
            for (size_t t = 0; t < outLen; ++t) {
                // Position of tap 0 in the unpadded signal may be negative.
                const ptrdiff_t start = ptrdiff_t(t * stride) - ptrdiff_t(padding);
                float sum = 0;
                for (size_t j = 0; j < k; ++j) {
                    const ptrdiff_t p = start + ptrdiff_t(j);
                    if (p >= 0 && p < ptrdiff_t(len)) sum += wk[j] * xc[p];
                }
                yo[t] += sum;
            }
        }
    }
}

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
            for (size_t r = 0; r < oh; ++r) {
                for (size_t q = 0; q < ow; ++q) {
                    const ptrdiff_t r0 = ptrdiff_t(r * stride) - ptrdiff_t(padding);
                    const ptrdiff_t q0 = ptrdiff_t(q * stride) - ptrdiff_t(padding);
                    float sum = 0;
                    for (size_t i = 0; i < kh; ++i) {
                        const ptrdiff_t rr = r0 + ptrdiff_t(i);
                        if (rr < 0 || rr >= ptrdiff_t(h)) continue;
                        for (size_t j = 0; j < kw; ++j) {
                            const ptrdiff_t qq = q0 + ptrdiff_t(j);
                            if (qq >= 0 && qq < ptrdiff_t(w)) sum += wk[i * kw + j] * xc[rr * w + qq];
                        }
                    }
                    yo[r * ow + q] += sum;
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
        for (size_t i = 0; i < cols; ++i) mean += xr[i];
        mean /= float(cols);
        float var = 0;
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
