#include "metadata/DJExport.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "analysis/AnalysisDecodePass.h"
#include "analysis/AnalysisSuite.h"
#include "analysis/DigitalEar.h"
#include "analysis/KeyDetector.h"
#include "analysis/LoudnessMeter.h"
#include "analysis/beats/VDSPBeatDetector.h"
#include "audio/AudioFile.h"
#include "foundation/ProgramFolders.h"
#include "foundation/SafeWrite.h"
#include "platform/Error.h"
#include "platform/FileURL.h"
#include "platform/Folders.h"

namespace fs = std::filesystem;

namespace tl::DJExport {
namespace {

// Camelot numbers of the major keys by tonic; a minor key takes its relative major's number.
constexpr int kMajorCamelot[12] = {8, 3, 10, 5, 12, 7, 2, 9, 4, 11, 6, 1};

// Only the first two minutes count towards the hits a second.
constexpr double kHitsSeconds = 120;

double roundedTo(double x, int decimals) { return AnalysisSuite::rounded(x, decimals); }

}  // namespace

fs::path exportsFolder() {
    const fs::path folder = documentsBase() / "Tonalith" / "Exports" / "DJ";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw Error("The folder " + folder.string() + " could not be created: " + ec.message());
    return folder;
}

int energyFigure(double loudness, size_t hits, double seconds) {
    const double l = std::clamp((loudness + 30) / 22, 0.0, 1.0);
    const double d = std::isnan(seconds) ? kHitsSeconds : std::clamp(seconds, 1.0, kHitsSeconds);
    const double h = std::clamp(double(hits) / d * 0.25, 0.0, 1.0);
    const double figure = std::round((0.3 * h + 0.7 * l) * 9 + 1);  // std::round: halves away from zero
    return int(std::clamp(figure, 1.0, 10.0));
}

// The file is decoded once: the beat detector's and the key's mono mixdown, the loudness meter
// and the first stretch for the hits all take the same blocks. Each result that cannot be had
// falls back on its own value.
Tag tag(const fs::path& url) {
    Tag t;
    t.name = url.stem().string();
    t.path = url.string();

    VDSPBeatDetector::MonoSampleCollector mono;
    LoudnessMeter::Collector loudness;
    std::optional<DigitalEar::StereoWindowReader> stretch;
    std::error_code ec;
    if (fs::is_regular_file(url, ec)) {
        try {
            AnalysisDecodePass pass(url);
            const AudioFileFormat& format = pass.file().fileFormat();
            const double length = format.sampleRate > 0 ? double(pass.file().length()) / format.sampleRate : 0;
            stretch.emplace(std::nullopt, std::min(length, kHitsSeconds), 3600);
            pass.add(mono);
            pass.add(loudness);
            pass.add(*stretch);
            pass.run();
        } catch (const std::exception&) {
            // Not audio the reader opens: every measurement below falls back.
            stretch.reset();
        }
    }

    double seconds = 0;
    double tempo = 0;
    std::optional<VDSPBeatDetector::MonoSamples> samples;
    try {
        samples = mono.take();
        const VDSPBeatDetector detector(VDSPBeatDetector::Configuration{});
        const auto result = detector.detect(*samples, url.filename().string());
        seconds = result.duration;
        tempo = result.estimatedTempoBPM.value_or(0);
    } catch (const std::exception&) {
        // No samples or no beats: the length from the file's frame count (0 when it won't open).
        seconds = AnalysisSuite::soundSeconds(url).value_or(0);
    }

    if (samples) {
        if (const auto key = KeyDetector::detect(samples->samples.data(), samples->samples.size(), samples->sampleRate)) {
            t.key = keyName(key->pitchClass, key->isMajor);
            t.camelot = camelot(key->pitchClass, key->isMajor);
        }
    }

    double lufs = -30.0;
    try {
        lufs = loudness.take().lufs;
    } catch (const std::exception&) {
        // Unmeasurable: the quiet default, which counts as no loudness in the energy.
    }

    size_t hits = 0;
    try {
        if (stretch) {
            const auto window = stretch->take();
            hits = AnalysisSuite::bandFiltered(downmixToMono(window.left, window.right), "all").size();
        }
    } catch (const std::exception&) {
        // A first stretch that cannot be read (or holds 1024 samples or fewer) gives no hits.
    }

    t.energy = energyFigure(lufs, hits, seconds);
    t.seconds = seconds;
    t.bpm = roundedTo(tempo, 2);
    t.lufs = roundedTo(lufs, 1);
    return t;
}

std::string camelot(int pitchClass, bool isMajor) {
    const int p = ((pitchClass % 12) + 12) % 12;
    return isMajor ? std::to_string(kMajorCamelot[p]) + "B" : std::to_string(kMajorCamelot[(p + 3) % 12]) + "A";
}

Drive driveOf(const fs::path& path, const std::vector<fs::path>& mountRoots, const std::vector<fs::path>& mountPoints) {
    const fs::path p = folders::standardized(path);
    // A drive mounted below a root: the deepest mount point that holds the path wins, so a
    // /media/<user>/<label> mount is found even though /media/<user> is a plain folder.
    std::optional<fs::path> best;
    for (const auto& rawMount : mountPoints) {
        const fs::path mount = folders::standardized(rawMount);
        if (p == mount || !folders::isWithin(p, mount)) continue;
        const bool belowRoot = std::any_of(mountRoots.begin(), mountRoots.end(), [&](const fs::path& root) {
            const fs::path r = folders::standardized(root);
            return mount != r && folders::isWithin(mount, r);
        });
        if (belowRoot && (!best || best->string().size() < mount.string().size())) best = mount;
    }
    if (best) return {*best, best->filename().string()};
    // Not in the mount table (a drive folder the table does not list): the first folder below the root.
    for (const auto& rawRoot : mountRoots) {
        const fs::path root = folders::standardized(rawRoot);
        if (root.empty() || p == root || !folders::isWithin(p, root)) continue;
        const fs::path rest = p.lexically_relative(root);
        if (std::distance(rest.begin(), rest.end()) < 2) continue;
        return {root / *rest.begin(), rest.begin()->string()};
    }
    return {"/", "Macintosh HD"};
}

Drive driveOf(const fs::path& path) {
    std::vector<fs::path> mountPoints;
    for (const auto& mount : folders::mounts()) mountPoints.push_back(mount.path);
    return driveOf(path, folders::mountRoots(), mountPoints);
}

std::string fileURLString(const fs::path& path) {
    const std::string url = fileURLText(path);
    const std::string scheme = "file://";
    if (url.rfind(scheme, 0) != 0) return "file://localhost" + path.string();
    return "file://localhost" + url.substr(scheme.size());
}

namespace {

// The path's components below the drive root (all after the leading "/" on the start-up disk).
std::vector<std::string> componentsBelow(const fs::path& path, const Drive& drive) {
    std::vector<std::string> rest;
    fs::path relative = path;
    if (drive.root != "/" && folders::isWithin(folders::standardized(path), drive.root))
        relative = folders::standardized(path).lexically_relative(drive.root);
    for (const auto& part : relative) {
        const std::string text = part.string();
        if (text.empty() || text == "/") continue;
        rest.push_back(text);
    }
    return rest;
}

}  // namespace

TraktorLocation traktorLocation(const fs::path& path, const Drive& drive) {
    const std::vector<std::string> rest = componentsBelow(path, drive);
    TraktorLocation location;
    location.volume = drive.volume;
    location.file = rest.empty() ? "" : rest.back();
    location.folder = "/:";
    for (size_t i = 0; i + 1 < rest.size(); ++i) location.folder += (i ? "/:" : "") + rest[i];
    if (rest.size() >= 2) location.folder += "/:";
    return location;
}

TraktorLocation traktorLocation(const fs::path& path) { return traktorLocation(path, driveOf(path)); }

std::string seratoPath(const fs::path& path, const Drive& drive) {
    if (drive.root == "/") {
        const std::string text = path.string();
        return text.rfind('/', 0) == 0 ? text.substr(1) : text;
    }
    std::string joined;
    for (const auto& part : componentsBelow(path, drive)) joined += (joined.empty() ? "" : "/") + part;
    return joined;
}

std::array<uint8_t, 4> bigEndianBytes(uint32_t value) {
    return {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

std::string playlistFileName(const std::string& playlist, const std::string& extension) {
    std::string name = playlist;
    std::replace(name.begin(), name.end(), '/', '-');
    return validateFileName(name, "The playlist name") + extension;
}

}  // namespace tl::DJExport
