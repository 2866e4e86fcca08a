#pragma once
// Describes Library sounds with their levels, tempo and key: a file's stored descriptors are used
// while the file is unchanged, otherwise it is measured; a missing tempo comes from the beat-analysis
// cache and a missing key from the key detector (both from one decode of the file), and the result
// is stored again, so a stored record
// without tempo or key gains them on its next description and nothing present is measured twice.
//
// A pass over many files runs on a thread of its own, one file at a time in list order, and puts
// all results so far into the list's rows after every tenth file and at the end, with progress
// messages in the summary strip. Passes cannot be cancelled and do not count as the Library's
// analysis passes. The object is owned by the Library view and called on the main thread; passes
// hold it weakly: once it is gone they still describe and store every file, but touch no list.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "analysis/AudioDescriptors.h"
#include "analysis/KeyDetector.h"
#include "analysis/beats/VDSPBeatDetector.h"

namespace tl {

class LibraryListHost;

class TempoKeyLevelAnalysis {
public:
    using MonoSamples = VDSPBeatDetector::MonoSamples;
    // The file's mono samples, read on the first call; a failed read throws on every call.
    using MonoSource = std::function<const MonoSamples&()>;

    // What a description uses; tests replace them.
    struct Services {
        std::function<std::optional<AudioDescriptors>(const std::string& path)> storedDescriptors;
        // `stamp`: the file's analysisMtime read before anything of it was measured.
        std::function<void(const AudioDescriptors&, const std::string& path, const std::string& stamp)> storeDescriptors;
        std::function<AudioDescriptors(const std::filesystem::path&)> compute;  // throws when unmeasurable
        // The whole file as mono samples; throws when it cannot be read.
        std::function<MonoSamples(const std::filesystem::path&)> loadMono;
        // Both read the whole file through the source they are given, which decodes it at most
        // once per description, and only if one of them needs the samples.
        std::function<std::optional<double>(const std::filesystem::path&, const MonoSource&)> tempo;
        std::function<std::optional<KeyDetector::Result>(const std::filesystem::path&, const MonoSource&)> detectKey;
        // Asks the analysis database to write its pending rows now.
        std::function<void()> flush;
        // The descriptor store, the beat-analysis cache, the key detector and the analysis database.
        static Services standard();
    };

    TempoKeyLevelAnalysis(LibraryListHost& host, Services services = Services::standard());
    ~TempoKeyLevelAnalysis();
    TempoKeyLevelAnalysis(const TempoKeyLevelAnalysis&) = delete;
    TempoKeyLevelAnalysis& operator=(const TempoKeyLevelAnalysis&) = delete;

    // Describes the selected sounds, or every row on show when nothing is selected; nothing at all
    // when none of them has a file.
    void analyzeTempoKeyAction();
    // Describes one file in the background and puts the result into its rows.
    void describeSound(const std::filesystem::path& url);

    // The description of one file, stored before it is returned; nothing when the file cannot be
    // measured. Off the main thread: it reads and measures the file.
    static std::optional<AudioDescriptors> describeFile(const Services& services, const std::filesystem::path& url);
    // The detector's correlation to three decimals, halves away from zero.
    static double keyConfidence(double correlation);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace tl
