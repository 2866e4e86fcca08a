#include "audio/conversion/AudioFormatOperations.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "audio/conversion/FileConversion.h"
#include "audio/conversion/ProcessOutputFolder.h"
#include "foundation/ProgramFolders.h"
#include "foundation/RenderJobs.h"
#include "platform/NumberText.h"

namespace tl::AudioFormatOperations {
namespace fs = std::filesystem;
using AudioConversion::Failure;

std::string displayName(Target target) { return AudioConversion::summaryName(target); }

std::string nameTag(Target target) {
    std::string tag = target == Target::alac ? std::string("ALAC") : displayName(target);
    std::transform(tag.begin(), tag.end(), tag.begin(), [](unsigned char c) { return std::toupper(c); });
    return tag;
}

std::string fileExtension(Target target) {
    switch (target) {
    case Target::wav: return "wav";
    case Target::aiff: return "aif";
    case Target::caf: return "caf";
    case Target::flac: return "flac";
    case Target::alac: return "m4a";
    case Target::aac: return "m4a";
    case Target::mp3: return "mp3";
    }
    return "wav";
}

std::string sampleRateTag(double rate) {
    std::string text;
    if (std::fmod(rate, 1000.0) != 0) {
        text = fixedNumberText(rate / 1000, 3);
        while (text.find('.') != std::string::npos && (text.back() == '0' || text.back() == '.')) text.pop_back();
    } else {
        text = shortestNumberText(rate / 1000);
    }
    return "_" + text + "k";
}

fs::path outputURL(const fs::path& source, const Options& options, const std::optional<fs::path>& folder) {
    const std::optional<fs::path> chosen = testHooksEnabled() ? std::optional<fs::path>(processOutputFolder()) : folder;
    std::string tag = nameTag(options.target);
    if (options.sampleRate) tag += sampleRateTag(*options.sampleRate);
    const std::string extension = fileExtension(options.target);
    if (!chosen) return processOutputFolderURL(source, tag, extension);
    return freeOutputName(*chosen, source, tag, extension);
}

std::string batchTitle(Target target) { return "Convert " + displayName(target) + "\u2026"; }

std::string progressText(const std::string& title, size_t index, size_t count, const fs::path& source) {
    return title + " " + std::to_string(index + 1) + " of " + std::to_string(count) + ": " + source.filename().string();
}

int progressValue(size_t index, double fraction) {
    return static_cast<int>(index) * 100 + static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100);
}

std::optional<FailureAlertText> failureAlertText(const FailureList& failures) {
    if (failures.empty()) return std::nullopt;
    FailureAlertText text;
    text.message = failures.size() == 1 ? std::string("One file could not be converted")
                                        : std::to_string(failures.size()) + " files could not be converted";
    const size_t shown = std::min<size_t>(failures.size(), 8);
    for (size_t i = 0; i < shown; ++i) {
        if (i > 0) text.informative += "\n";
        text.informative += failures[i].first.filename().string() + ": " + failures[i].second;
    }
    if (failures.size() > 8) text.informative += "\n\u2026";
    return text;
}

std::vector<std::pair<Target, std::vector<fs::path>>> sampleRateGroups(const std::vector<fs::path>& files) {
    std::vector<std::pair<Target, std::vector<fs::path>>> groups;
    for (const fs::path& file : files) {
        std::string extension = file.extension().string();
        if (!extension.empty()) extension.erase(0, 1);
        auto target = AudioConversion::targetFromName(extension).value_or(Target::wav);
        if (!AudioConversion::isPCMContainer(target)) target = Target::wav;
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == target; });
        if (group == groups.end()) group = groups.insert(groups.end(), {target, {}});
        group->second.push_back(file);
    }
    return groups;
}

Options sampleRateOptions(Target target, double sampleRate, int bitDepth) {
    Options options;
    options.target = target;
    options.sampleRate = sampleRate;
    options.bitDepth = bitDepth;
    options.bitRateMode = AudioConversion::BitRateMode::variable;
    options.bitRateKbps = 256;
    options.vbrQuality = 2;
    options.dither = true;
    return options;
}

BatchResult runBatch(const std::vector<fs::path>& files, const Options& options, const CancelFlag& flag,
                     const std::function<void(size_t index, double fraction)>& progress) {
    BatchResult result;
    const auto checkCancelled = [&flag] {
        if (flag.isSet()) throw Failure(AudioConversion::kCancelledMessage);
    };
    for (size_t i = 0; i < files.size(); ++i) {
        const fs::path& source = files[i];
        try {
            checkCancelled();
            const fs::path output = outputURL(source, options);
            AudioConversion::Progress fileProgress;
            if (progress) fileProgress = [&progress, i](double fraction) { progress(i, fraction); };
            result.outcomes.push_back(AudioConversion::convert(source, output, options, fileProgress, checkCancelled));
        } catch (const Failure& failure) {
            if (failure.message() == AudioConversion::kCancelledMessage) {
                result.cancelled = true;
                break;
            }
            result.failures.emplace_back(source, failure.message());
        } catch (const RenderCancelled&) {
            result.cancelled = true;
            break;
        } catch (const std::exception& error) {
            result.failures.emplace_back(source, error.what());
        }
    }
    return result;
}

}  // namespace tl::AudioFormatOperations
