// The rules of the preview pane's scopes: which scope a stored name gives, clamping, lookup by
// name, the strip's squeeze arithmetic and the vertical zoom's bounds.
#include <gtest/gtest.h>

#include "library/PreviewScopes.h"

namespace tl {
namespace {

TEST(PreviewScopes, StoredNamesAndIndexesChooseTheExpectedScope) {
    struct Case { const char* name; std::optional<std::string> stored; int mode; };
    const Case cases[] = {
        {"absent", std::nullopt, 1},
        {"empty", std::string(), 1},
        {"exact name", std::string("Chroma"), 2},
        {"last scope", std::string("Waterfall"), 8},
        {"other case is not a stored name", std::string("chroma"), 1},
        {"unknown", std::string("Pitch"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(previewModeForStoredScope(c.stored), c.mode);
    }
    EXPECT_EQ(clampPreviewMode(12), 8);
    EXPECT_EQ(clampPreviewMode(-3), 0);
    EXPECT_EQ(previewModeNamed("loudness"), 3);
    EXPECT_EQ(previewModeNamed("Pitch"), std::nullopt);
    EXPECT_EQ(pictureModeForScope(0), std::nullopt);
    EXPECT_EQ(pictureModeForScope(1), std::nullopt);
    EXPECT_EQ(pictureModeForScope(2), 0);
    EXPECT_EQ(pictureModeForScope(8), 6);
    EXPECT_EQ(displayStyleForScope(0), 1);
    EXPECT_EQ(displayStyleForScope(1), 0);
}

TEST(PreviewScopes, StripGivesUpSliderWidthButKeepsItsLimits) {
    // Nib: slider 160 wide, speaker icon 20 wide at x 344; the pop-up would need 344 + 20 + 8 + 118.
    struct Case {
        const char* name;
        double rightEdge;
        bool pianoRoll;
        double slider, iconX, popUpX, popUpWidth;
        bool hidden;
    };
    const Case cases[] = {
        {"wide strip: nothing squeezed, pop-up 120", 800, false, 160, 344, 372, 120, false},
        {"slightly narrow: squeezed by the overlap", 480, false, 142, 326, 354, 118, false},
        {"very narrow: slider stops at 70, pop-up at 72", 300, false, 70, 254, 282, 72, false},
        {"piano roll: nib width kept, pop-up hidden", 300, true, 160, 344, 372, 72, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopeStripGeometry strip;
        strip.rightLimitEdge = c.rightEdge;
        strip.pianoRollShown = c.pianoRoll;
        strip.segmentedLeft = 48;
        strip.iconWidth = 20;
        strip.iconX = 344;
        strip.sliderNibWidth = 160;
        strip.speakerNibX = 344;
        const ScopeStripLayout placed = layoutScopeStrip(strip);
        EXPECT_EQ(placed.sliderWidth, c.slider);
        EXPECT_EQ(placed.iconX, c.iconX);
        EXPECT_EQ(placed.popUpX, c.popUpX);
        EXPECT_EQ(placed.popUpWidth, c.popUpWidth);
        EXPECT_EQ(placed.popUpHidden, c.hidden);
    }
    ScopeStripGeometry bare;  // no slider or icon: anchored 8 points left of the legacy control
    bare.hasSliderAndIcon = false;
    bare.segmentedLeft = 48;
    bare.rightLimitEdge = 600;
    const ScopeStripLayout placed = layoutScopeStrip(bare);
    EXPECT_EQ(placed.sliderWidth, std::nullopt);
    EXPECT_EQ(placed.popUpX, 48);
}

TEST(PreviewScopes, VerticalZoomStepsStayWithinOneToTen) {
    struct Case { uint64_t factor; int step; uint64_t expected; };
    const Case cases[] = {{1, 1, 2}, {9, 1, 10}, {10, 1, 10}, {2, -1, 1}, {1, -1, 1}, {0, -1, 1}, {40, 1, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.factor) + " step " + std::to_string(c.step));
        EXPECT_EQ(steppedVerticalZoom(c.factor, c.step), c.expected);
    }
}

}  // namespace
}  // namespace tl
