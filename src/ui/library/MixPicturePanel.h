#pragma once
// A view showing one of seven analysis pictures of a sound file: its chroma, loudness, stereo
// image, left-right balance, field correlation, a squeezed waveform or a waterfall of spectra.
// The picture is computed from the whole file on the "mix-pictures" queue and comes back to the
// main thread; a newer file overtakes a render still running. While the clock reports the shown
// file playing, a play line marks the position. Main thread.
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "audio/AudioBuffer.h"

class QTimer;

namespace tl {

class MixPicturePanel : public QWidget {
public:
    enum class Mode { chroma = 0, loudness, stereo, balance, field, squeezed, waterfall };
    struct ClockReading {
        std::filesystem::path url;
        double seconds = 0;
        double duration = 0;
    };
    using Clock = std::function<std::optional<ClockReading>()>;

    MixPicturePanel(Mode mode, QWidget* parent = nullptr);
    ~MixPicturePanel() override;

    Mode mode() const { return mode_; }
    void setClock(Clock clock) { clock_ = std::move(clock); }
    // A new file starts a render, the same file with its picture made only redraws, none clears it.
    void setURL(const std::optional<std::filesystem::path>& url);
    const std::optional<std::filesystem::path>& url() const { return url_; }
    // The picture is made (or there is nothing to make).
    bool pictureReady() const { return !rendering_; }
    const QImage& picture() const { return picture_; }

    // The picture of a whole sound at the given pixel size; any thread.
    static QImage renderPicture(Mode mode, const AudioBuffer& sound, QSize size);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    Mode mode_;
    Clock clock_;
    std::optional<std::filesystem::path> url_;
    QImage picture_;
    bool rendering_ = false;
    uint64_t generation_ = 0;
    QTimer* playLineTimer_;
};

}  // namespace tl
