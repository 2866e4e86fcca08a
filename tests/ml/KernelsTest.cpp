#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "ml/Kernels.h"

using namespace tl::ml;

namespace {
void expectNear(const std::vector<float>& got, const std::vector<float>& want, float tolerance = 1e-5f) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "at " << i;
}
}  // namespace

TEST(Kernels, DenseMultipliesEachRowAndAddsTheBias) {
    // Two rows of 3 inputs, 2 outputs.
    const std::vector<float> x{1, 2, 3, -1, 0, 1};
    const std::vector<float> w{1, 0, -1, 0.5f, 0.5f, 0.5f};
    const std::vector<float> b{10, -1};
    std::vector<float> y(4);
    dense(x.data(), 2, 3, w.data(), b.data(), 2, y.data());
    expectNear(y, {10 + 1 - 3, -1 + 3, 10 - 1 - 1, -1 + 0});
    dense(x.data(), 1, 3, w.data(), nullptr, 2, y.data());
    EXPECT_FLOAT_EQ(y[0], -2);
}

TEST(Kernels, ActivationsMatchTheirFormulas) {
    std::vector<float> r{-2, 0, 3};
    relu(r.data(), r.size());
    expectNear(r, {0, 0, 3});
    // GELU(1) = 0.5 (1 + tanh(sqrt(2/pi) (1 + 0.044715))) = 0.841192; GELU(-1) = -0.158808.
    std::vector<float> g{0, 1, -1};
    gelu(g.data(), g.size());
    expectNear(g, {0, 0.841192f, -0.158808f});
}

TEST(Kernels, Conv1dPadsWithZerosAndStrides) {
    // One channel in, two out; kernel [1, 2, 1] and [0, 1, 0] with bias.
    const std::vector<float> x{1, 2, 3, 4};
    const std::vector<float> w{1, 2, 1, 0, 1, 0};
    const std::vector<float> b{0, 5};
    ASSERT_EQ(convOutputLength(4, 3, 1, 1), 4u);
    std::vector<float> y(8);
    conv1d(x.data(), 1, 4, w.data(), b.data(), 2, 3, 1, 1, y.data());
    expectNear(y, {0 + 2 + 2, 1 + 4 + 3, 2 + 6 + 4, 3 + 8 + 0, 6, 7, 8, 9});
    // Stride 2 without padding: windows at 0 and... only one fits in 4 values with k = 3.
    ASSERT_EQ(convOutputLength(4, 3, 2, 0), 1u);
    std::vector<float> z(2);
    conv1d(x.data(), 1, 4, w.data(), nullptr, 2, 3, 2, 0, z.data());
    expectNear(z, {1 + 4 + 3, 2});
    // Stride 2 with padding 1: padded windows [0 1 2] and [2 3 4].
    conv1d(x.data(), 1, 4, w.data(), nullptr, 1, 3, 2, 1, z.data());
    expectNear(z, {4, 12});
    EXPECT_EQ(convOutputLength(2, 3, 1, 0), 0u);
}

TEST(Kernels, Conv2dSumsOverChannelsAndTheWindow) {
    // Two 2x2 input channels, one 2x2 kernel per channel, padding 0 -> a single value.
    const std::vector<float> x{1, 2, 3, 4, 10, 20, 30, 40};
    const std::vector<float> w{1, 0, 0, 1, 0, 1, 1, 0};
    const float b = 0.5f;
    std::vector<float> y(1);
    conv2d(x.data(), 2, 2, 2, w.data(), &b, 1, 2, 2, 1, 0, y.data());
    EXPECT_FLOAT_EQ(y[0], (1 + 4) + (20 + 30) + 0.5f);
    // With padding 1 a 1x1 image and 3x3 kernel sees only the centre tap.
    const std::vector<float> k3{1, 1, 1, 1, 7, 1, 1, 1, 1};
    const float one = 2;
    conv2d(&one, 1, 1, 1, k3.data(), nullptr, 1, 3, 3, 1, 1, y.data());
    EXPECT_FLOAT_EQ(y[0], 14);
    // 3x3 image, 2x2 kernel of ones, stride 2, padding 1: each output sums the pixels its padded
    // window covers.
    const std::vector<float> img{1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::vector<float> ones{1, 1, 1, 1};
    std::vector<float> z(4);
    ASSERT_EQ(convOutputLength(3, 2, 2, 1), 2u);
    conv2d(img.data(), 1, 3, 3, ones.data(), nullptr, 1, 2, 2, 2, 1, z.data());
    expectNear(z, {1, 2 + 3, 4 + 7, 5 + 6 + 8 + 9});
}

// The direct definition, output by output, against the kernel's gathered planes and channel
// blocks: shapes with and without padding and stride, narrow images, a 1x1 kernel, and output
// channel counts that do and do not fill the blocks of four.
TEST(Kernels, Conv2dMatchesTheDirectSumForManyShapes) {
    struct Shape { size_t cin, h, w, cout, k, stride, padding; };
    const Shape shapes[] = {{1, 96, 64, 16, 5, 2, 2}, {16, 6, 4, 8, 3, 1, 1}, {3, 7, 5, 5, 3, 2, 1},
                            {4, 3, 9, 6, 1, 1, 0}, {2, 5, 5, 1, 5, 1, 2}, {3, 4, 4, 9, 2, 2, 0}};
    uint32_t seed = 1;
    auto next = [&] { seed = seed * 1664525u + 1013904223u; return float(seed >> 8) / float(1 << 24) - 0.5f; };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(testing::Message() << s.cin << "x" << s.h << "x" << s.w << " -> " << s.cout << " k" << s.k
                                        << " s" << s.stride << " p" << s.padding);
        std::vector<float> x(s.cin * s.h * s.w), w(s.cout * s.cin * s.k * s.k), b(s.cout);
        for (auto* v : {&x, &w, &b})
            for (float& f : *v) f = next();
        const size_t oh = convOutputLength(s.h, s.k, s.stride, s.padding);
        const size_t ow = convOutputLength(s.w, s.k, s.stride, s.padding);
        std::vector<float> want(s.cout * oh * ow), got(want.size(), 99.0f);
        for (size_t o = 0; o < s.cout; ++o)
            for (size_t r = 0; r < oh; ++r)
                for (size_t q = 0; q < ow; ++q) {
                    double sum = b[o];
                    for (size_t c = 0; c < s.cin; ++c)
                        for (size_t i = 0; i < s.k; ++i)
                            for (size_t j = 0; j < s.k; ++j) {
                                const long row = long(r * s.stride + i) - long(s.padding);
                                const long col = long(q * s.stride + j) - long(s.padding);
                                if (row < 0 || col < 0 || row >= long(s.h) || col >= long(s.w)) continue;
                                sum += double(w[((o * s.cin + c) * s.k + i) * s.k + j]) *
                                       x[(c * s.h + size_t(row)) * s.w + size_t(col)];
                            }
                    want[(o * oh + r) * ow + q] = float(sum);
                }
        conv2d(x.data(), s.cin, s.h, s.w, w.data(), b.data(), s.cout, s.k, s.k, s.stride, s.padding, got.data());
        expectNear(got, want, 1e-4f);
    }
}

TEST(Kernels, PoolingTakesTheMaximumOrTheMean) {
    const std::vector<float> x{1, 5, 2, 8, -1, -3};
    std::vector<float> y(3);
    pool1d(PoolKind::max, x.data(), 1, 6, 2, 2, y.data());
    expectNear(y, {5, 8, -1});
    pool1d(PoolKind::average, x.data(), 1, 6, 2, 2, y.data());
    expectNear(y, {3, 5, -2});
    // 4x4 image, 2x2 windows.
    std::vector<float> img(16);
    for (int i = 0; i < 16; ++i) img[i] = float(i);
    std::vector<float> p(4);
    pool2d(PoolKind::max, img.data(), 1, 4, 4, 2, 2, p.data());
    expectNear(p, {5, 7, 13, 15});
    pool2d(PoolKind::average, img.data(), 1, 4, 4, 2, 2, p.data());
    expectNear(p, {2.5f, 4.5f, 10.5f, 12.5f});
    std::vector<float> g(2);
    globalAveragePool(x.data(), 2, 3, g.data());
    expectNear(g, {8.0f / 3, 4.0f / 3});
}

TEST(Kernels, NormalisationsScaleAndShift) {
    // Row [1, 2, 3]: mean 2, variance 2/3.
    std::vector<float> x{1, 2, 3};
    const std::vector<float> gamma{1, 2, 1}, beta{0, 0, 10};
    layerNorm(x.data(), 1, 3, gamma.data(), beta.data(), 0);
    const float s = 1 / std::sqrt(2.0f / 3);
    expectNear(x, {-s, 0, 10 + s});

    std::vector<float> c{1, 3, 10, 20};  // two channels of two values
    const std::vector<float> mean{2, 10}, var{4, 100}, g{1, 3}, b{0, 1};
    batchNorm(c.data(), 2, 2, mean.data(), var.data(), g.data(), b.data(), 0);
    expectNear(c, {-0.5f, 0.5f, 1, 1 + 3});
}

TEST(Kernels, SoftmaxIsStableAndSumsToOne) {
    std::vector<float> x{1000, 1000 + std::log(3.0f), 0, 0};  // two rows of two
    softmax(x.data(), 2, 2);
    expectNear(x, {0.25f, 0.75f, 0.5f, 0.5f});
}
