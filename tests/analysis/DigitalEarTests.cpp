#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "analysis/DigitalEar.h"
#include "mcp/MCPTool.h"
#include "support/TestSupport.h"
#include "SuiteSignals.h"

namespace ear = tl::DigitalEar;

TEST(StereoWindow, CutsTheWindowAndGivesAMonoChannelTwice) {
    tl::test::TempFolder folder;
    std::vector<float> ramp(44100);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i) / 44100.0f;
    tl::test::writeMono(folder / "ramp.wav", ramp);

    const auto window = ear::readStereoWindow(folder / "ramp.wav", 0.25, 0.5, 3600);
    ASSERT_EQ(window.left.size(), 11025u);
    EXPECT_EQ(window.left, window.right);
    EXPECT_EQ(window.left[0], ramp[11025]);
    EXPECT_EQ(window.start, 0.25);

    // Bounds past the end clamp to the length; a non-finite one counts as absent.
    EXPECT_EQ(ear::readStereoWindow(folder / "ramp.wav", NAN, 9, 3600).left.size(), 44100u);
    // A 48 kHz file comes at 44.1 kHz, the same whether the read stops at the window or not.
    tl::test::writeWav(folder / "fast.wav", {tl::test::sine(96000, 441, 0.5)}, 48000);
    const auto whole = ear::readStereoWindow(folder / "fast.wav", {}, {}, 3600);
    EXPECT_NEAR(double(whole.left.size()), 88200, 2);
    const auto part = ear::readStereoWindow(folder / "fast.wav", 0.5, 1, 3600);
    ASSERT_EQ(part.left.size(), 22050u);
    EXPECT_TRUE(std::equal(part.left.begin(), part.left.end(), whole.left.begin() + 22050));

    // maxSeconds cuts the read before the window is taken.
    EXPECT_EQ(ear::readStereoWindow(folder / "ramp.wav", {}, {}, 0.5).left.size(), 22050u);
}

TEST(StereoWindow, RefusesEmptyAndShortWindows) {
    tl::test::TempFolder folder;
    tl::test::writeMono(folder / "tone.wav", tl::test::sine(44100, 440, 0.5));
    const auto message = [&](std::optional<double> from, std::optional<double> to) -> std::string {
        try {
            ear::readStereoWindow(folder / "tone.wav", from, to, 3600);
        } catch (const tl::MCPToolError& error) {
            return error.what();
        }
        return "";
    };
    EXPECT_EQ(message(0.5, 0.5), "the window 0.5\u20130.5 s is empty or shorter than 1024 samples");
    EXPECT_EQ(message(2, {}), "the window 2.0\u20131.0 s is empty or shorter than 1024 samples");
    EXPECT_EQ(message(0, 1025.5 / 44100.0), "");  // 1,025 samples are enough
}

TEST(ToolSeconds, KeepsFiniteNumbersCappedAndNothingElse) {
    const nlohmann::json arguments = {{"plain", 12.5}, {"whole", 30},          {"negative", -5},
                                      {"huge", 2e6},   {"text", "40"},         {"flag", true}};
    const struct {
        const char* key;
        std::optional<double> seconds;
    } cases[] = {
        {"plain", 12.5}, {"whole", 30}, {"negative", 0}, {"huge", 1e6}, {"text", {}}, {"flag", {}}, {"absent", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(tl::toolSeconds(c.key, arguments), c.seconds);
    }
    EXPECT_EQ(tl::toolSeconds("plain", nlohmann::json::array()), std::nullopt);
}
