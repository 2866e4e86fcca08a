#include "analysis/AnalysisSuiteTools.h"

#include <sys/stat.h>

#include <QString>
#include <algorithm>
#include <cmath>

#include "analysis/DigitalEar.h"
#include "foundation/AgentPathPolicy.h"
#include "mcp/ToolArguments.h"
#include "platform/Folders.h"
#include "platform/JsonWriter.h"
#include "platform/Queue.h"
#include "platform/RegularFile.h"
#include "tracks/AssemblyLog.h"

namespace fs = std::filesystem;

namespace tl::AnalysisSuiteTools {

namespace {

using nlohmann::json;
namespace suite = AnalysisSuite;

// The least a threshold may ask for; an agent asking for less gets these, and the report shows
// them. Below them the answer means nothing: a ripple of 0 dB makes every 4 s window a wave, a
// line of 0 s is any peak in passing (a line needs a few 23 ms frames to be one), and at a
// prominence under 3 dB the local maxima of plain noise count as lines by the ten thousand.
constexpr double kLeastDepthDb = 0.1;
constexpr double kLeastLineSeconds = 0.1;
constexpr double kLeastProminenceDb = 3;

// The report as the agent reads it; "{}" when it holds text that is not UTF-8.
std::string reply(const suite::Report& report) {
    try {
        (void)report.dump();  // strict: throws on text that is not UTF-8
    } catch (const json::type_error&) {
        return "{}";
    }
    return writeJson(report);
}

// An agent-named path the tools may read: allowed by the agent path policy and a regular file.
void checkReadable(const fs::path& path) {
    if (const auto refusal = agentPathRefusal(path)) throw MCPToolError("can't read " + path.string() + ": " + *refusal);
    OpenFailure failure;
    if (!openRegularFile(path, FileAccess::read, &failure))
        throw MCPToolError("can't read " + path.string() + ": " + failure.reason);
}

fs::path soundFile(const MCPArguments& arguments) {
    fs::path path = toolFile("path", arguments);
    checkReadable(path);
    return path;
}

struct Window {
    std::optional<double> start, end;
};

Window window(const MCPArguments& arguments) {
    return {toolSeconds("start", arguments), toolSeconds("end", arguments)};
}

// A number the agent gave, else the default; a value that is not finite counts as absent.
double numberOr(const char* key, const MCPArguments& arguments, double fallback) {
    const auto value = toolDouble(key, arguments);
    return value && std::isfinite(*value) ? *value : fallback;
}

json windowProperty(const char* description) { return {{"type", "number"}, {"description", description}}; }

MCPTool fileTool(const char* name, std::string description, json ownProperties,
                 std::function<std::string(const MCPArguments&)> handler) {
    ownProperties["path"] = {{"type", "string"}};
    ownProperties["start"] = windowProperty("seconds into the file to begin (0)");
    ownProperties["end"] = windowProperty("seconds to stop (the end; at most 15 minutes of window)");
    MCPTool tool;
    tool.name = name;
    tool.description = std::move(description);
    tool.inputSchema = {{"type", "object"}, {"required", {"path"}}, {"properties", std::move(ownProperties)}};
    tool.handler = std::move(handler);
    return tool;
}

json numberProperty(const char* description) { return {{"type", "number"}, {"description", description}}; }

// ---- section_balance: lanes, groups, sections ----

std::vector<suite::Lane> tracksRoomLanes() {
    const auto tracks = syncOnMainResult([] { return AssemblyLog::shared().tracks; });
    std::vector<suite::Lane> lanes;
    for (const AssemblyTrack& track : tracks) {
        if (track.muted) continue;
        lanes.push_back({track.name, track.path, 20 * std::log10(std::max(track.gain, 0.000001)), track.offset});
    }
    return lanes;
}

std::vector<suite::Lane> lanesFrom(const MCPArguments& arguments) {
    std::vector<suite::Lane> lanes;
    const auto files = arguments.find("files");
    const bool haveFiles = files != arguments.end() && files->is_array() && !files->empty() &&
                           std::all_of(files->begin(), files->end(), [](const json& f) { return f.is_string(); });
    if (haveFiles) {
        for (const json& file : *files) lanes.push_back(laneFromFile(file.get<std::string>()));
        return lanes;
    }
    if (const auto project = arguments.find("project"); project != arguments.end() && project->is_string()) {
        // Song projects have no store in this build: saying so beats measuring the Tracks room
        // in their place.
        throw MCPToolError("project '" + project->get<std::string>() +
                           "': song projects can't be opened in this build \u2014 pass files, or leave project "
                           "out to measure the Tracks room");
    }
    lanes = tracksRoomLanes();
    if (lanes.empty()) throw MCPToolError("nothing to measure: no lanes in Tracks \u2014 pass project or files");
    return lanes;
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

int laneNamed(const std::string& group, const json& member, const std::vector<suite::Lane>& lanes) {
    const int n = int(lanes.size());
    if (member.is_number()) {
        const double index = member.get<double>();
        if (!(index >= 0 && index <= n - 1 && index == std::floor(index)))
            throw MCPToolError("groups." + group + ": " + member.dump() + " is not a lane number \u2014 lanes are 0\u2026" +
                               std::to_string(n - 1));
        return int(index);
    }
    if (member.is_string()) {
        const std::string text = member.get<std::string>();
        const std::string expanded = folders::expandingTilde(text);
        for (int i = 0; i < n; ++i) {
            const suite::Lane& lane = lanes[size_t(i)];
            if (sameIgnoringCase(lane.name, text) || lane.path == expanded ||
                sameIgnoringCase(fs::path(lane.path).filename().string(), text))
                return i;
        }
    }
    std::string names;
    for (const auto& lane : lanes) names += (names.empty() ? "" : ", ") + lane.name;
    const std::string shown = member.is_string() ? member.get<std::string>() : member.dump();
    throw MCPToolError("groups." + group + ": '" + shown + "' is not a lane here \u2014 lanes: " + names);
}

std::vector<suite::Group> groupsFrom(const MCPArguments& arguments, const std::vector<suite::Lane>& lanes) {
    std::vector<suite::Group> groups;
    const auto given = arguments.find("groups");
    if (given == arguments.end() || !given->is_object() || given->empty()) {
        for (size_t i = 0; i < lanes.size(); ++i) groups.push_back({lanes[i].name, {int(i)}});
        return groups;
    }
    std::vector<bool> named(lanes.size(), false);
    for (const auto& [name, value] : given->items()) {  // a JSON object's keys come in ascending order
        const json members = value.is_array() ? value : json::array({value});
        suite::Group group{name, {}};
        for (const json& member : members) {
            const int lane = laneNamed(name, member, lanes);
            group.lanes.push_back(lane);
            named[size_t(lane)] = true;
        }
        groups.push_back(std::move(group));
    }
    suite::Group other{"other", {}};
    for (size_t i = 0; i < lanes.size(); ++i)
        if (!named[i]) other.lanes.push_back(int(i));
    if (!other.lanes.empty()) groups.push_back(std::move(other));
    return groups;
}

bool exists(const std::string& path) {
    struct stat status {};
    return !path.empty() && ::stat(path.c_str(), &status) == 0;
}

// The latest end of a lane whose file exists; a file that is not audio counts with its offset.
double timelineEnd(const std::vector<suite::Lane>& lanes) {
    double end = 0;
    bool any = false;
    for (const auto& lane : lanes) {
        if (!exists(lane.path)) continue;
        // A file that is not audio still starts where it starts; the measurement says what is wrong.
        const double laneEnd = lane.offset + suite::soundSeconds(lane.path).value_or(0);
        end = any ? std::max(end, laneEnd) : laneEnd;
        any = true;
    }
    return end;
}

std::string wholeText(double x) { return std::to_string(static_cast<int64_t>(std::trunc(x))); }

std::vector<suite::Section> sectionsFrom(const MCPArguments& arguments, double end) {
    std::vector<suite::Section> sections;
    const auto given = arguments.find("sections");
    if (given != arguments.end() && given->is_array() && !given->empty() &&
        std::all_of(given->begin(), given->end(), [](const json& s) { return s.is_object(); })) {
        for (size_t i = 0; i < given->size(); ++i) {
            const json& entry = (*given)[i];
            const auto name = entry.find("name");
            sections.push_back({name != entry.end() && name->is_string() ? name->get<std::string>()
                                                                          : "section " + std::to_string(i + 1),
                                toolDouble("start", entry).value_or(0), toolDouble("end", entry).value_or(end)});
        }
        return sections;
    }

    const auto bpm = toolDouble("bpm", arguments);
    if (!bpm || !(*bpm > 0)) return {{"all", 0, end}};
    const double tempo = std::clamp(*bpm, 20.0, 300.0);
    const double bars = std::clamp(toolDouble("bars", arguments).value_or(8), 1.0, 64.0);
    const double offset = std::clamp(numberOr("offset", arguments, 0), -86'400.0, 86'400.0);
    const double length = 240 * bars / tempo;  // four beats to the bar
    const double k0 = offset + length < 0 ? std::floor(-offset / length) : 0;
    double start = offset + k0 * length;
    for (double j = k0 + 1; start < end - 0.05; ++j) {
        sections.push_back({"bars " + std::to_string(static_cast<int64_t>(std::trunc((j - 1) * bars)) + 1) + "\u2013" +
                                wholeText(j * bars),
                            start, std::min(start + length, end)});
        start += length;
    }
    return sections;
}

}  // namespace

suite::Lane laneFromFile(const std::string& path) {
    const fs::path file = folders::expandingTilde(path);
    if (!exists(file.string())) throw MCPToolError("no such file: " + file.string());
    checkReadable(file);
    return {file.stem().string(), file.string(), 0, 0};
}

std::string timingVsGrid(const MCPArguments& arguments) {
    const fs::path file = soundFile(arguments);
    const Window w = window(arguments);
    std::optional<double> bpm = toolDouble("bpm", arguments);
    if (bpm) bpm = std::isfinite(*bpm) && *bpm > 0 ? std::optional(std::clamp(*bpm, 20.0, 300.0)) : std::nullopt;
    const double offset = std::clamp(numberOr("offset", arguments, 0), -86'400.0, 86'400.0);
    const auto band = arguments.find("band");
    const std::string bandName = band != arguments.end() && band->is_string() ? band->get<std::string>() : "all";
    return reply(suite::timingVsGrid(file, w.start, w.end, bpm, offset, bandName));
}

std::string glitchFinder(const MCPArguments& arguments) {
    const fs::path file = soundFile(arguments);
    const Window w = window(arguments);
    return reply(suite::glitches(file, w.start, w.end, numberOr("sensitivity", arguments, 4)));
}

std::string levelWaves(const MCPArguments& arguments) {
    const fs::path file = soundFile(arguments);
    const Window w = window(arguments);
    const double minDepth = std::max(numberOr("min_depth_db", arguments, 1.5), kLeastDepthDb);
    return reply(suite::levelWaves(file, w.start, w.end, minDepth));
}

std::string tonalLines(const MCPArguments& arguments) {
    const fs::path file = soundFile(arguments);
    const Window w = window(arguments);
    const double minSeconds = std::max(numberOr("min_seconds", arguments, 2), kLeastLineSeconds);
    const double prominence = std::max(numberOr("prominence_db", arguments, 12), kLeastProminenceDb);
    return reply(suite::tonalLines(file, w.start, w.end, minSeconds, prominence));
}

std::string clickiness(const MCPArguments& arguments) {
    const fs::path file = soundFile(arguments);
    const Window w = window(arguments);
    return reply(suite::clickiness(file, w.start, w.end, numberOr("sensitivity", arguments, 8)));
}

std::string sectionBalance(const MCPArguments& arguments) {
    const MCPArguments args = arguments.is_object() ? arguments : MCPArguments::object();
    const auto lanes = lanesFrom(args);
    const auto groups = groupsFrom(args, lanes);
    const auto sections = sectionsFrom(args, timelineEnd(lanes));
    return reply(suite::sectionBalance(lanes, groups, sections));
}

MCPToolList tools() {
    MCPToolList list;
    list.push_back(fileTool(
        "timing_vs_grid",
        "Each hit's distance from the beat grid, in ms: onsets (energy rises, echo-robust \u2014 a rise within 300 ms "
        "of a hit that is under a quarter of it is an echo and skipped) against sixteenths at bpm from offset; the "
        "median lean (+ late, \u2212 early), the mean, the spread of the middle half, the ten worst hits with their "
        "bar.beat.sixteenth, and a verdict. A layer that sits 200 ms behind the beat reads \"late by 200 ms as a "
        "rule\": move it 200 ms earlier and read again. band kick (30\u2013150 Hz) for drums, all for a melodic "
        "layer, high (above 2.5 kHz) for hats.",
        {{"bpm", numberProperty("the grid; detected when left out")},
         {"offset", numberProperty("seconds where beat 1 of bar 1 is (0)")},
         {"band",
          {{"type", "string"}, {"enum", {"all", "kick", "high"}}, {"description", "which hits to read (all)"}}}},
        timingVsGrid));
    list.push_back(fileTool(
        "glitch_finder",
        "Broadband spectral discontinuities with no matching level change \u2014 the 'hiccup' at 0:56 that only a "
        "zoomed spectrogram showed: a stem switch, a dropout, a seam, a click under the music. Each with its time, "
        "how many times the local spectral flux it is, the percentage of bins that jumped, the level change, and "
        "whether the spectrum came straight back (a line, not a new section).",
        {{"sensitivity", numberProperty("times the local flux a frame must jump (4)")}}, glitchFinder));
    list.push_back(fileTool(
        "level_waves",
        "the person's 'volume waves' through a transition, measured: the level in 50 ms steps with its 3 s trend "
        "removed; every 4 s window whose ripple swings more than the minimum (1.5 dB) is a wave, with its depth and "
        "its period from the ripple's autocorrelation; the deepest ripple anywhere and where it is.",
        {{"min_depth_db", numberProperty("the ripple a wave must swing, dB (1.5)")}}, levelWaves));
    list.push_back(fileTool(
        "tonal_lines",
        "Narrow partials that persist \u2014 a bowl's 3.95 kHz whistling for eight minutes, a resonance, a mains "
        "hum: spectral peaks at least `prominence` dB above their neighborhood tracked across 23 ms frames within "
        "one bin; every line that holds for `min_seconds` or more, with its frequency, start, end, length, level "
        "and prominence, longest first. Then a notch on the equalizer card (Q up to 40) takes it out.",
        {{"min_seconds", numberProperty("how long a line must hold (2)")},
         {"prominence_db", numberProperty("how far above its neighborhood a peak must stand (12)")}},
        tonalLines));
    list.push_back(fileTool(
        "clickiness",
        "How clicky a take is \u2014 field recordings, hardware: the De-click card's detector counting only. Clicks, "
        "clicks per minute, the first fifty with their times and how far above the signal's own level each stood, "
        "the five worst, and a verdict (clean under 2 a minute, some under 15, clicky above).",
        {{"sensitivity", numberProperty("times the signal's own recent second difference (8)")}}, clickiness));

    MCPTool balance;
    balance.name = "section_balance";
    balance.description =
        "Each group's level and share of the energy per section \u2014 the lanes of the Tracks room (default), a "
        "project, or files, in groups like ear_balance's; sections given as [{name, start, end}] in seconds, or cut "
        "every `bars` bars at `bpm` from `offset`, or the whole as one. Per section per group: the mean level in "
        "dBFS (lane gains applied) and its percentage of everything, and which group leads. Energy, not hearing: "
        "ear_balance is the heard version.";
    balance.inputSchema = {
        {"type", "object"},
        {"properties",
         {{"project", {{"type", "string"}, {"description", "a project (path or title) instead of the Tracks room"}}},
          {"files",
           {{"type", "array"},
            {"items", {{"type", "string"}}},
            {"description", "files instead of the Tracks room; each its own group unless groups says otherwise"}}},
          {"groups",
           {{"type", "object"}, {"description", "{group name: [lane name | lane index | file path, \u2026]}"}}},
          {"sections",
           {{"type", "array"}, {"items", {{"type", "object"}}}, {"description", "[{name, start, end}] in seconds"}}},
          {"bpm", numberProperty("with bars: cut sections every `bars` bars")},
          {"bars", numberProperty("bars per section (8)")},
          {"offset", numberProperty("seconds where bar 1 starts (0)")}}},
    };
    balance.handler = sectionBalance;
    list.push_back(std::move(balance));
    return list;
}

}  // namespace tl::AnalysisSuiteTools
