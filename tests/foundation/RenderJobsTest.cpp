#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "foundation/RenderJobTools.h"
#include "foundation/RenderJobs.h"
#include "platform/HostClock.h"

using tl::RenderJobs;

namespace {

// A wall clock the test moves by hand.
struct ManualClock {
    tl::WallClock::time_point time = tl::WallClock::time_point(std::chrono::seconds(1'700'000'000));
    ManualClock() {
        tl::setNowSourceForTesting([this] { return time; });
    }
    ~ManualClock() { tl::setNowSourceForTesting(nullptr); }
    void advance(std::chrono::milliseconds by) { time += by; }
};

std::string call(const char* tool, const nlohmann::json& arguments = nlohmann::json::object()) {
    for (const auto& t : tl::renderJobTools())
        if (t.name == tool) return t.handler(arguments);
    ADD_FAILURE() << "no tool " << tool;
    return "";
}

bool stoppedAt(RenderJobs::Id id, std::string* message = nullptr) {
    try {
        tl::throwIfRenderStopped(id);
        return false;
    } catch (const tl::RenderCancelled& e) {
        if (message) *message = e.what();
        return true;
    }
}

}  // namespace

TEST(RenderJobs, AStopReachesTheRenderAtItsNextCheckpointAndOnlyWhileItIsRegistered) {
    // A stop asked before the render registers is lost.
    EXPECT_TRUE(RenderJobs::stop(std::string("bounce")).empty());
    const auto bounce = RenderJobs::begin("bounce");
    EXPECT_FALSE(stoppedAt(bounce));

    EXPECT_EQ(RenderJobs::stop(std::string("bounce")), std::vector<std::string>{"bounce"});
    std::string message;
    EXPECT_TRUE(stoppedAt(bounce, &message));
    EXPECT_EQ(message, "the bounce was stopped");
    try {
        tl::throwIfRenderStopped(bounce);
    } catch (const tl::RenderCancelled& e) {
        EXPECT_EQ(e.kind(), "bounce");
    }

    RenderJobs::end(bounce);
    EXPECT_FALSE(stoppedAt(bounce));
    EXPECT_TRUE(RenderJobs::running().empty());
    const auto next = RenderJobs::begin("bounce");
    EXPECT_FALSE(stoppedAt(next));
    RenderJobs::end(next);
}

TEST(RenderJobs, TwoRendersOfOneKindAreEachListedAndStoppable) {
    const auto first = RenderJobs::begin("bounce");
    const auto second = RenderJobs::begin("bounce");
    EXPECT_EQ(RenderJobs::running().size(), 2u);

    // The first one ending leaves the second listed and stoppable.
    RenderJobs::end(first);
    ASSERT_EQ(RenderJobs::running().size(), 1u);
    EXPECT_EQ(RenderJobs::stop(std::string("bounce")), std::vector<std::string>{"bounce"});
    EXPECT_TRUE(stoppedAt(second));

    // A stop marks every render of the kind; the kind is named once.
    const auto third = RenderJobs::begin("warp");
    const auto fourth = RenderJobs::begin("warp");
    EXPECT_EQ(RenderJobs::stop(std::string("warp")), std::vector<std::string>{"warp"});
    EXPECT_TRUE(stoppedAt(third));
    EXPECT_TRUE(stoppedAt(fourth));
    for (auto id : {second, third, fourth}) RenderJobs::end(id);
}

TEST(RenderJobs, StopSelectsByKindWithStemsAlsoStoppingBounce) {
    struct Case {
        std::vector<const char*> running;
        std::optional<std::string> kind;
        std::vector<std::string> marked;
    };
    const Case cases[] = {
        {{"bounce"}, "stems", {"bounce"}},
        {{"stems", "bounce"}, "stems", {"bounce", "stems"}},
        {{"stems", "bounce"}, "bounce", {"bounce"}},
        {{"warp", "notes"}, "bounce", {}},
        {{"warp", "convert", "bounce"}, std::nullopt, {"bounce", "convert", "warp"}},
        {{}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind.value_or("(every)j"));
        std::vector<RenderJobs::Id> ids;
        for (const char* kind : c.running) ids.push_back(RenderJobs::begin(kind));
        EXPECT_EQ(RenderJobs::stop(c.kind), c.marked);
        for (auto id : ids) RenderJobs::end(id);
    }
}

TEST(RenderJobs, RenderJobsToolListsEachRenderWithItsRoundedRunningTime) {
    ManualClock clock;
    EXPECT_EQ(call("render_jobs"), R"j({"running":[]})j");

    const auto warp = RenderJobs::begin("warp");
    clock.advance(std::chrono::milliseconds(1000));
    const auto bounce = RenderJobs::begin("bounce");
    clock.advance(std::chrono::milliseconds(2250));
    const auto fresh = RenderJobs::begin("bounce");
    RenderJobs::stop(std::string("warp"));
    EXPECT_EQ(call("render_jobs", {{"ignored", true}}),
              R"j({"running":[{"kind":"bounce","seconds":2.3,"stopping":false},)j"
              R"j({"kind":"bounce","seconds":0,"stopping":false},)j"
              R"j({"kind":"warp","seconds":3.3,"stopping":true}]})j");
    for (auto id : {warp, bounce, fresh}) RenderJobs::end(id);
}

TEST(RenderJobs, RenderCancelToolAnswersWithWhatItStoppedAndRefusesUnknownKinds) {
    EXPECT_EQ(call("render_cancel"), R"j({"note":"no render of that kind is running (render_jobs lists them)","stopping":[]})j");

    const auto bounce = RenderJobs::begin("bounce");
    const auto convert = RenderJobs::begin("convert");
    for (const nlohmann::json& bad : {nlohmann::json("convert"), nlohmann::json(1), nlohmann::json(nullptr)}) {
        SCOPED_TRACE(bad.dump());
        try {
            call("render_cancel", {{"kind", bad}});
            ADD_FAILURE() << "accepted a bad kind";
        } catch (const tl::MCPToolError& e) {
            EXPECT_STREQ(e.what(), "kind must be bounce, stems, warp or notes");
        }
    }
    EXPECT_FALSE(stoppedAt(bounce));
    EXPECT_FALSE(stoppedAt(convert));

    EXPECT_EQ(call("render_cancel", {{"kind", "stems"}}), R"j({"note":"the render stops at its next block","stopping":["bounce"]})j");
    EXPECT_FALSE(stoppedAt(convert));
    EXPECT_EQ(call("render_cancel"), R"j({"note":"the render stops at its next block","stopping":["bounce","convert"]})j");
    EXPECT_TRUE(stoppedAt(convert));
    RenderJobs::end(bounce);
    RenderJobs::end(convert);
}

TEST(RenderJobs, ToolsAreOfferedInOrderWithTheirArgumentSchemas) {
    const auto tools = tl::renderJobTools();
    ASSERT_EQ(tools.size(), 2u);
    EXPECT_EQ(tools[0].name, "render_jobs");
    EXPECT_EQ(tools[0].inputSchema, nlohmann::json::parse(R"j({"type":"object","properties":{}})j"));
    EXPECT_EQ(tools[1].name, "render_cancel");
    EXPECT_EQ(tools[1].inputSchema,
              nlohmann::json::parse(
                  R"j({"type":"object","properties":{"kind":{"type":"string","enum":["bounce","stems","warp","notes"]}}})j"));
}

TEST(RenderJobs, ARenderOnAnotherThreadEndsWithTheStopAndLeavesNoEntry) {
    std::atomic<bool> registered{false};
    std::string outcome;
    std::thread render([&] {
        try {
            tl::RenderJob job("stems");
            registered = true;
            for (int block = 0; block < 10000; ++block) {
                job.checkpoint();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            outcome = "finished";
        } catch (const tl::RenderCancelled& e) {
            outcome = e.what();
        }
    });
    while (!registered) std::this_thread::yield();
    EXPECT_EQ(call("render_cancel", {{"kind", "stems"}}), R"j({"note":"the render stops at its next block","stopping":["stems"]})j");
    render.join();
    EXPECT_EQ(outcome, "the stems was stopped");
    EXPECT_EQ(call("render_jobs"), R"j({"running":[]})j");
}
