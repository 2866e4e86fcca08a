#include "library/TempoKeyLevelAnalysis.h"

#include <cmath>
#include <exception>
#include <utility>
#include <vector>

#include "analysis/AnalysisDB.h"
#include "analysis/DescriptorStore.h"
#include "analysis/beats/BeatAnalysisCache.h"
#include "library/AudioMLItem.h"
#include "library/BackgroundTask.h"
#include "library/LibraryListHost.h"
#include "library/SummaryRefresher.h"
#include "platform/Queue.h"

namespace tl {

namespace fs = std::filesystem;

struct TempoKeyLevelAnalysis::State {
    LibraryListHost* host = nullptr;  // null once the analysis object is gone
    Services services;
};

namespace {

using WeakState = std::weak_ptr<TempoKeyLevelAnalysis::State>;

// The list results are put into every tenth file.
constexpr size_t kApplyEvery = 10;

// Runs on the main thread with the host, when the analysis object still exists.
void withHost(const WeakState& weak, std::function<void(LibraryListHost&)> work) {
    onMain([weak, work = std::move(work)] {
        auto state = weak.lock();
        if (state && state->host) work(*state->host);
    });
}

}  // namespace

TempoKeyLevelAnalysis::Services TempoKeyLevelAnalysis::Services::standard() {
    Services services;
    services.storedDescriptors = [](const std::string& path) { return DescriptorStore::shared().descriptors(path); };
    services.storeDescriptors = [](const AudioDescriptors& descriptors, const std::string& path,
                                   const std::string& stamp) {
        DescriptorStore::shared().store(descriptors, path, stamp);
    };
    services.compute = [](const fs::path& url) { return AudioDescriptors::compute(url); };
    services.loadMono = [](const fs::path& url) { return VDSPBeatDetector::loadMonoSamples(url); };
    services.tempo = [](const fs::path& url, const MonoSource& mono) {
        // The cache runs this only when it holds no analysis of the file's current version.
        const BeatDetection detectFromSamples = [&mono](const fs::path& file) {
            const auto found = VDSPBeatDetector().detect(mono(), file.filename().string());
            return BeatAnalysisResult(found.estimatedTempoBPM, found.beatTimes, found.duration);
        };
        return BeatAnalysisCache::shared().analysis(url, false, detectFromSamples).estimatedTempoBPM;
    };
    services.detectKey = [](const fs::path&, const MonoSource& mono) -> std::optional<KeyDetector::Result> {
        try {
            const MonoSamples& samples = mono();
            return KeyDetector::detect(samples.samples.data(), samples.samples.size(), samples.sampleRate);
        } catch (const std::exception&) {
            // Unreadable, damaged or too slow to decode: the sound simply has no key.
            return std::nullopt;
        }
    };
    services.flush = [] { AnalysisDB::shared().flush(); };
    return services;
}

TempoKeyLevelAnalysis::TempoKeyLevelAnalysis(LibraryListHost& host, Services services)
    : state_(std::make_shared<State>()) {
    state_->host = &host;
    state_->services = std::move(services);
}

TempoKeyLevelAnalysis::~TempoKeyLevelAnalysis() {
    state_->host = nullptr;
}

double TempoKeyLevelAnalysis::keyConfidence(double correlation) {
    return std::round(correlation * 1000) / 1000;  // std::round takes halves away from zero
}

std::optional<AudioDescriptors> TempoKeyLevelAnalysis::describeFile(const Services& services, const fs::path& url) {
    const std::string path = url.string();
    // Read before anything is measured: a file rewritten meanwhile is stored stale, not fresh.
    const std::string stamp = analysisMtime(url);
    std::optional<AudioDescriptors> descriptors = services.storedDescriptors(path);
    if (!descriptors) {
        try {
            descriptors = services.compute(url);
        } catch (...) {
            // An unreadable, too short, silent or too large file simply has no description; the
            // Library shows its level columns empty, which says as much.
            return std::nullopt;
        }
    }
    // Tempo and key both read the whole file: the first of them to need it decodes it for both.
    std::optional<MonoSamples> samples;
    std::exception_ptr readFailure;
    const MonoSource mono = [&]() -> const MonoSamples& {
        if (!samples && !readFailure) {
            try {
                samples = services.loadMono(url);
            } catch (...) {
                readFailure = std::current_exception();
            }
        }
        if (readFailure) std::rethrow_exception(readFailure);
        return *samples;
    };
    if (!descriptors->bpm) descriptors->bpm = services.tempo(url, mono);
    if (!descriptors->key) {
        if (auto key = services.detectKey(url, mono)) {
            descriptors->key = keyName(key->pitchClass, key->isMajor);
            descriptors->keyConfidence = keyConfidence(key->correlation);
        }
    }
    services.storeDescriptors(*descriptors, path, stamp);
    return descriptors;
}

void TempoKeyLevelAnalysis::describeSound(const fs::path& url) {
    WeakState weak = state_;
    Services services = state_->services;
    startUtilityTask([weak, services = std::move(services), url] {
        auto descriptors = describeFile(services, url);
        if (!descriptors) return;
        services.flush();
        withHost(weak, [path = url.string(), descriptors = *descriptors](LibraryListHost& host) {
            applyDescriptors(host, {{path, descriptors}});
        });
    });
}

void TempoKeyLevelAnalysis::analyzeTempoKeyAction() {
    LibraryListHost& host = *state_->host;
    auto items = host.selectedAudioMLItems();
    if (items.empty()) items = host.itemList().filteredAudioMLItems;
    std::vector<fs::path> urls;
    for (const auto& item : items) {
        if (item && item->url) urls.push_back(*item->url);
    }
    if (urls.empty()) return;

    const std::string count = std::to_string(urls.size());
    host.setAnalysisAnimationShown(true);
    host.setSummaryMessage("Analyzing tempo, key & level \u2014 " + count + " files\u2026");

    WeakState weak = state_;
    Services services = state_->services;
    startUtilityTask([weak, services = std::move(services), urls = std::move(urls), count] {
        std::map<std::string, AudioDescriptors> results;
        for (size_t i = 0; i < urls.size(); ++i) {
            if (auto descriptors = describeFile(services, urls[i])) results[urls[i].string()] = *descriptors;
            if (i % kApplyEvery == kApplyEvery - 1) {
                withHost(weak, [results, done = std::to_string(i + 1), count](LibraryListHost& host) {
                    applyDescriptors(host, results);
                    host.setSummaryMessage("Analyzing tempo, key & level \u2014 " + done + " of " + count);
                });
            }
        }
        services.flush();
        withHost(weak, [results = std::move(results), count](LibraryListHost& host) {
            applyDescriptors(host, results);
            host.setAnalysisAnimationShown(false);
            host.setSummaryMessage("Analyzed " + count + " files");
        });
    });
}

}  // namespace tl
