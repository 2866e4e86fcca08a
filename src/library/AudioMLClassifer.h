#pragma once
// The category classifier: turns one sound file into a new Library item carrying the category
// model's answer averaged over the whole file (windows of 15,600 samples at 16 kHz), a second
// guess and, on request, a pitch; gives a file's full averaged distribution and the model's
// category list. `classify` and `categoryScores` block on the caller's thread (normally a worker);
// one instance serves one thread at a time (its last distribution is instance state), while all
// instances share the one read-only model loaded on first use. Delegates are told on the main
// thread.
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "px/PCMBuffer.h"

namespace tl {

class AudioFile;
class AudioMLItem;
class AudioMLClassifer;

namespace ml {
class MultiArray;
}

class AudioMLClassiferDelegate {
public:
    virtual ~AudioMLClassiferDelegate() = default;
    // Main thread: an item `classify` returned.
    virtual void audioMLClassifer(AudioMLClassifer& classifier, std::shared_ptr<AudioMLItem> didClassifySound) = 0;
};

// What one classic prediction yields; no category when the prediction failed.
struct ClassicPrediction {
    std::optional<std::string> category;
    double probability = 0;
    std::optional<std::string> secondaryCategory;
    std::optional<double> secondaryProbability;
};

// A sound file opened for reading that hands over its audio ready for the classifier.
class AudioMLClassiferFile {
public:
    // Throws tl::Error (naming the file) when the audio reader cannot open it.
    explicit AudioMLClassiferFile(const std::filesystem::path& url);
    ~AudioMLClassiferFile();

    // 32-bit float, 16,000 Hz, mono.
    const px::PCMFormat& classifierAudioFormat();

    AudioFile& file() { return *file_; }

    struct ClassifierBuffers {
        px::PCMBufferRef toClassify;  // 16 kHz mono float, or null
        px::PCMBufferRef whole;       // the whole file in its processing format, or null
    };
    // Reads the whole file and converts it for the classifier, writing a "Tonalith: " line for
    // each refusal or failure. Files below 16 kHz give only the whole buffer.
    ClassifierBuffers readClassifierBuffers();

private:
    std::unique_ptr<AudioFile> file_;
    std::optional<px::PCMFormat> classifierAudioFormat_;
};

class AudioMLClassifer {
public:
    // Samples per model window: 0.975 s at 16 kHz.
    static constexpr size_t windowSize = 15600;
    // The model's answer for a window, in category-list order.
    using CategoryDistribution = std::vector<std::pair<std::string, double>>;

    AudioMLClassifer();
    virtual ~AudioMLClassifer();
    AudioMLClassifer(const AudioMLClassifer&) = delete;
    AudioMLClassifer& operator=(const AudioMLClassifer&) = delete;

    // Held weakly; told of every item `classify` returns.
    std::shared_ptr<AudioMLClassiferDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<AudioMLClassiferDelegate> delegate) { delegate_ = std::move(delegate); }
    // The averaged distribution of this instance's most recent classic prediction.
    const std::optional<std::map<std::string, double>>& lastFullDistribution() const { return lastFullDistribution_; }
    // 32-bit float, 16,000 Hz, mono.
    const px::PCMFormat& targetFormat();

    // A new item for the file, or nothing (not audio, unreadable, below 16 kHz, failed); a file
    // longer than the duration setting gets the category "Unclassified" without being read.
    virtual std::shared_ptr<AudioMLItem> classify(const std::filesystem::path& audioFilename, bool guessPitch);
    // The model's answer over all windows of the buffer's first channel; sets lastFullDistribution.
    virtual ClassicPrediction classicPrediction(const px::PCMBuffer& buffer);
    // Every category's probability averaged over the file's windows; nothing for files over
    // 120 s or on any failure. Leaves lastFullDistribution alone and tells no delegate.
    virtual std::optional<std::map<std::string, double>> categoryScores(const std::filesystem::path& audioFilename);
    // The buffer in targetFormat (the buffer itself when it is already), or null.
    virtual px::PCMBufferRef convertToTargetFormat(const px::PCMBufferRef& buffer, const px::PCMFormat& format);

    // The model's answer for one window of windowSize float32 samples, or nothing (after the line
    // "Tonalith: Error calling prediction") when the model is absent or the prediction fails.
    std::optional<CategoryDistribution> categoryProbabilities(const ml::MultiArray& window);

    // The category list (the resource "TonalithCategories.csv"), in file order; absent when the
    // resource is missing or unreadable, in which case the next call looks again. Any thread.
    static std::optional<std::vector<std::string>> tonalithModelCategories();

private:
    // Walks the samples in windows, summing each category's probability; the sums in
    // category-list order and the number of windows, or nothing on a failure.
    std::optional<std::pair<CategoryDistribution, size_t>> summedWindows(const float* samples, size_t count,
                                                                         ml::MultiArray& window);

    std::weak_ptr<AudioMLClassiferDelegate> delegate_;
    std::optional<std::map<std::string, double>> lastFullDistribution_;
    std::optional<px::PCMFormat> targetFormat_;
    // Lets a main-thread report tell whether this instance still exists.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tl
