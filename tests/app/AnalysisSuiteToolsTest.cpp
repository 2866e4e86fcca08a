// The analysis suite's tools as an agent reaches them: through the catalogue the server serves,
// with the arguments an agent may send, well formed or not.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "analysis/SuiteSignals.h"
#include "app/ToolCatalogue.h"
#include "platform/Folders.h"
#include "platform/JsonWriter.h"
#include "support/TestSupport.h"
#include "tracks/AssemblyLog.h"

namespace tl {
namespace {

using nlohmann::json;

constexpr double kRate = 44100;

// Five seconds of clicks, one a beat at 120 bpm, each 20 ms late (beat 1 at 0.5 s), over a
// quiet 441 Hz tone.
std::vector<float> lateClicks() {
    auto x = test::sine(size_t(5 * kRate), 441, 0.01);
    for (double t = 0.52; t < 4.9; t += 0.5)
        for (size_t i = 0; i < 441; ++i) x[size_t(t * kRate) + i] += float(0.5 * std::sin(2 * M_PI * 2000 * i / kRate));
    return x;
}

// The sections of a section_balance reply as "name start–end" lines.
std::vector<std::string> sectionLines(const json& reply) {
    std::vector<std::string> lines;
    for (const auto& s : reply["sections"])
        lines.push_back(s["section"].get<std::string>() + " " + writeJson(s["start"]) + "\u2013" + writeJson(s["end"]));
    return lines;
}

std::vector<std::string> groupNames(const json& section) {
    std::vector<std::string> names;
    for (const auto& g : section["groups"]) names.push_back(g["group"].get<std::string>());
    return names;
}

class AnalysisSuiteTools : public ::testing::Test {
protected:
    void SetUp() override {
        test::writeMono(folder_ / "a.wav", lateClicks());
        test::writeMono(folder_ / "b.wav", test::sine(size_t(5 * kRate), 441, 0.5));
        test::writeMono(folder_ / "c.wav", test::sine(size_t(kRate), 441, 0.5));
        std::filesystem::create_directories(folder_ / ".hidden");
        test::writeMono(folder_ / ".hidden/c.wav", test::sine(4096, 441, 0.5));
        ::mkfifo((folder_ / "pipe.wav").c_str(), 0600);
        AssemblyLog::shared().tracks.clear();
    }
    void TearDown() override { AssemblyLog::shared().tracks.clear(); }

    std::string a() const { return (folder_ / "a.wav").string(); }
    std::string b() const { return (folder_ / "b.wav").string(); }
    std::string at(const std::string& name) const { return (folder_ / name).string(); }

    // The reply of a call, or the sentence it failed with prefixed by "error: ".
    std::string call(const std::string& tool, const json& arguments) {
        const MCPTool* found = findTool(catalogue_, tool);
        if (!found) return "error: no tool " + tool;
        try {
            return found->handler(arguments);
        } catch (...) {
            return "error: " + toolFailureMessage(std::current_exception());
        }
    }

    test::TempFolder folder_;
    MCPToolList catalogue_ = assembleToolCatalogue();
};

TEST_F(AnalysisSuiteTools, TheCatalogueServesTheSixInOrder) {
    std::vector<std::string> names;
    for (const auto& tool : catalogue_) names.push_back(tool.name);
    const std::vector<std::string> six = {"timing_vs_grid", "glitch_finder", "level_waves",
                                          "tonal_lines",    "clickiness",    "section_balance"};
    const auto first = std::find(names.begin(), names.end(), six[0]);
    ASSERT_NE(first, names.end());
    ASSERT_LE(six.size(), size_t(names.end() - first));
    EXPECT_EQ(std::vector<std::string>(first, first + 6), six);
    for (size_t i = 0; i < 5; ++i) {
        const auto& schema = findTool(catalogue_, six[i])->inputSchema;
        EXPECT_EQ(schema["required"], json::array({"path"})) << six[i];
        EXPECT_TRUE(schema["properties"].contains("start") && schema["properties"].contains("end")) << six[i];
    }
    EXPECT_FALSE(findTool(catalogue_, "section_balance")->inputSchema.contains("required"));
}

TEST_F(AnalysisSuiteTools, EachToolAnswersOrSaysWhatIsWrong) {
    const std::string home = folders::home().string();
    using Check = std::function<void(const json&)>;
    const struct {
        const char* name;
        const char* tool;
        json arguments;
        std::string error;  // empty: the call succeeds and `check` holds
        Check check;
    } cases[] = {
        {"timing at a given tempo", "timing_vs_grid", {{"path", a()}, {"bpm", 120}, {"offset", 0.5}}, "",
         [](const json& r) {
             EXPECT_EQ(r.size(), 12u);
             EXPECT_EQ(r["bpm"], 120.0);
             EXPECT_EQ(r["bpmDetected"], false);
             EXPECT_EQ(r["band"], "all");
             EXPECT_NEAR(r["medianLateMs"].get<double>(), 20, 3);
         }},
        {"tempo and offset clamped, band passed on", "timing_vs_grid",
         {{"path", a()}, {"bpm", 10}, {"offset", -100000}, {"band", "mid"}}, "",
         [](const json& r) {
             EXPECT_EQ(r["bpm"], 20.0);
             EXPECT_EQ(r["offset"], -86400.0);
             EXPECT_EQ(r["band"], "mid");
         }},
        {"a fast tempo is clamped", "timing_vs_grid", {{"path", a()}, {"bpm", 500}}, "",
         [](const json& r) { EXPECT_EQ(r["bpm"], 300.0); }},
        {"a tempo that is text is detected", "timing_vs_grid", {{"path", a()}, {"bpm", "120"}}, "",
         [](const json& r) { EXPECT_EQ(r["bpmDetected"], true); }},
        {"glitches with the default sensitivity", "glitch_finder", {{"path", a()}}, "",
         [](const json& r) { EXPECT_EQ(r["sensitivity"], 4.0); }},
        {"level waves with a nonsense depth", "level_waves", {{"path", a()}, {"min_depth_db", -3}}, "",
         [](const json& r) { EXPECT_EQ(r["minDepthDb"], 0.1); }},
        {"tonal lines with the defaults", "tonal_lines", {{"path", b()}}, "",
         [](const json& r) {
             EXPECT_EQ(r["minSeconds"], 2.0);
             EXPECT_EQ(r["prominenceDb"], 12.0);
             ASSERT_GE(r["count"].get<int>(), 1);
             EXPECT_NEAR(r["lines"][0]["hz"].get<double>(), 441, 11);
         }},
        {"tonal lines with nonsense thresholds", "tonal_lines",
         {{"path", b()}, {"min_seconds", 0}, {"prominence_db", -5}}, "",
         [](const json& r) {
             EXPECT_EQ(r["minSeconds"], 0.1);
             EXPECT_EQ(r["prominenceDb"], 3.0);
         }},
        {"clicks over a window; an end as text is left open", "clickiness",
         {{"path", a()}, {"start", 1}, {"end", "2"}}, "",
         [](const json& r) { EXPECT_EQ(r["seconds"], 4.0); }},
        {"a negative start reads from the beginning", "level_waves", {{"path", a()}, {"start", -5}}, "",
         [](const json& r) { EXPECT_TRUE(r.contains("waves")); }},
        {"a window past the end", "clickiness", {{"path", a()}, {"start", 30}, {"end", 40}},
         "the window 30.0\u201340.0 s is empty or shorter than 1024 samples", {}},
        {"no path", "glitch_finder", json::object(), "missing path", {}},
        {"an empty path", "level_waves", {{"path", ""}}, "missing path", {}},
        {"a path that is a number", "tonal_lines", {{"path", 5}}, "missing path", {}},
        {"nothing there, tilde expanded", "clickiness", {{"path", "~/gone.wav"}}, "no such file: " + home + "/gone.wav", {}},
        {"a folder", "timing_vs_grid", {{"path", folder_.path().string()}},
         "can't read " + folder_.path().string() + ": it is a folder", {}},
        {"a named pipe", "glitch_finder", {{"path", at("pipe.wav")}},
         "can't read " + at("pipe.wav") + ": it is a named pipe, not a file", {}},
        {"a hidden folder", "clickiness", {{"path", at(".hidden/c.wav")}},
         "can't read " + at(".hidden/c.wav") + ": it is a hidden folder or file", {}},
        {"a climb with ..", "level_waves", {{"path", at(".hidden/../a.wav")}},
         "can't read " + at(".hidden/../a.wav") + ": it climbs out of a folder with \"..\"", {}},
        {"no onsets in the band", "timing_vs_grid", {{"path", b()}, {"bpm", 100}, {"band", "kick"}},
         "timing: no onsets found in the kick band", {}},
        {"each file its own group", "section_balance", {{"files", {a(), b()}}}, "",
         [](const json& r) {
             ASSERT_EQ(r["sections"].size(), 1u);
             EXPECT_EQ(groupNames(r["sections"][0]), (std::vector<std::string>{"a", "b"}));
             EXPECT_EQ(r["sections"][0]["leads"], "b");
         }},
        {"named groups, then the rest", "section_balance", {{"files", {a(), b()}}, {"groups", {{"drums", {"a"}}}}}, "",
         [](const json& r) { EXPECT_EQ(groupNames(r["sections"][0]), (std::vector<std::string>{"drums", "other"})); }},
        {"groups by index and by file name ignoring case", "section_balance",
         {{"files", {a(), b(), at("c.wav")}}, {"groups", {{"pads", {0, 2}}, {"bass", "B.WAV"}}}}, "",
         [](const json& r) {
             EXPECT_EQ(groupNames(r["sections"][0]), (std::vector<std::string>{"bass", "pads"}));
         }},
        {"an empty group stays", "section_balance", {{"files", {a()}}, {"groups", {{"x", json::array()}, {"y", {0}}}}}, "",
         [](const json& r) { EXPECT_EQ(groupNames(r["sections"][0]), (std::vector<std::string>{"x", "y"})); }},
        {"sections as given", "section_balance", {{"files", {a()}}, {"sections", {{{"start", 1}}, {{"name", "end"}, {"start", 4}, {"end", 4.5}}}}},
         "",
         [](const json& r) {
             EXPECT_EQ(sectionLines(r), (std::vector<std::string>{"section 1 1\u20135", "end 4\u20134.5"}));
         }},
        {"bars of 2.5 at 150 bpm", "section_balance", {{"files", {a()}}, {"bpm", 150}, {"bars", 2.5}}, "",
         [](const json& r) { EXPECT_EQ(sectionLines(r), (std::vector<std::string>{"bars 1\u20132 0\u20134", "bars 3\u20135 4\u20135"})); }},
        {"a file missing", "section_balance", {{"files", {a(), at("gone.wav")}}}, "no such file: " + at("gone.wav"), {}},
        {"a file the agent may not read", "section_balance", {{"files", {at(".hidden/c.wav")}}},
         "can't read " + at(".hidden/c.wav") + ": it is a hidden folder or file", {}},
        {"a lane number out of range", "section_balance", {{"files", {a(), b(), at("c.wav")}}, {"groups", {{"x", 5}}}},
         "groups.x: 5 is not a lane number \u2014 lanes are 0\u20262", {}},
        {"a lane number that is not whole", "section_balance", {{"files", {a(), b(), at("c.wav")}}, {"groups", {{"x", {1.5}}}}},
         "groups.x: 1.5 is not a lane number \u2014 lanes are 0\u20262", {}},
        {"a lane name that is not there", "section_balance", {{"files", {a(), b()}}, {"groups", {{"x", {"nope"}}}}},
         "groups.x: 'nope' is not a lane here \u2014 lanes: a, b", {}},
        {"a project", "section_balance", {{"project", "Song"}},
         "project 'Song': song projects can't be opened in this build \u2014 pass files, or leave project out to "
         "measure the Tracks room",
         {}},
        {"an empty Tracks room", "section_balance", {{"files", json::array()}},
         "nothing to measure: no lanes in Tracks \u2014 pass project or files", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reply = call(c.tool, c.arguments);
        if (!c.error.empty()) {
            EXPECT_EQ(reply, "error: " + c.error);
            continue;
        }
        const auto parsed = parseJson(reply);
        ASSERT_TRUE(parsed && parsed->is_object()) << reply;
        EXPECT_EQ(reply, writeJson(*parsed)) << "compact, keys sorted";
        c.check(*parsed);
    }
}

TEST_F(AnalysisSuiteTools, SectionBalanceMeasuresTheTracksRoomByDefault) {
    // A five-second file placed at 35 s ends the timeline at 40 s; a muted lane does not count.
    AssemblyLog::shared().tracks = {{"1", "late", a(), 1.0, 35}, {"2", "quiet", b(), 0.0, 0},
                                    {"3", "muted", b(), 1.0, 100, 0, 0, 0, 0, true}};
    const struct {
        const char* name;
        json arguments;
        std::vector<std::string> sections;
    } cases[] = {
        {"the whole", json::object(), {"all 0\u201340"}},
        {"every 8 bars", {{"bpm", 120}, {"bars", 8}},
         {"bars 1\u20138 0\u201316", "bars 9\u201316 16\u201332", "bars 17\u201324 32\u201340"}},
        {"from an offset before the start", {{"bpm", 120}, {"bars", 8}, {"offset", -20}},
         {"bars 9\u201316 -4\u201312", "bars 17\u201324 12\u201328", "bars 25\u201332 28\u201340"}},
        {"bars clamped to 64 and bpm to 20", {{"bpm", 10}, {"bars", 100}}, {"bars 1\u201364 0\u201340"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = call("section_balance", c.arguments);
        const auto reply = parseJson(text);
        ASSERT_TRUE(reply) << text;
        EXPECT_EQ(sectionLines(*reply), c.sections);
        // A lane at gain 0 enters at −120 dB.
        EXPECT_EQ((*reply)["sections"][0]["groups"][1]["levelDb"], -120.0);
    }
    AssemblyLog::shared().tracks[0].muted = true;
    AssemblyLog::shared().tracks[1].muted = true;
    EXPECT_EQ(call("section_balance", json::object()),
              "error: nothing to measure: no lanes in Tracks \u2014 pass project or files");
}

}  // namespace
}  // namespace tl
