#include "px/PXQuickPreviewView.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "audio/processing/ProcessProgressPanel.h"
#include "foundation/ProgramFolders.h"
#include "foundation/SafeWrite.h"
#include "platform/Defaults.h"
#include "platform/Folders.h"
#include "platform/ModificationTime.h"
#include "platform/Queue.h"
#include "px/PXAudioCursorWindow.h"
#include "px/PXAudioPlayer.h"
#include "px/PXExtensions.h"
#include "px/PXFloatingProgressIndicator.h"
#include "px/PXNativeAudioFile.h"
#include "px/PXSettings.h"
#include "px/PXSpectrogram.h"
#include "px/PXSpectrogramManager.h"

namespace fs = std::filesystem;

namespace px {

namespace {

// A count as the progress panel takes it, held inside its integer range.
int panelCount(uint64_t count) { return int(std::min<uint64_t>(count, uint64_t(std::numeric_limits<int>::max()))); }

constexpr uint64_t kCacheVersion = 5;
constexpr uint64_t kIndicatorAfterBytes = 10485760;  // 0xA00000
std::atomic<uint32_t> intrinsicSizeForTesting{0};

// What the cache compares of a sound file: its modification time to the nanosecond and its size.
struct FileAttributes {
    int64_t modificationNanos = 0;
    int64_t size = 0;
    bool operator==(const FileAttributes&) const = default;
};

std::optional<FileAttributes> fileAttributes(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileAttributes{int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec, int64_t(info.st_size)};
}

std::string hashText(const std::string& path) { return std::to_string(uniqueHash(path)); }

QString tr(const char* text) { return QCoreApplication::translate("PXQuickPreviewView", text); }

}  // namespace

// Shared between the view and its renders: the generation whose results the view still wants.
struct PXQuickPreviewView::RenderState {
    std::atomic<uint64_t> generation{0};
};

struct PXQuickPreviewView::RenderResult {
    int32_t status = 0;
    std::vector<float> floats;
    uint32_t points = 0;
    uint32_t channels = 0;
    float peak = 0;
    uint32_t peakLocation = 0;
    uint64_t frames = 0;
    double sampleRate = 0;
    double seconds = 0;
};

// ---- the notification object ----

std::string PXQuickPreviewImageNotification::filename() const {
    std::lock_guard guard(lock_);
    return filename_;
}
void PXQuickPreviewImageNotification::setFilename(const std::string& filename) {
    std::lock_guard guard(lock_);
    filename_ = filename;
}
QImage PXQuickPreviewImageNotification::image() const {
    std::lock_guard guard(lock_);
    return image_;
}
void PXQuickPreviewImageNotification::setImage(const QImage& image) {
    std::lock_guard guard(lock_);
    image_ = image;
}

// ---- creation and teardown ----

PXQuickPreviewView::PXQuickPreviewView(QWidget* parent)
    : QWidget(parent),
      colorSetting_(QColor::fromRgbF(59 / 255.0, 59 / 255.0, 59 / 255.0, 1)),
      backgroundColorSetting_(Qt::black),
      renderState_(std::make_shared<RenderState>()),
      previewWorkQueue_(std::make_unique<tl::Queue>("com.quorlaudio.preview_work_queue")) {
    noPreviewLabel_ = new QLabel(tr("Sound Overview off"), this);
    QFont font = noPreviewLabel_->font();
    font.setPointSize(20);
    noPreviewLabel_->setFont(font);
    noPreviewLabel_->setStyleSheet("color: lightgray; background: transparent;");
    showNoPreviewLabel(false);
    selectionView_ = new QWidget(this);
    selectionView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    selectionView_->setStyleSheet("background: rgba(255, 255, 255, 102);");
    selectionView_->setGeometry(0, 0, 0, 0);
    selectionView_->hide();
    cursor_ = new PXAudioCursorWindow(QRectF(mapToGlobal(QPoint(0, 0)), QSizeF(size())));
    createCounter();
}

PXQuickPreviewView::~PXQuickPreviewView() {
    endCounterThread();
    if (cursor_) cursor_->removeCurosrFromWindow(cursor_->cursorParentWindow());
    hideProgressIndicator();
    releaseBuffersAndReset();
    delete cursor_;
    delete floatingProgressIndicator_;
    // The queue's destructor waits for renders already handed to it; the reset above made them
    // stale, so each stops at its next progress check.
    previewWorkQueue_.reset();
}

// The label keeps its place 16 points above the bottom edge and follows the width; the selection
// box and the cursor follow the area.
void PXQuickPreviewView::resizeEvent(QResizeEvent*) {
    noPreviewLabel_->setGeometry(8, height() - 16 - 32, width(), 32);
    updateSelectionBox();
    update();
}

// ---- the cache ----

std::string PXQuickPreviewView::cacheFolderPath() {
    const auto configured = tl::Defaults::standard().stringValue("waveformCacheFolder");
    if (configured && !configured->empty()) return (fs::path(*configured) / "Waveform Preview Cache").string();
    return (tl::cachesRoot() / "Waveform Preview Cache").string();
}

std::string PXQuickPreviewView::cacheFolder() {
    const std::string path = cacheFolderPath();
    std::error_code error;
    if (!fs::is_directory(path, error) && !fs::create_directories(path, error)) {
        if (const auto configured = tl::Defaults::standard().stringValue("waveformCacheFolder");
            configured && !configured->empty())
            fs::create_directories(*configured, error);
    }
    return path;
}

void PXQuickPreviewView::deleteCacheFolder() {
    std::error_code error;
    fs::remove_all(cacheFolderPath(), error);
}

std::string PXQuickPreviewView::cacheNameForFile(const std::string& path) {
    return (fs::path(cacheFolder()) / ("Cache" + hashText(path))).string();
}

std::string PXQuickPreviewView::cacheNameForSpectrogramFile(const std::string& path) {
    const double seconds = tl::modificationSeconds(fs::path(path)).value_or(0);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%.4f", seconds);
    return (fs::path(cacheFolder()) / ("SpectrogramCache-" + hashText(path) + "-" + stamp)).string();
}

void PXQuickPreviewView::renameCacheFile(const std::string& oldPath, const std::string& newPath) {
    std::error_code error;
    fs::rename(cacheNameForFile(oldPath), cacheNameForFile(newPath), error);
}

void PXQuickPreviewView::removeCacheFile(const std::string& path) {
    std::error_code error;
    fs::remove(cacheNameForFile(path), error);
}

void PXQuickPreviewView::pruneCacheFolder() {
    int64_t setting = PXSettings::defaults().integerValue("WaveformPreviewCacheMaxFiles", 0);
    // Compared unsigned: a negative setting is larger than any count and prunes nothing.
    const uint64_t limit = setting == 0 ? 2000 : uint64_t(setting);
    const std::string folder = cacheFolderPath();
    const uint32_t counted = fileCountForFolder(folder);
    if (counted == 0) return;
    const uint32_t count = counted - 1;
    if (!(limit < count)) return;

    std::vector<std::pair<fs::path, fs::file_time_type>> entries;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::error_code timeError;
        entries.emplace_back(entry.path(), fs::last_write_time(entry.path(), timeError));
    }
    tl::ProcessProgressPanel& bar = tl::ProcessProgressPanel::shared();
    const QString cleaning = tr("Cleaning up Waveform Preview Cache…");
    bar.show(cleaning.toStdString(), panelCount(entries.size()), true);

    // Oldest first: each entry goes in front of the first sorted one whose date is equal or later.
    std::vector<std::pair<fs::path, fs::file_time_type>> sorted;
    for (const auto& entry : entries) {
        if (bar.cancelState()) break;
        auto place = sorted.end();
        for (auto it = sorted.begin(); it != sorted.end(); ++it) {
            if (bar.cancelState()) break;
            if (it->second >= entry.second) {
                place = it;
                break;
            }
        }
        sorted.insert(place, entry);
    }
    if (sorted.size() > limit) {
        const uint64_t toRemove = sorted.size() - limit;
        for (uint64_t i = 0; i < toRemove && !bar.cancelState(); ++i) {
            const QString message = QString("%1 (%2)").arg(cleaning).arg(qlonglong(i));
            if (i == 0) bar.show(message.toStdString(), panelCount(toRemove), toRemove >= 2);
            else bar.update(message.toStdString(), panelCount(i));
            bar.show(tr("Removing Cache Item…").toStdString(), panelCount(toRemove), true);
            std::error_code removeError;
            fs::remove_all(sorted[i].first, removeError);
        }
    }
    bar.close();
}

// Reads the sound's cache file into the view when it is current; a file that does not decode is
// set aside so it is neither read again nor left to hide a new one.
bool PXQuickPreviewView::readCacheFile(const std::string& path) {
    const fs::path cache = cacheNameForFile(path);
    std::error_code error;
    if (!fs::exists(cache, error) || fs::is_directory(cache, error)) return false;
    const auto attributes = fileAttributes(path);
    if (!attributes) return false;
    std::vector<uint8_t> bytes;
    {
        FILE* file = std::fopen(cache.c_str(), "rb");
        if (!file) return false;
        uint8_t block[65536];
        size_t got;
        while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + got);
        std::fclose(file);
    }
    uint64_t version = 0, originalLength = 0, channels = 0, peakLocation = 0;
    double seconds = 0, peakValue = 0, intrinsic = 0;
    FileAttributes stored;
    std::vector<uint8_t> data;
    try {
        const nlohmann::json plist = nlohmann::json::from_cbor(bytes);
        version = plist.at("Version").get<uint64_t>();
        if (version != kCacheVersion) return false;
        const auto& stat = plist.at("File Attributes");
        stored.modificationNanos = stat.at("NSFileModificationDate").get<int64_t>();
        stored.size = stat.at("NSFileSize").get<int64_t>();
        originalLength = plist.at("Original Length").get<uint64_t>();
        data = plist.at("Waveform Preview Data").get_binary();
        channels = plist.at("Channels").get<uint64_t>();
        seconds = plist.at("Total Time In Seconds").get<double>();
        peakValue = plist.at("Peak Value").get<double>();
        peakLocation = plist.at("Peak Location").get<uint64_t>();
        intrinsic = plist.at("previewFloatsIntrinsicLinearSize").get<double>();
        if (channels == 0 || data.size() % 4 != 0 || (data.size() / 4) % channels != 0 || data.size() / 4 > UINT32_MAX)
            throw std::runtime_error("inconsistent overview");
    } catch (const std::exception&) {
        tl::setAsideUnreadableCache(cache);
        return false;
    }
    if (!(stored == *attributes)) return false;
    if (float(previewFloatsIntrinsicLinearSize()) < float(intrinsic)) return false;

    originalLength_ = uint32_t(originalLength);
    previewFloats_.resize(data.size() / 4);
    std::memcpy(previewFloats_.data(), data.data(), data.size());
    previewFloatsSize_ = uint32_t(previewFloats_.size());
    numberOfChannels_ = uint32_t(channels);
    isStereo_ = channels == 2;
    previewFloatsLinearSize_ = previewFloatsSize_ / numberOfChannels_;
    totalTimeInSeconds_ = seconds;
    sampleRate_ = seconds > 0 ? double(originalLength) / seconds : 0;
    peak_ = float(peakValue);
    peakLocation_ = uint32_t(peakLocation);
    setPeakText();
    drawMode_ = PXPreviewDrawModeRendered;
    update();
    return true;
}

namespace {

void writeCacheFile(const std::string& path, const FileAttributes& attributes, uint64_t frames, const std::vector<float>& floats,
                    uint32_t channels, double seconds, float peak, uint32_t peakLocation, uint32_t points) {
    nlohmann::json plist;
    plist["Version"] = kCacheVersion;
    plist["File Attributes"] = {{"NSFileModificationDate", attributes.modificationNanos}, {"NSFileSize", attributes.size}};
    plist["Original Length"] = frames;
    plist["Full Path"] = path;
    std::vector<uint8_t> data(floats.size() * 4);
    std::memcpy(data.data(), floats.data(), data.size());
    plist["Waveform Preview Data"] = nlohmann::json::binary(std::move(data));
    plist["Channels"] = channels;
    plist["Total Time In Seconds"] = seconds;
    plist["Peak Value"] = double(peak);
    plist["Peak Location"] = peakLocation;
    plist["previewFloatsIntrinsicLinearSize"] = double(points);
    const std::vector<uint8_t> bytes = nlohmann::json::to_cbor(plist);
    try {
        tl::writeFileSafely(PXQuickPreviewView::cacheNameForFile(path),
                            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                            tl::ExistingFilePolicy::replace);
    } catch (const std::exception&) {
        // A cache that cannot be written only costs a decode at the next load.
    }
}

}  // namespace

// ---- loading ----

uint32_t PXQuickPreviewView::previewFloatsIntrinsicLinearSize() const {
    if (const uint32_t pinned = intrinsicSizeForTesting.load()) return pinned;
    double widest = 0;
    for (const QScreen* screen : QGuiApplication::screens()) widest = std::max<double>(widest, screen->geometry().width());
    return uint32_t(widest);
}

void PXQuickPreviewView::setIntrinsicLinearSizeForTesting(uint32_t points) { intrinsicSizeForTesting = points; }

QRectF PXQuickPreviewView::waveformAreaRect() const {
    return QRectF(12, 12, std::max(0, width() - 24), std::max(0, height() - 24));
}

void PXQuickPreviewView::cancelPreview() {
    if (spectrogramManager_) spectrogramManager_->cancelComputeSpectrogram();
    renderState_->generation = ++nextGeneration_;
}

void PXQuickPreviewView::releaseBuffersAndReset() {
    cancelPreview();
    // The player stays: calls after a reset still reach the previous sound's (stopped) player.
    if (audioPlayer_) audioPlayer_->stop();
    if (cursor_) cursor_->removeCurosrFromWindow(window());
    drawMode_ = PXPreviewDrawModeIdle;
    resetSelection();
    filename_.clear();
    previewFloats_.clear();
    previewFloats_.shrink_to_fit();
    previewFloatsSize_ = previewFloatsLinearSize_ = 0;
    spectrogramManager_.reset();
    peakValueString_.clear();
    beatMarkers_ = 0;
    hitPos_ = 0;
    update();
}

void PXQuickPreviewView::setSoundWithFilename(const std::optional<std::string>& path) {
    releaseBuffersAndReset();
    if (!path || path->empty()) return;
    filename_ = *path;
    createPlayer();
    if (cursor_) cursor_->addCurosrToWindow(window());
    loadGeneration_ = ++nextGeneration_;
    renderState_->generation = loadGeneration_;
    if (waveformStyle_ != 0) {
        if (readCacheFile(filename_)) return;
        startWaveformRender();
    } else {
        drawProgressIndicator();
        startSpectrogramRender(waveformAreaRect().size());
    }
}

void PXQuickPreviewView::startSpectrogramRender(QSizeF size) {
    ++renderCount_;
    auto file = std::make_shared<PXNativeAudioFile>(filename_);
    auto manager = std::make_shared<PXSpectrogramManager>(file, cacheNameForSpectrogramFile(filename_));
    spectrogramManager_ = manager;
    drawMode_ = PXPreviewDrawModeRendering;
    update();
    const uint64_t generation = loadGeneration_;
    const int64_t theme = spectrogramAppearenceTheme_;
    std::shared_ptr<RenderState> state = renderState_;
    QPointer<PXQuickPreviewView> weak(this);
    previewWorkQueue_->async([=] {
        auto result = std::make_shared<RenderResult>();
        bool rendered = false;
        if (state->generation.load() == generation) {
            manager->computeSpectrogram();
            const std::shared_ptr<PXSpectrogram> spectrogram = manager->spectrogram();
            if (spectrogram && state->generation.load() == generation) {
                result->seconds = spectrogram->totalTimeInSeconds();
                result->points = uint32_t(std::max<int64_t>(0, spectrogram->spectrogramPreviewLegnth()));
                result->frames = uint64_t(std::max<int64_t>(0, spectrogram->originalLength()));
                result->sampleRate = spectrogram->sampleRate();
                result->channels = 1;
                spectrogram->setSpectrogramAppearenceTheme(theme);
                rendered = !spectrogram->spectrogram(size).isNull() && state->generation.load() == generation;
            }
        }
        tl::onMain([weak, generation, result, rendered] {
            if (weak) weak->finishSpectrogramRender(generation, result, rendered);
        });
    });
}

// A spectrogram that yields no picture leaves the view rendering until the next load or reset.
void PXQuickPreviewView::finishSpectrogramRender(uint64_t generation, std::shared_ptr<const RenderResult> result,
                                                 bool rendered) {
    if (generation != loadGeneration_ || renderState_->generation.load() != generation || !rendered) return;
    totalTimeInSeconds_ = result->seconds;
    previewFloatsSize_ = previewFloatsLinearSize_ = result->points;
    originalLength_ = uint32_t(std::min<uint64_t>(result->frames, UINT32_MAX));
    sampleRate_ = result->sampleRate;
    numberOfChannels_ = 1;
    isStereo_ = false;
    peak_ = 0;
    peakLocation_ = 0;
    drawMode_ = PXPreviewDrawModeRendered;
    hideProgressIndicator();
    update();
}

void PXQuickPreviewView::setSpectrogramVerticalZoomFactor(uint64_t zoom) {
    if (!spectrogramManager_) return;
    if (const auto spectrogram = spectrogramManager_->spectrogram()) spectrogram->setVerticalZoomFactor(int64_t(zoom));
    update();
}

uint64_t PXQuickPreviewView::spectrogramVerticalZoomFactor() const {
    const auto spectrogram = spectrogramManager_ ? spectrogramManager_->spectrogram() : nullptr;
    return spectrogram ? uint64_t(spectrogram->verticalZoomFactor()) : 0;
}

void PXQuickPreviewView::setSpectrogramAppearenceTheme(int64_t theme, bool needsDisplay) {
    const auto spectrogram = spectrogramManager_ ? spectrogramManager_->spectrogram() : nullptr;
    const int64_t current = spectrogram ? spectrogram->spectrogramAppearenceTheme() : 0;
    if (theme == current) return;
    if (spectrogram) spectrogram->setSpectrogramAppearenceTheme(theme);
    spectrogramAppearenceTheme_ = theme;
    if (needsDisplay) update();
}

int64_t PXQuickPreviewView::spectrogramAppearenceTheme() const {
    const auto spectrogram = spectrogramManager_ ? spectrogramManager_->spectrogram() : nullptr;
    return spectrogram ? spectrogram->spectrogramAppearenceTheme() : 0;
}

void PXQuickPreviewView::startWaveformRender() {
    ++renderCount_;
    drawMode_ = PXPreviewDrawModeRendering;
    update();
    const uint64_t generation = loadGeneration_;
    const std::string path = filename_;
    const uint32_t requested = previewFloatsIntrinsicLinearSize();
    std::shared_ptr<RenderState> state = renderState_;
    QPointer<PXQuickPreviewView> weak(this);
    previewWorkQueue_->async([=] {
        auto result = std::make_shared<RenderResult>();
        if (state->generation.load() != generation) {
            // Superseded before it began: no decode, but the view still hears that it ended.
            result->status = nativefile::kCancelled;
            tl::onMain([weak, generation, result] {
                if (weak) weak->finishWaveformRender(generation, result);
            });
            return;
        }
        // Polled by the decoder between chunks and channels.
        struct Progress : PXFileReadProgress {
            std::shared_ptr<RenderState> state;
            uint64_t generation = 0;
            QPointer<PXQuickPreviewView> view;
            bool indicatorAsked = false;
            bool shouldCancelFileReadForExpectedSize(uint64_t bytes) override {
                if (bytes > kIndicatorAfterBytes && !indicatorAsked) {
                    indicatorAsked = true;
                    QPointer<PXQuickPreviewView> target = view;
                    const uint64_t wanted = generation;
                    tl::onMain([target, wanted] {
                        if (target && target->loadGeneration_ == wanted &&
                            target->drawMode_ == PXPreviewDrawModeRendering)
                            target->drawProgressIndicator();
                    });
                }
                return state->generation.load() != generation;
            }
        } progress;
        progress.state = state;
        progress.generation = generation;
        progress.view = weak;

        const auto before = fileAttributes(path);
        PXNativeAudioFile file(path);
        float* buffer = nullptr;
        uint32_t points = requested;
        result->status = file.createAudioFilePreview(&buffer, &points, &result->peak, &result->peakLocation, &progress);
        if (result->status == 0 && buffer && points > 0) {
            result->channels = std::max<uint32_t>(1, file.numberOfChannels());
            result->points = points;
            result->floats.assign(buffer, buffer + size_t(points) * result->channels);
            result->frames = file.totalFrames();
            result->sampleRate = file.sampleRate();
            result->seconds = file.seconds();
            // Written only for the load still wanted and only when the sound did not change
            // while it was read, so the stored stamp always describes the stored overview.
            if (state->generation.load() == generation && before && fileAttributes(path) == before)
                writeCacheFile(path, *before, result->frames, result->floats, result->channels, result->seconds,
                               result->peak, result->peakLocation, points);
        }
        tl::onMain([weak, generation, result] {
            if (weak) weak->finishWaveformRender(generation, result);
        });
    });
}

void PXQuickPreviewView::finishWaveformRender(uint64_t generation, std::shared_ptr<const RenderResult> result) {
    // A later load owns the view now; this result belongs to nobody.
    if (generation != loadGeneration_) return;
    const bool cancelled = renderState_->generation.load() != generation;
    if (result->status != 0 && !cancelled) {
        drawMode_ = PXPreviewDrawModeOff;
        update();
        hideProgressIndicator();
        return;
    }
    if (cancelled || result->floats.empty() || result->points == 0) {
        if (drawMode_ == PXPreviewDrawModeRendering) drawMode_ = cancelled ? PXPreviewDrawModeOff : PXPreviewDrawModeIdle;
        update();
        hideProgressIndicator();
        return;
    }
    previewFloats_ = result->floats;
    previewFloatsLinearSize_ = result->points;
    numberOfChannels_ = result->channels;
    isStereo_ = numberOfChannels_ == 2;
    previewFloatsSize_ = uint32_t(previewFloats_.size());
    peak_ = result->peak;
    peakLocation_ = result->peakLocation;
    originalLength_ = uint32_t(std::min<uint64_t>(result->frames, UINT32_MAX));
    sampleRate_ = result->sampleRate;
    totalTimeInSeconds_ = result->seconds;
    setPeakText();
    drawMode_ = PXPreviewDrawModeRendered;
    update();
    hideProgressIndicator();
}

void PXQuickPreviewView::setPeakText() {
    char text[64];
    std::snprintf(text, sizeof text, "Max %.2f dB", 20.0 * std::log10(double(peak_)));
    peakValueString_ = text;
}

void PXQuickPreviewView::reloadWaveform() {
    const bool wasPlaying = audioPlayer_ && audioPlayer_->isPlaying();
    const double time = audioPlayer_ ? audioPlayer_->currentTime() : 0;
    setSoundWithFilename(filename_);
    if (wasPlaying && audioPlayer_) {
        audioPlayer_->setCurrentTime(time);
        audioPlayerPlay();
    }
}

void PXQuickPreviewView::turnOffPreview() {
    releaseBuffersAndReset();
    drawMode_ = PXPreviewDrawModeOff;
    update();
}

nlohmann::json PXQuickPreviewView::previewState() const {
    return {{"file", filename_},
            {"drawMode", drawMode_},
            {"waveform", drawMode_ == PXPreviewDrawModeRendered && !previewFloats_.empty() ? 1 : 0},
            {"points", previewFloatsLinearSize_},
            {"channels", numberOfChannels_},
            {"seconds", totalTimeInSeconds_},
            {"noPreviewShown", noPreviewAlpha_ > 0.01 ? 1 : 0}};
}

void PXQuickPreviewView::showNoPreviewLabel(bool show) {
    noPreviewAlpha_ = show ? 0.8 : 0;
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(noPreviewLabel_->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(noPreviewLabel_);
        noPreviewLabel_->setGraphicsEffect(effect);
    }
    effect->setOpacity(noPreviewAlpha_);
    noPreviewLabel_->setVisible(show);
}

// ---- the progress indicator ----

void PXQuickPreviewView::drawProgressIndicator() {
    if (disableProgressIndicator_) return;
    const QRectF area = waveformAreaRect();
    if (!floatingProgressIndicator_) {
        floatingProgressIndicator_ = new PXFloatingProgressIndicator(area);
        floatingProgressIndicator_->setGroundColor(progressGround_, progressEdge_, progressAccent_);
    }
    floatingProgressIndicator_->createProgressForWindow(window());
    const QPointF centre = mapTo(window(), QPointF(area.center().x(), height() - area.center().y()));
    floatingProgressIndicator_->showProgressAtPoint(QPointF(centre.x() - 22, centre.y() - 22), 44);
}

void PXQuickPreviewView::hideProgressIndicator() {
    if (floatingProgressIndicator_) floatingProgressIndicator_->stopProgressForWindow(floatingProgressIndicator_->cursorParentWindow());
}

void PXQuickPreviewView::setProgressColorsGround(const QColor& ground, const QColor& edge, const QColor& accent) {
    progressGround_ = ground;
    progressEdge_ = edge;
    progressAccent_ = accent;
    if (floatingProgressIndicator_) floatingProgressIndicator_->setGroundColor(ground, edge, accent);
}

}  // namespace px
