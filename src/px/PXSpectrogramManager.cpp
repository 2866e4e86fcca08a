#include "px/PXSpectrogramManager.h"

#include <system_error>

#include "audio/AudioFile.h"
#include "platform/Log.h"

namespace px {

PXSpectrogramManager::PXSpectrogramManager(std::shared_ptr<PXNativeAudioFile> audioFile, std::filesystem::path cachePath)
    : cachePath_(std::move(cachePath)), audioFile_(std::move(audioFile)) {}

PXSpectrogramManager::~PXSpectrogramManager() { cancelComputeSpectrogram(); }

std::shared_ptr<PXSpectrogram> PXSpectrogramManager::spectrogram() const {
    std::lock_guard lock(mutex_);
    return spectrogram_;
}

void PXSpectrogramManager::setSpectrogram(std::shared_ptr<PXSpectrogram> spectrogram) {
    std::lock_guard lock(mutex_);
    spectrogram_ = std::move(spectrogram);
}

std::shared_ptr<PXNativeAudioFile> PXSpectrogramManager::audioFile() const {
    std::lock_guard lock(mutex_);
    return audioFile_;
}

void PXSpectrogramManager::setAudioFile(std::shared_ptr<PXNativeAudioFile> audioFile) {
    std::lock_guard lock(mutex_);
    audioFile_ = std::move(audioFile);
}

void PXSpectrogramManager::cancelComputeSpectrogram() {
    if (auto current = spectrogram()) current->setCancelComputeSpectrogram(true);
    cancel_.store(true, std::memory_order_relaxed);
}

bool PXSpectrogramManager::shouldCancelFileReadForExpectedSize(uint64_t) { return cancelled(); }

bool PXSpectrogramManager::loadFromCache() {
    std::error_code error;
    if (std::filesystem::is_regular_file(cachePath_, error)) setSpectrogram(PXSpectrogram::loadFromCache(cachePath_));
    return spectrogram() != nullptr;
}

void PXSpectrogramManager::computeSpectrogram() {
    const std::shared_ptr<PXNativeAudioFile> file = audioFile();
    if (!file) {
        tl::logLine("PXSpectrogramManager: audio file closed");
        return;
    }
    const auto finish = [this] { setAudioFile(nullptr); };
    if (loadFromCache() || cancelled()) return finish();

    // The sound is streamed through the reader: only the analysis frames and one read chunk are
    // held, however long the sound is.
    std::unique_ptr<tl::AudioFile> reader;
    try {
        reader = tl::AudioFile::open(file->filename());
    } catch (const std::exception&) {
        return finish();
    }
    const double rate = reader->fileFormat().sampleRate;
    const double seconds = rate > 0 ? double(reader->length()) / rate : 0;
    auto computing = std::make_shared<PXSpectrogram>(float(rate), seconds);
    setSpectrogram(computing);
    // A cancellation that came before the spectrogram was set reaches it here.
    if (cancelled()) computing->setCancelComputeSpectrogram(true);

    bool computed = false;
    try {
        computed = computing->computeSpectrogram(*reader);
    } catch (const std::exception& error) {
        // The sound turned out unreadable part-way: it makes no spectrogram.
        tl::logLine(std::string("PXSpectrogramManager: ") + error.what());
        setSpectrogram(nullptr);
    }
    if (!cancelled() && computed) computing->saveToCache(cachePath_);
    finish();
}

}  // namespace px
