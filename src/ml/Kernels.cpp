#include "ml/Kernels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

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
    const size_t n = oh * ow;
    const size_t taps = cin * kh * kw;
    // Each tap's input plane is gathered once (zero where the window leaves the image), so every
    // output channel is a weighted sum of whole planes: one long loop per tap however narrow the
    // image, where a row at a time would loop over a few values. Sums keep the order channel,
    // kernel row, kernel column.
    std::vector<float> gathered;
    const float* planes = x;
    if (kh != 1 || kw != 1 || stride != 1 || padding != 0) {
        gathered.assign(taps * n, 0.0f);
        for (size_t c = 0; c < cin; ++c) {
            const float* xc = x + c * h * w;
            for (size_t i = 0; i < kh; ++i) {
                size_t r0, r1;
                validRange(oh, h, i, stride, padding, r0, r1);
                for (size_t j = 0; j < kw; ++j) {
                    size_t q0, q1;
                    validRange(ow, w, j, stride, padding, q0, q1);
                    float* plane = gathered.data() + ((c * kh + i) * kw + j) * n;
                    for (size_t r = r0; r < r1; ++r) {
                        const float* row = xc + (r * stride + i - padding) * w;
                        for (size_t q = q0; q < q1; ++q) plane[r * ow + q] = row[q * stride + j - padding];
                    }
                }
            }
        }
        planes = gathered.data();
    }
    // Four output channels at a time share each load of a plane.
    size_t o = 0;
    for (; o + 4 <= cout; o += 4) {
        float* y0 = y + o * n;
        float* y1 = y0 + n;
        float* y2 = y1 + n;
        float* y3 = y2 + n;
        std::fill(y0, y0 + n, b ? b[o] : 0.0f);
        std::fill(y1, y1 + n, b ? b[o + 1] : 0.0f);
        std::fill(y2, y2 + n, b ? b[o + 2] : 0.0f);
        std::fill(y3, y3 + n, b ? b[o + 3] : 0.0f);
        const float* w0 = weights + o * taps;
        for (size_t k = 0; k < taps; ++k) {
            const float a0 = w0[k], a1 = w0[taps + k], a2 = w0[2 * taps + k], a3 = w0[3 * taps + k];
            const float* p = planes + k * n;
            for (size_t t = 0; t < n; ++t) {
                const float v = p[t];
                y0[t] += a0 * v;
                y1[t] += a1 * v;
                y2[t] += a2 * v;
                y3[t] += a3 * v;
            }
        }
    }
    for (; o < cout; ++o) {
        float* yo = y + o * n;
        std::fill(yo, yo + n, b ? b[o] : 0.0f);
        for (size_t k = 0; k < taps; ++k) {
            const float a = weights[o * taps + k];
            const float* p = planes + k * n;
            for (size_t t = 0; t < n; ++t) yo[t] += a * p[t];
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
