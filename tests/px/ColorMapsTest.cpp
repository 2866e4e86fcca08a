#include "px/ColorMaps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using namespace px;

namespace {
void expectRow(const ColorMapRow& row, float r, float g, float b, float tolerance = 1e-6f) {
    EXPECT_NEAR(row[0], r, tolerance);
    EXPECT_NEAR(row[1], g, tolerance);
    EXPECT_NEAR(row[2], b, tolerance);
}
}  // namespace

TEST(ColorMaps, TablesHaveTheirSizesEndsAndThemeOrder) {
    EXPECT_EQ(plasma().size(), 256u);
    EXPECT_EQ(magma().size(), 256u);
    EXPECT_EQ(viridis().size(), 256u);
    EXPECT_EQ(jet().size(), 250u);
    expectRow(viridis().front(), 0.267004f, 0.004874f, 0.329415f);
    expectRow(viridis().back(), 0.993248f, 0.906157f, 0.143936f);
    expectRow(plasma().front(), 0.050383f, 0.029803f, 0.527975f);
    expectRow(plasma().back(), 0.940015f, 0.975158f, 0.131326f);
    expectRow(magma().front(), 0.001462f, 0.000466f, 0.013866f);
    expectRow(magma().back(), 0.987053f, 0.991438f, 0.749504f);

    const auto& maps = spectrogramColorMaps();
    ASSERT_EQ(maps.size(), 4u);
    EXPECT_EQ(maps[0], &plasma());
    EXPECT_EQ(maps[1], &magma());
    EXPECT_EQ(maps[2], &viridis());
    EXPECT_EQ(maps[3], &jet());
}

TEST(ColorMaps, JetIsTheSegmentDefinitionSampledAt250Points) {
    expectRow(jet()[0], 0, 0, 0.5f);
    expectRow(jet()[1], 0, 0, 0.518255f);
    expectRow(jet()[125], 0.490348f, 1, 0.477393f);
    expectRow(jet()[249], 0.5f, 0, 0);
    // Exactly the double computation rounded once: row 1's blue is 0.5 + 0.5 × (1/249) / 0.11.
    EXPECT_EQ(jet()[1][2], float(0.5 + 0.5 * (1.0 / 249.0) / 0.11));
}

TEST(ColorMaps, IntensityIsClampedAndTruncatedToARow) {
    struct Case { double intensity; size_t rowOf256; size_t rowOfJet; };
    const Case cases[] = {
        {0, 0, 0},       {-1, 0, 0},     {std::nan(""), 0, 0}, {1, 255, 249},
        {2.0, 255, 249}, {0.5, 127, 124}, {0.999, 254, 248},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.intensity);
        EXPECT_EQ(colorMapRowIndex(viridis(), c.intensity), c.rowOf256);
        EXPECT_EQ(colorMapRowIndex(jet(), c.intensity), c.rowOfJet);
    }
}

TEST(ColorMaps, ColourForIntensityUsesTheThemesMap) {
    // QColor keeps 16 bits per component.
    constexpr double tolerance = 2e-5;
    const QColor jetTop = colorForIntensity(1, SpectrogramAppearenceThemeJet);
    EXPECT_NEAR(jetTop.redF(), 0.5, tolerance);
    EXPECT_EQ(jetTop.greenF(), 0);
    EXPECT_EQ(jetTop.blueF(), 0);
    EXPECT_EQ(jetTop.alphaF(), 1);

    const QColor viridisBottom = colorForIntensity(0, SpectrogramAppearenceThemeViridis);
    EXPECT_NEAR(viridisBottom.redF(), 0.267004, tolerance);
    EXPECT_NEAR(viridisBottom.greenF(), 0.004874, tolerance);
    EXPECT_NEAR(viridisBottom.blueF(), 0.329415, tolerance);

    const QColor magmaMiddle = colorForIntensity(0.5, SpectrogramAppearenceThemeMagma);
    EXPECT_NEAR(magmaMiddle.redF(), magma()[127][0], tolerance);
    EXPECT_NEAR(magmaMiddle.blueF(), magma()[127][2], tolerance);
}

TEST(ColorMaps, BuiltOnceWhenFirstReadFromManyThreads) {
    std::vector<const ColorMap*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = spectrogramColorMaps()[3]; });
    for (auto& t : threads) t.join();
    for (const ColorMap* map : seen) EXPECT_EQ(map, &jet());
    EXPECT_EQ(jet().size(), 250u);
}
