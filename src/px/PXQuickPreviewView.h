#pragma once
// The framework's one-line overview of a single sound file: a waveform built from peak values
// (or a spectrogram picture), with a player for the sound, a playback cursor, an optional
// selection, a floating progress indicator for long renders and a disk cache of waveform
// overviews. The Library list and the explorer create one each and play sounds through it.
// Interface state lives on the main thread; renders run on the view's own serial queue and come
// back with onMain. Every load gets a new generation number, so a render of an older load never
// reaches the view.
#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "px/PXAudioCursorWindow.h"
#include "px/PXFloatingProgressIndicator.h"

class QLabel;

namespace tl {
class Queue;
}

namespace px {

class PXQuickPreviewView;
class PXSpectrogramManager;
class PXAudioPlayer;

// Posted on the default notification centre from the drawing pass each time a rendered overview
// is drawn; the sender points at a PXQuickPreviewImageNotification valid while it is delivered.
inline constexpr const char* PXQuickPreviewDidRenderImageNotification = "PXQuickPreviewDidRenderImageNotification";

class PXQuickPreviewImageNotification {
public:
    std::string filename() const;
    void setFilename(const std::string& filename);
    // The spectrogram picture just drawn; a null image for waveforms.
    QImage image() const;
    void setImage(const QImage& image);

private:
    mutable std::mutex lock_;
    std::string filename_;
    QImage image_;
};

// What the view reports of its player, always on the main thread.
class PXQuickPreviewViewDelegate {
public:
    virtual ~PXQuickPreviewViewDelegate() = default;
    virtual void quickPreviewViewAudioPlayerDidLoop(PXQuickPreviewView* view, int64_t loopCount) = 0;
    virtual void quickPreviewViewAudioPlayerDidPlay(PXQuickPreviewView* view) = 0;
    virtual void quickPreviewViewAudioPlayerDidStop(PXQuickPreviewView* view) = 0;
};

enum PXPreviewDrawMode : int64_t {
    PXPreviewDrawModeOff = 0,
    PXPreviewDrawModeIdle = 1,
    PXPreviewDrawModeRendering = 2,
    PXPreviewDrawModeRendered = 3,
};

class PXQuickPreviewView : public QWidget {
public:
    explicit PXQuickPreviewView(QWidget* parent = nullptr);
    ~PXQuickPreviewView() override;

    // ---- the waveform cache ----
    static std::string cacheFolderPath();
    // cacheFolderPath(), created with its intermediate folders when missing.
    static std::string cacheFolder();
    static void deleteCacheFolder();
    // Trims the cache to "WaveformPreviewCacheMaxFiles" entries (2000 when 0 or missing), oldest
    // first, under the shared progress panel. Main thread.
    static void pruneCacheFolder();
    static std::string cacheNameForFile(const std::string& path);
    static std::string cacheNameForSpectrogramFile(const std::string& path);
    static void renameCacheFile(const std::string& oldPath, const std::string& newPath);
    static void removeCacheFile(const std::string& path);

    // ---- loading ----
    // Resets and loads the sound (also when it is the same path); a nil or empty path leaves an
    // empty view.
    void setSoundWithFilename(const std::optional<std::string>& path);
    void reloadWaveform();
    void cancelPreview();
    void turnOffPreview();
    bool isPreviewOn() const { return drawMode_ != PXPreviewDrawModeOff; }
    bool previewIsRendered() const { return drawMode_ == PXPreviewDrawModeOff || drawMode_ == PXPreviewDrawModeRendered; }
    nlohmann::json previewState() const;

    void setWaveformStyle(int64_t style) { waveformStyle_ = style; }
    int64_t waveformStyle() const { return waveformStyle_; }
    void setWaveformColor(const QColor& color) { colorSetting_ = color; }
    void setBackgroundColor(const QColor& color) { backgroundColorSetting_ = color; }
    void showPeakMarker(bool show) { showPeakMarker_ = show; }
    void showWaveformPreviewRuler(bool show) { showWaveformPreviewRuler_ = show; }
    void showBeatMarkers(int64_t count) { beatMarkers_ = count; }

    // Forwarded to the current spectrogram (0 / theme 0 without one).
    void setSpectrogramVerticalZoomFactor(uint64_t zoom);
    uint64_t spectrogramVerticalZoomFactor() const;
    void setSpectrogramAppearenceTheme(int64_t theme, bool needsDisplay);
    int64_t spectrogramAppearenceTheme() const;
    std::shared_ptr<PXSpectrogramManager> spectrogramManager() const { return spectrogramManager_; }

    // The number of points a waveform render asks for: the widest screen's width in points.
    uint32_t previewFloatsIntrinsicLinearSize() const;
    // Tests pin the point count a render asks for (0 goes back to the screens).
    static void setIntrinsicLinearSizeForTesting(uint32_t points);

    // The bounds inset by 12 points; all drawing and hit testing use it. Its y counts upwards
    // from the view's bottom edge.
    QRectF waveformAreaRect() const;

    void drawProgressIndicator();
    void hideProgressIndicator();
    void disableProgressIndicator() { disableProgressIndicator_ = true; }
    void setProgressColorsGround(const QColor& ground, const QColor& edge, const QColor& accent);
    void invalidateDisplayCache() { update(); }
    void showNoPreviewLabel(bool show);

    // ---- state read by the drawing and by callers ----
    int64_t drawMode() const { return drawMode_; }
    const std::string& filename() const { return filename_; }
    uint32_t numberOfChannels() const { return numberOfChannels_; }
    uint32_t previewFloatsLinearSize() const { return previewFloatsLinearSize_; }
    const std::vector<float>& previewFloats() const { return previewFloats_; }
    float peak() const { return peak_; }
    uint32_t peakLocation() const { return peakLocation_; }
    const std::string& peakValueString() const { return peakValueString_; }
    double totalTimeInSeconds() const { return totalTimeInSeconds_; }
    uint32_t originalLength() const { return originalLength_; }
    double sampleRate() const { return sampleRate_; }
    QLabel* noPreviewLabel() const { return noPreviewLabel_; }
    double noPreviewLabelAlpha() const { return noPreviewAlpha_; }
    PXFloatingProgressIndicator* floatingProgressIndicator() const { return floatingProgressIndicator_; }
    // How many renders were started (cache reads do not count); for tests and diagnostics.
    uint64_t renderCount() const { return renderCount_; }

    // ---- drawing (each takes the view's painter and the waveform area, y upwards) ----
    void drawWaveform(QPainter& painter, const QRectF& rect);
    void drawWaveformLine(QPainter& painter, const QRectF& rect);
    void drawWaveformTrace(QPainter& painter, const QRectF& rect);
    void drawMultiChannelWaveformLine(QPainter& painter, const QRectF& rect);
    void drawTimeLine(QPainter& painter, const QRectF& rect);
    void drawBottomHalfRoundedRect(QPainter& painter, const QRectF& rect);
    void drawRoundedRect(QPainter& painter, const QRectF& rect, const QColor& color);
    void drawSpectrogram(QPainter& painter, const QRectF& rect);

    // ---- playback, driven by the application on the main thread ----
    void audioPlayerPlay();
    void audioPlayerPause();
    void audioPlayerPlayFromStart();
    // Key 12 plays at the recorded pitch; each step is a semitone.
    void audioPlayerPlayKey(int64_t key);
    void audioPlayerSetKey(int64_t key);
    bool audioPlayerIsPlaying() const;
    bool audioPlayerIsLooping() const;
    bool audioPlayerStoppedAtEnd() const;
    void audioPlayerSetLooping(bool looping);
    void audioPlayerSetVolume(double volume);
    double audioPlayerVolume() const { return volume_; }
    void audioPlayerSetCurrentTime(double seconds);
    void audioPlayerSetCurrnetSeconds(double seconds);
    double audioPlayerCurrentTime() const;
    double audioPlayerDuration() const;
    // The gain a volume setting gives: 1 → 0 dB, 0.5 → −12 dB, towards 0 → −60 dB, 0 or less → 0.
    static float volumeGain(double volume);
    PXAudioPlayer* audioPlayer() const { return audioPlayer_.get(); }

    void moveCursor(double seconds);
    void moveToStart() { hitPos_ = 0; }
    void removePlaybackCursor();
    void disablePlaybackCursor();
    bool cursorShowing() const;
    void setCursorCovered(bool covered);
    bool cursorCovered() const { return cursorCovered_; }
    PXAudioCursorWindow* cursorWindow() const { return cursor_; }
    void startCounter();
    void stopCounter();

    void resetSelection();
    bool hasSelection() const { return isSelectingRange_ && selectionStartLocation_ < selectionEndLocation_; }
    int64_t selectionStartLocation() const { return selectionStartLocation_; }
    int64_t selectionEndLocation() const { return selectionEndLocation_; }
    double absoluteSelectionStartLocation() const;
    double absoluteSelectionEndLocation() const;
    double hitPos() const { return hitPos_; }
    void updateSelectionBox();
    QWidget* selectionView() const { return selectionView_; }
    void layoutCursor();

    std::shared_ptr<PXQuickPreviewViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<PXQuickPreviewViewDelegate>& delegate) { delegate_ = delegate; }

    // ---- coordinate conversions (x from the area's left edge) ----
    uint32_t convertPointToPreview(double x) const;
    double convertPreviewToPoint(double point) const;
    double convertPointToActual(double x) const;
    double convertActualToSeconds(double frames) const;
    bool isViewMaximum() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct RenderState;
    struct RenderResult;

    void releaseBuffersAndReset();
    bool readCacheFile(const std::string& path);
    void startWaveformRender();
    void finishWaveformRender(uint64_t generation, std::shared_ptr<const RenderResult> result);
    void startSpectrogramRender(QSizeF size);
    void finishSpectrogramRender(uint64_t generation, std::shared_ptr<const RenderResult> result, bool rendered);
    void setPeakText();
    double rightBoundaryForStyle() const;
    void selectionToolHitControl(double viewX);
    void setPlayRange();
    void finishPress();
    void createPlayer();
    void createCounter();
    void endCounterThread();
    struct PlayerBridge;
    struct CounterFlags;

    std::string filename_;
    double volume_ = 0;
    int64_t drawMode_ = PXPreviewDrawModeIdle;
    QColor colorSetting_;
    QColor backgroundColorSetting_;
    QLabel* noPreviewLabel_ = nullptr;
    double noPreviewAlpha_ = 0;
    // Both windows become children of the view's window while attached, so that window may
    // delete them first; the guarded pointers then read null.
    QPointer<PXAudioCursorWindow> cursor_;
    QPointer<PXFloatingProgressIndicator> floatingProgressIndicator_;
    QColor progressGround_, progressEdge_, progressAccent_;
    double totalTimeInSeconds_ = 0;
    double sampleRate_ = 0;
    uint32_t originalLength_ = 0;
    uint32_t previewFloatsSize_ = 0;
    uint32_t previewFloatsLinearSize_ = 0;
    std::vector<float> previewFloats_;
    std::shared_ptr<PXSpectrogramManager> spectrogramManager_;
    int64_t spectrogramAppearenceTheme_ = 0;
    bool showPeakMarker_ = true;
    float peak_ = 0;
    uint32_t peakLocation_ = 0;
    std::string peakValueString_;
    double hitPos_ = 0;
    bool isStereo_ = false;
    uint32_t numberOfChannels_ = 0;
    int64_t beatMarkers_ = 0;
    bool showWaveformPreviewRuler_ = false;
    bool disableProgressIndicator_ = false;
    bool mouseIsDown_ = false;
    // A plain press waits for a drag (a selection) or a release (a click); a drag runs the
    // selection until the release.
    bool pendingPlainPress_ = false;
    bool draggingSelection_ = false;
    // A drag that starts a new selection anchors it where the button went down.
    bool anchorPending_ = false;
    QPointF pressLoc_;
    bool audioPlayerWasPlaying_ = false;
    bool cursorCovered_ = false;
    bool cursorDisabled_ = false;
    double currentSeconds_ = 0;
    QPointF mouseLoc_, lastMouseLoc_;
    QWidget* selectionView_ = nullptr;
    std::shared_ptr<PXAudioPlayer> audioPlayer_;
    std::shared_ptr<PlayerBridge> playerBridge_;
    std::weak_ptr<PXQuickPreviewViewDelegate> delegate_;
    std::shared_ptr<CounterFlags> counterFlags_;
    std::unique_ptr<tl::Queue> counterWorkQueue_;
    bool isSelectingRange_ = false;
    int64_t selectionStartLocation_ = 0;
    int64_t selectionEndLocation_ = 0;
    uint32_t selectionDirection_ = 0;
    int64_t waveformStyle_ = 1;
    uint64_t renderCount_ = 0;
    // The generation of the load whose result the view waits for; a render carries the number it
    // was started under and is dropped when it no longer matches.
    uint64_t loadGeneration_ = 0;
    uint64_t nextGeneration_ = 0;
    std::shared_ptr<RenderState> renderState_;
    std::unique_ptr<tl::Queue> previewWorkQueue_;
};

}  // namespace px
