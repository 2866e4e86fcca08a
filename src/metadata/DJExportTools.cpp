#include "metadata/DJExportTools.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "analysis/AnalysisSuite.h"
#include "dj/DJEngine.h"
#include "foundation/AgentPathPolicy.h"
#include "metadata/DJExport.h"
#include "platform/Folders.h"
#include "platform/JsonWriter.h"
#include "platform/Queue.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace tl::DJExportTools {
namespace {

constexpr size_t kMostTagged = 200;
constexpr size_t kMostExported = 500;

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Paths first (a list of texts, "~" expanded), then the named deck's crate; duplicates stay.
std::vector<fs::path> trackList(const MCPArguments& arguments) {
    std::vector<fs::path> tracks;
    const auto paths = arguments.find("paths");
    if (paths != arguments.end() && paths->is_array() &&
        std::all_of(paths->begin(), paths->end(), [](const json& entry) { return entry.is_string(); })) {
        for (const auto& entry : *paths) tracks.emplace_back(folders::expandingTilde(entry.get<std::string>()));
    }
    const auto deck = arguments.find("deck");
    if (deck != arguments.end() && deck->is_string()) {
        const std::string which = lowered(deck->get<std::string>());
        if (which == "a" || which == "b") {
            const auto crate = syncOnMainResult([&] { return DJEngine::shared().crate(which == "a" ? 0 : 1); });
            tracks.insert(tracks.end(), crate.begin(), crate.end());
        }
    }
    if (tracks.empty()) throw MCPToolError("give paths, or deck a|b for its crate");
    return tracks;
}

void checkExist(const std::vector<fs::path>& tracks) {
    for (const auto& track : tracks) {
        std::error_code ec;
        if (!fs::exists(track, ec)) throw MCPToolError("no such file: " + track.string());
    }
}

json tagObject(const DJExport::Tag& tag) {
    return {{"path", tag.path},       {"name", tag.name},   {"seconds", AnalysisSuite::rounded(tag.seconds, 1)},
            {"bpm", tag.bpm},         {"key", tag.key},     {"camelot", tag.camelot},
            {"energy", tag.energy},   {"lufs", tag.lufs}};
}

struct Format {
    const char* name;
    const char* extension;
    const char* how;
};

constexpr Format kFormats[] = {
    {"rekordbox", ".xml",
     "rekordbox: File \u25B8 Import Collection in XML format, or set it as the bridge file in Preferences \u25B8 "
     "Advanced \u25B8 Database"},
    {"traktor", ".nml", "Traktor: drag the NML onto the playlists tree, or Import Collection"},
    {"serato", ".crate",
     "Serato: copy the .crate into _Serato_/Subcrates on the drive the files live on (the paths inside are relative "
     "to that drive's root), then restart Serato"},
};

// A crate's paths are relative to one drive's root, so its tracks must share that drive.
void checkOneDrive(const std::vector<fs::path>& tracks) {
    std::set<std::string> drives;
    for (const auto& track : tracks) drives.insert(DJExport::driveOf(folders::standardized(track)).root.string());
    if (drives.size() < 2) return;
    std::string joined;
    for (const auto& drive : drives) joined += (joined.empty() ? "" : ", ") + drive;
    throw MCPToolError("a Serato crate holds the tracks of one drive; these are on " + joined +
                       " \u2014 export one crate per drive");
}

}  // namespace

std::string djTag(const MCPArguments& arguments) {
    const std::vector<fs::path> tracks = trackList(arguments);
    checkExist(tracks);
    json list = json::array();
    for (size_t i = 0; i < std::min(tracks.size(), kMostTagged); ++i) list.push_back(tagObject(DJExport::tag(tracks[i])));
    const size_t count = list.size();
    return writeJson({{"tracks", std::move(list)}, {"count", count}});
}

std::string djExport(const MCPArguments& arguments) {
    const auto formatArgument = arguments.find("format");
    const Format* format = nullptr;
    if (formatArgument != arguments.end() && formatArgument->is_string()) {
        const std::string wanted = lowered(formatArgument->get<std::string>());
        for (const auto& candidate : kFormats)
            if (wanted == candidate.name) format = &candidate;
    }
    if (!format) throw MCPToolError("format must be rekordbox, traktor or serato");

    const std::vector<fs::path> tracks = trackList(arguments);
    if (tracks.size() > kMostExported)
        throw MCPToolError("dj_export accepts at most 500 tracks; split this playlist before exporting");
    const bool serato = std::string(format->name) == "serato";
    if (serato) checkOneDrive(tracks);
    checkExist(tracks);

    const auto nameArgument = arguments.find("name");
    const std::string playlist =
        nameArgument != arguments.end() && nameArgument->is_string() ? nameArgument->get<std::string>() : "Tonalith";
    // The name becomes the file's name: a name that is no valid file name is refused here.
    const std::string fileName = DJExport::playlistFileName(playlist, format->extension);
    std::string shownName = playlist;
    std::replace(shownName.begin(), shownName.end(), '/', '-');

    fs::path folder;
    const auto outDir = arguments.find("out_dir");
    if (outDir != arguments.end() && outDir->is_string()) {
        folder = folders::expandingTilde(outDir->get<std::string>());
        if (const auto reason = agentPathRefusal(folder))
            throw MCPToolError("the DJ export can't go to " + folder.string() + ": " + *reason +
                               ". An agent writes in your home folder or on a drive, never in a Library, hidden or "
                               "system folder \u2014 nothing was written");
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) throw MCPToolError("The folder " + folder.string() + " could not be created: " + ec.message());
    } else {
        folder = DJExport::exportsFolder();
    }

    std::vector<DJExport::Tag> tags;
    tags.reserve(tracks.size());
    for (const auto& track : tracks) tags.push_back(DJExport::tag(track));
    const fs::path destination = folder / fileName;
    fs::path written;
    if (serato) written = DJExport::writeSerato(tags, destination);
    else if (std::string(format->name) == "rekordbox") written = DJExport::writeRekordbox(tags, shownName, destination);
    else written = DJExport::writeTraktor(tags, shownName, destination);

    return writeJson({{"file", written.string()}, {"format", format->name}, {"tracks", tracks.size()}, {"how", format->how}});
}

MCPToolList tools() {
    const json paths = {{"type", "array"}, {"items", {{"type", "string"}}}, {"description", "sound file paths"}};
    const json deck = {{"type", "string"}, {"description", "a or b: that deck's crate instead of paths"}};
    MCPTool tag;
    tag.name = "dj_tag";
    tag.description = "Tags files as a DJ program shows them: tempo, key with its Camelot wheel position (8A, 11B) "
                      "and an energy figure 1 to 10 from loudness and hits a second.";
    tag.inputSchema = {{"type", "object"}, {"properties", {{"paths", paths}, {"deck", deck}}}};
    tag.handler = djTag;

    MCPTool exporter;
    exporter.name = "dj_export";
    exporter.description =
        "Writes a playlist for DJ software from paths or a deck's crate, each track tagged first (tempo, Camelot key, "
        "energy): a rekordbox XML, a Traktor NML or a Serato .crate, in ~/Documents/Tonalith/Exports/DJ/<name>.<xml, "
        "nml or crate> unless `out_dir` is given.";
    exporter.inputSchema = {
        {"type", "object"},
        {"required", {"format"}},
        {"properties",
         {{"format", {{"type", "string"}, {"enum", {"rekordbox", "traktor", "serato"}}}},
          {"name", {{"type", "string"}, {"description", "the playlist's name (default Tonalith)"}}},
          {"paths", paths},
          {"deck", deck},
          {"out_dir", {{"type", "string"}, {"description", "the folder that receives the file"}}}}}};
    exporter.handler = djExport;
    return {tag, exporter};
}

}  // namespace tl::DJExportTools
