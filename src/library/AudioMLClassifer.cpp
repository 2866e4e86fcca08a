#include "library/AudioMLClassifer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "audio/AudioFile.h"
#include "foundation/Settings.h"
#include "library/AudioFileExtensions.h"
#include "library/AudioMLItem.h"
#include "library/SampleMemoryBudget.h"
#include "metadata/EmbeddingStore.h"
#include "ml/Model.h"
#include "ml/ModelCategories.h"
#include "ml/MultiArray.h"
#include "platform/Error.h"
#include "platform/FileIO.h"
#include "platform/Log.h"
#include "platform/Queue.h"
#include "platform/Resources.h"
#include "px/AudioBufferConverter.h"
#include "px/FrequencyDetector.h"

namespace tl {
namespace {

constexpr double classifierRate = 16000;
// categoryScores ignores the duration setting: this bound is fixed.
constexpr double categoryScoresDurationBound = 120;
// Whole-file reads are refused beyond 768 MiB of 32-bit samples.
constexpr uint64_t maxClassifierSampleBytes = 805306368;
constexpr const char* categoryFeature = "categoryProbability";

// The whole file decoded, and its 16 kHz mono copies (never more frames than the file's), held
// from the read until the classification ends.
SampleMemoryBudget::Reservation reserveDecoding(const AudioFile& file) {
    const uint64_t frames = uint64_t(std::max<int64_t>(0, file.length()));
    const uint64_t channels = file.processingFormat().channelCount;
    return SampleMemoryBudget::classification().reserve(frames * (channels + 2) * sizeof(float));
}

px::PCMFormat monoClassifierFormat() { return {px::CommonFormat::float32, classifierRate, 1}; }

// The category model: the compiled model "Tonalith.mlmodelc" among the program's resources.
struct Tonalith {
    static std::optional<std::filesystem::path> urlOfModelInThisBundle() { return resourceURL("Tonalith", "mlmodelc"); }

    explicit Tonalith(ml::ModelConfiguration configuration) {
        const auto url = urlOfModelInThisBundle();
        if (!url) throw Error("Tonalith.mlmodelc is not among the program's resources.");
        model = ml::Model::loadCompiled(*url, configuration);
    }

    std::shared_ptr<const ml::Model> model;
};

// Loaded once per process; absent for the life of the process when loading fails. Read-only and
// safe to predict on from any number of threads.
const ml::Model* sharedModel() {
    static const std::shared_ptr<const ml::Model> model = []() -> std::shared_ptr<const ml::Model> {
        try {
            return Tonalith(ml::ModelConfiguration{ml::ComputeUnits::all}).model;
        } catch (const std::exception& e) {
            logLine(std::string("Tonalith: the sound model did not load: ") + e.what());
            return nullptr;
        }
    }();
    return model.get();
}

}  // namespace

// ---- AudioMLClassiferFile ----

AudioMLClassiferFile::AudioMLClassiferFile(const std::filesystem::path& url) : file_(AudioFile::open(url)) {}
AudioMLClassiferFile::~AudioMLClassiferFile() = default;

const px::PCMFormat& AudioMLClassiferFile::classifierAudioFormat() {
    if (!classifierAudioFormat_) classifierAudioFormat_ = monoClassifierFormat();
    return *classifierAudioFormat_;
}

AudioMLClassiferFile::ClassifierBuffers AudioMLClassiferFile::readClassifierBuffers() {
    const int64_t n = file_->length();
    const AudioFormat processing = file_->processingFormat();
    const uint64_t c = processing.channelCount;
    if (n <= 0) return {};
    if (uint64_t(n) > std::numeric_limits<uint32_t>::max() || c * uint64_t(n) * 4 > maxClassifierSampleBytes) {
        printLine("Tonalith: file too large to classify (" + std::to_string(n) + " frames × " + std::to_string(c) + " ch)");
        return {};
    }
    const auto frames = uint32_t(n);
    auto whole = px::PCMBuffer::make(px::PCMFormat::standard(processing.sampleRate, processing.channelCount), frames);
    if (!whole) {
        printLine("Tonalith: error creating buffer");
        return {};
    }
    try {
        // One read fills the whole buffer: no staging copy.
        file_->setFramePosition(0);
        const uint32_t got = file_->read(*whole->floatBuffer(), frames);
        whole->setFrameLength(got);
        if (got != frames) throw Error("short read");
    } catch (const std::exception&) {
        printLine("Tonalith: error reading buffer");
        return {};
    }

    const AudioFileFormat& onDisk = file_->fileFormat();
    if (onDisk.isPCM() && !onDisk.isFloat && onDisk.bitsPerChannel == 16 && onDisk.sampleRate == classifierRate &&
        onDisk.channelCount == 1)
        return {whole, whole};
    if (onDisk.sampleRate < classifierRate) return {nullptr, whole};

    const double capacity = std::ceil(double(n) * classifierRate / processing.sampleRate);
    if (!(capacity <= double(std::numeric_limits<uint32_t>::max()))) return {};
    std::string error;
    auto converted = px::AudioBufferConverter().convert(*whole, classifierAudioFormat(), uint32_t(capacity), &error);
    if (!converted) {
        if (!error.empty()) printLine(error);
        return {};
    }
    converted->setFrameLength(uint32_t(capacity));
    return {converted, whole};
}

// ---- AudioMLClassifer ----

AudioMLClassifer::AudioMLClassifer() = default;
AudioMLClassifer::~AudioMLClassifer() = default;

const px::PCMFormat& AudioMLClassifer::targetFormat() {
    if (!targetFormat_) targetFormat_ = monoClassifierFormat();
    return *targetFormat_;
}

std::optional<std::vector<std::string>> AudioMLClassifer::tonalithModelCategories() { return modelCategoryLabels(); }

std::optional<AudioMLClassifer::CategoryDistribution> AudioMLClassifer::categoryProbabilities(const ml::MultiArray& window) {
    const ml::Model* model = sharedModel();
    try {
        if (!model || window.dataType() != ml::MultiArrayDataType::float32) throw Error("no model");
        const auto outputs = model->predict(model->inputName(), std::span<const float>(window.floats(), window.count()));
        const auto it = outputs.find(categoryFeature);
        const auto& categories = model->categories();
        if (it == outputs.end() || categories.empty() || it->second.values.size() != categories.size())
            throw Error("no category output");
        CategoryDistribution distribution;
        distribution.reserve(categories.size());
        for (size_t i = 0; i < categories.size(); ++i) distribution.emplace_back(categories[i], it->second.values[i]);
        return distribution;
    } catch (const std::exception&) {
        printLine("Tonalith: Error calling prediction");
        return std::nullopt;
    }
}

std::optional<std::pair<AudioMLClassifer::CategoryDistribution, size_t>> AudioMLClassifer::summedWindows(
    const float* samples, size_t count, ml::MultiArray& window) {
    CategoryDistribution sums;
    size_t windows = 0;
    float* into = window.floats();
    // Consecutive windows from sample 0; a last partial window is padded with zeros, and a length
    // that is a multiple of the window size has no extra window.
    for (size_t start = 0; start < count; start += windowSize) {
        const size_t n = std::min(windowSize, count - start);
        std::memcpy(into, samples + start, n * sizeof(float));
        if (n < windowSize) std::fill(into + n, into + windowSize, 0.0f);
        auto probabilities = categoryProbabilities(window);
        if (!probabilities) return std::nullopt;
        if (windows == 0) {
            sums = std::move(*probabilities);
        } else {
            for (size_t i = 0; i < sums.size() && i < probabilities->size(); ++i) sums[i].second += (*probabilities)[i].second;
        }
        ++windows;
    }
    return std::make_pair(std::move(sums), windows);
}

ClassicPrediction AudioMLClassifer::classicPrediction(const px::PCMBuffer& buffer) {
    const float* const* channels = buffer.floatChannelData();
    if (!channels) {
        printLine("Tonalith: float buffer failed");
        return {};
    }
    auto window = ml::MultiArray::make({windowSize}, ml::MultiArrayDataType::float32);
    if (!window) {
        printLine("Tonalith: error creating MLMultiArray");
        return {};
    }
    if (buffer.frameLength() == 0) return {};
    auto summed = summedWindows(channels[0], buffer.frameLength(), *window);
    if (!summed || summed->second == 0) return {};
    const auto& [sums, windows] = *summed;

    // One pass in category-list order with strict comparisons, so of equal sums the category
    // listed first wins, the same on every run.
    std::optional<std::string> best, second;
    double bestScore = 0, secondScore = 0;
    for (const auto& [category, sum] : sums) {
        if (sum > bestScore) {
            second = best;
            secondScore = bestScore;
            best = category;
            bestScore = sum;
        } else if (sum > secondScore) {
            second = category;
            secondScore = sum;
        }
    }
    ClassicPrediction prediction;
    prediction.category = best.value_or("");
    prediction.probability = bestScore / double(windows);
    if (second) {
        prediction.secondaryCategory = second;
        prediction.secondaryProbability = secondScore / double(windows);
    }
    std::map<std::string, double> distribution;
    for (const auto& [category, sum] : sums) distribution[category] = sum / double(windows);
    lastFullDistribution_ = std::move(distribution);
    return prediction;
}

px::PCMBufferRef AudioMLClassifer::convertToTargetFormat(const px::PCMBufferRef& buffer, const px::PCMFormat& format) {
    if (!buffer) return nullptr;
    const px::PCMFormat& target = targetFormat();
    if (format == target) return buffer;
    const double capacity = std::ceil(double(buffer->frameLength()) * classifierRate / format.sampleRate) + 32;
    if (!(capacity <= double(std::numeric_limits<uint32_t>::max()))) return nullptr;
    std::string error;
    auto converted = px::AudioBufferConverter().convert(*buffer, target, uint32_t(capacity), &error);
    if (!converted && !error.empty()) printLine("Tonalith: AVAudioConverter error: " + error);
    return converted;
}

std::shared_ptr<AudioMLItem> AudioMLClassifer::classify(const std::filesystem::path& audioFilename, bool guessPitch) {
    if (!isAudioFile(audioFilename.string())) return nullptr;
    std::optional<AudioMLClassiferFile> file;
    try {
        file.emplace(audioFilename);
    } catch (const std::exception&) {
        printLine("Tonalith: error opening file " + audioFilename.string());
        return nullptr;
    }
    const AudioFileFormat onDisk = file->file().fileFormat();
    const double duration = double(file->file().length()) / onDisk.sampleRate;

    auto tell = [this](const std::shared_ptr<AudioMLItem>& item) {
        std::weak_ptr<AudioMLClassiferDelegate> delegate = delegate_;
        std::weak_ptr<int> alive = alive_;
        onMain([this, delegate, alive, item] {
            auto d = delegate.lock();
            if (d && !alive.expired()) d->audioMLClassifer(*this, item);
        });
    };

    if (std::isnan(duration) || duration > Settings::fileClassificationDurationUpperBound()) {
        auto item = std::make_shared<AudioMLItem>(audioFilename, onDisk, duration, "Unclassified", 0.0);
        tell(item);
        return item;
    }

    const auto reservation = reserveDecoding(file->file());
    auto buffers = file->readClassifierBuffers();
    if (!buffers.toClassify) {
        printLine("Tonalith: failed to read file: " + audioFilename.string());
        return nullptr;
    }
    auto converted = convertToTargetFormat(buffers.toClassify, buffers.toClassify->format());
    if (!converted) {
        printLine("Tonalith: resample/downmix failed");
        return nullptr;
    }
    const ClassicPrediction prediction = classicPrediction(*converted);
    if (!prediction.category) {
        printLine("Tonalith: analyze failed");
        return nullptr;
    }
    auto item = std::make_shared<AudioMLItem>(audioFilename, onDisk, duration, *prediction.category, prediction.probability);
    item->secondaryCategory = prediction.secondaryCategory;
    item->secondaryProbability = prediction.secondaryProbability.value_or(0);
    if (lastFullDistribution_) EmbeddingStore::shared().put(audioFilename.string(), "classic", *lastFullDistribution_);
    if (guessPitch && buffers.whole) {
        const float frequency = px::FrequencyDetector().frequency(*buffers.whole, px::EstimationStrategy::jains);
        if (frequency > 0) item->primaryFrequency = double(frequency);
    }
    tell(item);
    return item;
}

std::optional<std::map<std::string, double>> AudioMLClassifer::categoryScores(const std::filesystem::path& audioFilename) {
    if (!isAudioFile(audioFilename.string())) return std::nullopt;
    std::optional<AudioMLClassiferFile> file;
    try {
        file.emplace(audioFilename);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const double duration = double(file->file().length()) / file->file().fileFormat().sampleRate;
    if (std::isnan(duration) || duration > categoryScoresDurationBound) return std::nullopt;
    const auto reservation = reserveDecoding(file->file());
    auto buffers = file->readClassifierBuffers();
    if (!buffers.toClassify) return std::nullopt;
    auto converted = convertToTargetFormat(buffers.toClassify, buffers.toClassify->format());
    if (!converted || !converted->floatChannelData() || converted->frameLength() == 0) return std::nullopt;
    auto window = ml::MultiArray::make({windowSize}, ml::MultiArrayDataType::float32);
    if (!window) return std::nullopt;
    auto summed = summedWindows(converted->floatChannelData()[0], converted->frameLength(), *window);
    if (!summed || summed->second == 0) return std::nullopt;
    std::map<std::string, double> scores;
    for (const auto& [category, sum] : summed->first) scores[category] = sum / double(summed->second);
    return scores;
}

}  // namespace tl
