#include "analysis/LevelReport.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "audio/AudioFile.h"
#include "audio/FullBufferReader.h"
#include "platform/NumberText.h"

namespace tl {

namespace {

constexpr uint32_t kBlockFrames = 65536;

double roundTo(double value, double steps) { return std::round(value * steps) / steps; }

nlohmann::json levelOnly(const std::string& sentence) { return {{"level", sentence}}; }

}  // namespace

nlohmann::json levelReport(const std::filesystem::path& path) {
    std::unique_ptr<AudioFile> file;
    try {
        file = AudioFile::open(path);
    } catch (const std::exception&) {
        return levelOnly("unreadable");
    }
    const int64_t frames = file->length();
    const AudioFormat format = file->processingFormat();
    if (!fitsFullBuffer(frames, format.channelCount))
        return levelOnly("not measured: audio is too large for a full-buffer tool (512 MiB limit); use a shorter file");
    if (frames == 0) return {{"level", "empty file"}, {"silent", true}};

    // Peak and sum of squares in one pass over blocks: the report needs nothing else, so the file
    // is never held whole.
    float peak = 0;
    double squares = 0;
    int64_t done = 0;
    try {
        AudioBuffer block(format, static_cast<uint32_t>(std::min<int64_t>(frames, kBlockFrames)));
        while (done < frames) {
            const uint32_t got = file->read(block);
            if (got == 0) break;
            for (uint32_t ch = 0; ch < format.channelCount; ++ch) {
                const float* samples = block.channel(ch);
                for (uint32_t i = 0; i < got; ++i) {
                    peak = std::max(peak, std::fabs(samples[i]));
                    squares += double(samples[i]) * double(samples[i]);
                }
            }
            done += got;
        }
    } catch (const std::exception&) {
        // A damaged or cut-short file: what was read says nothing of the whole, and calling it
        // empty or silent would tell the agent something false about a file that holds audio.
        return levelOnly("unreadable");
    }
    if (done < frames) return levelOnly("unreadable");

    const double n = double(format.channelCount) * double(done);
    const double rms = std::sqrt(squares / std::max(n, 1.0));
    const double peakDb = 20 * std::log10(std::max(1e-7, double(peak)));
    const double rmsDb = 20 * std::log10(std::max(1e-7, rms));
    const double seconds = double(done) / format.sampleRate;
    const bool silent = peakDb < -60;
    const std::string sentence =
        silent ? "SILENT \u2014 peak " + fixedNumberText(peakDb, 0) + " dBFS over " + fixedNumberText(seconds, 1) +
                     " s; nothing to hear in this file"
               : "peak " + fixedNumberText(peakDb, 1) + " dBFS, RMS " + fixedNumberText(rmsDb, 1) + " dBFS, " +
                     fixedNumberText(seconds, 1) + " s";
    return {{"peakDb", roundTo(peakDb, 10)},
            {"rmsDb", roundTo(rmsDb, 10)},
            {"seconds", roundTo(seconds, 100)},
            {"silent", silent},
            {"level", sentence}};
}

void addLevelReport(nlohmann::json& reply, const std::filesystem::path& file) {
    const nlohmann::json report = levelReport(file);
    reply["levels"] = report;
    if (const auto level = report.find("level"); level != report.end())
        reply["level"] = *level;
    else
        reply.erase("level");
    if (report.value("silent", false)) reply["silent"] = true;
}

}  // namespace tl
