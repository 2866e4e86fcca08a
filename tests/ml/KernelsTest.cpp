#include <gtest/gtest.h>

#include <cmath>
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
