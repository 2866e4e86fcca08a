#include "mcp/MCPToolResult.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "mcp/AudioEngineBusy.h"
#include "mcp/MCPTool.h"

using nlohmann::json;
using namespace tl;

namespace {
json text(const std::string& value) { return {{"type", "text"}, {"text", value}}; }
json image(const std::string& data) { return {{"type", "image"}, {"data", data}, {"mimeType", "image/png"}}; }
}  // namespace

TEST(MCPToolResult, TurnsAPictureReplyIntoAnImageItemAndEverythingElseIntoText) {
    struct Case {
        const char* name;
        std::string reply;
        json content;
    };
    const std::string prose = "the reply has no __png_base64 in it, honestly";
    const Case cases[] = {
        {"plain text", "done", json::array({text("done")})},
        {"empty text", "", json::array({text("")})},
        {"prose naming the marker", prose, json::array({text(prose)})},
        {"picture alone", R"({"__png_base64":"iVBOR","size":3})", json::array({image("iVBOR")})},
        {"picture with caption", R"({"text":"a waveform","__png_base64":"iVBOR"})",
         json::array({image("iVBOR"), text("a waveform")})},
        {"caption that is not text", R"({"__png_base64":"iVBOR","text":7})", json::array({image("iVBOR")})},
        {"marker that is not text", R"({"__png_base64":7})", json::array({text(R"({"__png_base64":7})")})},
        {"array at the top", R"([{"__png_base64":"x"}])", json::array({text(R"([{"__png_base64":"x"}])")})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mcpContent(c.reply), c.content);
    }
}

TEST(MCPToolResult, WrapsResultsAndFailures) {
    EXPECT_EQ(toolResultValue(mcpContent("ok")), (json{{"content", json::array({text("ok")})}, {"isError", false}}));
    EXPECT_EQ(toolErrorValue("no such sound"),
              (json{{"content", json::array({text("no such sound")})}, {"isError", true}}));
}

TEST(MCPTool, TheFirstToolOfANameAnswers) {
    MCPToolList tools(3);
    tools[0].name = "sound_find";
    tools[1].name = "sound_list";
    tools[2].name = "sound_list";
    EXPECT_EQ(findTool(tools, "sound_list"), &tools[1]);
    EXPECT_EQ(findTool(tools, "Sound_list"), nullptr);
    EXPECT_EQ(findTool(tools, "sound"), nullptr);
}

TEST(MCPTool, AFailureSaysItsOwnSentence) {
    const auto messageOf = [](auto thrower) {
        try {
            thrower();
        } catch (...) {
            return toolFailureMessage(std::current_exception());
        }
        return std::string("nothing thrown");
    };
    EXPECT_EQ(messageOf([] { throw MCPToolError("kind must be bounce, stems, warp or notes"); }),
              "kind must be bounce, stems, warp or notes");
    EXPECT_EQ(messageOf([] { throw std::runtime_error("disk full"); }), "disk full");
    EXPECT_FALSE(messageOf([] { throw 42; }).empty());
}

TEST(AudioEngineBusy, FollowsTheLibraryPreviewAndThePlayersProbes) {
    EXPECT_FALSE(audioEngineBusy());
    setLibraryPreviewPlaying(true);
    EXPECT_TRUE(audioEngineBusy());
    setLibraryPreviewPlaying(false);
    EXPECT_FALSE(audioEngineBusy());

    static std::atomic<bool> tracksPlaying{false};
    addAudioBusyProbe([] { return tracksPlaying.load(); });
    EXPECT_FALSE(audioEngineBusy());
    tracksPlaying = true;
    EXPECT_TRUE(audioEngineBusy());
}
