#include "ui/library/MixPicturePanel.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "audio/FullBufferReader.h"
#include "platform/Log.h"
#include "platform/Queue.h"
#include "px/RealFFT.h"

namespace tl {

namespace {

// The picture is made at this size and scaled into the panel, so a resize never re-renders.
constexpr QSize kPictureSize(640, 160);
const QColor kGround(14, 20, 32);

QColor modeColour(MixPicturePanel::Mode mode) {
    switch (mode) {
        case MixPicturePanel::Mode::chroma: return QColor(255, 176, 64);
        case MixPicturePanel::Mode::loudness: return QColor(96, 208, 255);
        case MixPicturePanel::Mode::stereo: return QColor(120, 255, 160);
        case MixPicturePanel::Mode::balance: return QColor(255, 112, 160);
        case MixPicturePanel::Mode::field: return QColor(200, 160, 255);
        case MixPicturePanel::Mode::squeezed: return QColor(240, 240, 120);
        case MixPicturePanel::Mode::waterfall: return QColor(64, 232, 224);
    }
    return Qt::white;
}

double toDb(double amplitude) { return 20 * std::log10(std::max(amplitude, 1e-6)); }

// 0 at −60 dB and below, 1 at 0 dB.
double dbFraction(double amplitude) { return std::clamp((toDb(amplitude) + 60) / 60, 0.0, 1.0); }

const float* channelOrFirst(const AudioBuffer& sound, uint32_t index) {
    return sound.channel(std::min(index, sound.channelCount() - 1));
}

// Frames [begin, end) of the column x of w columns.
std::pair<uint32_t, uint32_t> columnFrames(const AudioBuffer& sound, int x, int w) {
    const uint64_t n = sound.frameLength();
    return {static_cast<uint32_t>(n * x / w), static_cast<uint32_t>(std::max<uint64_t>(n * (x + 1) / w, n * x / w + 1))};
}

double rms(const float* samples, uint32_t begin, uint32_t end) {
    double sum = 0;
    for (uint32_t i = begin; i < end; ++i) sum += double(samples[i]) * samples[i];
    return end > begin ? std::sqrt(sum / (end - begin)) : 0;
}

// Magnitude spectra of the mid signal, `slices` of them spread over the sound.
std::vector<std::vector<float>> spectra(const AudioBuffer& sound, int slices, size_t fftSize) {
    px::RealFFT fft(fftSize);
    std::vector<float> frame(fftSize), re(fftSize / 2), im(fftSize / 2);
    std::vector<std::vector<float>> out;
    const float* left = channelOrFirst(sound, 0);
    const float* right = channelOrFirst(sound, 1);
    const uint32_t n = sound.frameLength();
    for (int s = 0; s < slices; ++s) {
        const uint64_t start = uint64_t(n) * s / slices;
        for (size_t i = 0; i < fftSize; ++i) {
            const uint64_t at = start + i;
            const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * i / fftSize);
            frame[i] = at < n ? float(0.5 * (left[at] + right[at]) * hann) : 0.f;
        }
        fft.forward(frame.data(), re.data(), im.data());
        std::vector<float> mags(fftSize / 2);
        for (size_t k = 1; k < fftSize / 2; ++k) mags[k] = std::hypot(re[k], im[k]) / float(fftSize);
        out.push_back(std::move(mags));
    }
    return out;
}

void drawChroma(QPainter& p, const AudioBuffer& sound, QColor colour) {
    const int columns = 64;
    const double rate = sound.format().sampleRate;
    const auto slices = spectra(sound, columns, 4096);
    const double rowH = double(kPictureSize.height()) / 12;
    const double colW = double(kPictureSize.width()) / columns;
    for (int c = 0; c < columns; ++c) {
        std::array<double, 12> energy{};
        for (size_t k = 1; k < slices[c].size(); ++k) {
            const double hz = k * rate / 4096;
            if (hz < 30 || hz > 5000) continue;
            const int pitchClass = ((int(std::lround(12 * std::log2(hz / 440.0))) + 9) % 12 + 12) % 12;  // 0 = C
            energy[pitchClass] += slices[c][k] * slices[c][k];
        }
        const double top = *std::max_element(energy.begin(), energy.end());
        for (int pc = 0; pc < 12; ++pc) {
            if (top <= 0) continue;
            QColor cell = colour;
            cell.setAlphaF(std::clamp(energy[pc] / top, 0.0, 1.0));
            p.fillRect(QRectF(c * colW, kPictureSize.height() - (pc + 1) * rowH, colW + 0.5, rowH + 0.5), cell);
        }
    }
}

void drawPerColumn(QPainter& p, const AudioBuffer& sound, MixPicturePanel::Mode mode, QColor colour) {
    const int w = kPictureSize.width(), h = kPictureSize.height();
    const float* left = channelOrFirst(sound, 0);
    const float* right = channelOrFirst(sound, 1);
    for (int x = 0; x < w; ++x) {
        const auto [b, e] = columnFrames(sound, x, w);
        if (b >= sound.frameLength()) break;
        const uint32_t end = std::min(e, sound.frameLength());
        const double l = rms(left, b, end), r = rms(right, b, end);
        if (mode == MixPicturePanel::Mode::loudness) {
            const double level = dbFraction(std::sqrt(0.5 * (l * l + r * r))) * h;
            p.fillRect(QRectF(x, h - level, 1, level), colour);
        } else if (mode == MixPicturePanel::Mode::balance) {
            // Right of centre leans the bar up, left leans it down.
            const double lean = (l + r) > 1e-9 ? (r - l) / (l + r) : 0;
            const double len = std::max(std::abs(lean) * h / 2, 1.0);
            p.fillRect(QRectF(x, lean >= 0 ? h / 2.0 - len : h / 2.0, 1, len), colour);
        } else if (mode == MixPicturePanel::Mode::field) {
            double lr = 0, ll = 0, rr = 0;
            for (uint32_t i = b; i < end; ++i) {
                lr += double(left[i]) * right[i];
                ll += double(left[i]) * left[i];
                rr += double(right[i]) * right[i];
            }
            const double corr = ll > 0 && rr > 0 ? lr / std::sqrt(ll * rr) : 0;
            const double top = h / 2.0 - corr * (h / 2.0 - 2);
            p.fillRect(QRectF(x, std::min(top, h / 2.0), 1, std::max(std::abs(top - h / 2.0), 1.0)), colour);
        } else {  // squeezed: the peak envelope on a decibel scale, so quiet tails stay visible
            float peak = 0;
            for (uint32_t i = b; i < end; ++i) peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
            const double half = dbFraction(peak) * (h / 2.0);
            p.fillRect(QRectF(x, h / 2.0 - half, 1, std::max(2 * half, 1.0)), colour);
        }
    }
}

void drawStereo(QPainter& p, const AudioBuffer& sound, QColor colour) {
    const int w = kPictureSize.width(), h = kPictureSize.height();
    const float* left = channelOrFirst(sound, 0);
    const float* right = channelOrFirst(sound, 1);
    const uint32_t n = sound.frameLength();
    const uint32_t step = std::max<uint32_t>(1, n / 20000);
    p.setPen(QPen(colour, 1));
    // Scaled to the sound's peak, so a quiet sound shows its shape as clearly as a loud one.
    float peak = 1e-6f;
    for (uint32_t i = 0; i < n; ++i) peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
    const double scale = (h / 2.0 - 2) / peak;
    // Mid up, side across: a mono sound is a vertical line, wide sounds spread sideways.
    for (uint32_t i = 0; i < n; i += step) {
        const double mid = 0.5 * (left[i] + right[i]), side = 0.5 * (right[i] - left[i]);
        p.drawPoint(QPointF(w / 2.0 + side * scale, h / 2.0 - mid * scale));
    }
}

void drawWaterfall(QPainter& p, const AudioBuffer& sound, QColor colour) {
    const int w = kPictureSize.width(), h = kPictureSize.height();
    const int slices = 24;
    const auto all = spectra(sound, slices, 2048);
    const double depth = 3.0;  // points each later slice sits lower
    for (int s = 0; s < slices; ++s) {
        QColor line = colour;
        line.setAlphaF(0.35 + 0.65 * s / (slices - 1));
        p.setPen(QPen(line, 1));
        const auto& mags = all[s];
        QPointF last;
        for (int x = 0; x < w - slices; ++x) {
            // Logarithmic frequency axis from bin 1 to the top.
            const size_t bin = std::clamp<size_t>(size_t(std::pow(mags.size() - 1, double(x) / (w - slices))), 1, mags.size() - 1);
            const double y = (h - slices * depth) + s * depth - dbFraction(mags[bin] * 4) * (h - slices * depth);
            const QPointF point(x + s, std::clamp(y, 0.0, double(h - 1)));
            if (x > 0) p.drawLine(last, point);
            last = point;
        }
    }
}

}  // namespace

QImage MixPicturePanel::renderPicture(Mode mode, const AudioBuffer& sound, QSize size) {
    QImage image(kPictureSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(kGround);
    if (sound.frameLength() > 0 && sound.channelCount() > 0) {
        QPainter p(&image);
        const QColor colour = modeColour(mode);
        switch (mode) {
            case Mode::chroma: drawChroma(p, sound, colour); break;
            case Mode::stereo: drawStereo(p, sound, colour); break;
            case Mode::waterfall: drawWaterfall(p, sound, colour); break;
            default: drawPerColumn(p, sound, mode, colour); break;
        }
    }
    return size == kPictureSize ? image : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

MixPicturePanel::MixPicturePanel(Mode mode, QWidget* parent) : QWidget(parent), mode_(mode), playLineTimer_(new QTimer(this)) {
    playLineTimer_->setInterval(1000 / 30);
    connect(playLineTimer_, &QTimer::timeout, this, [this] { if (clock_ && clock_()) update(); });
}

MixPicturePanel::~MixPicturePanel() = default;

void MixPicturePanel::setURL(const std::optional<std::filesystem::path>& url) {
    if (url == url_ && (rendering_ || !picture_.isNull())) {
        update();
        return;
    }
    url_ = url;
    picture_ = QImage();
    const uint64_t generation = ++generation_;
    rendering_ = url.has_value();
    update();
    if (!url) return;
    QPointer<MixPicturePanel> self(this);
    const Mode mode = mode_;
    Queue::named("mix-pictures").async([self, mode, path = *url, generation] {
        QImage picture;
        try {
            picture = renderPicture(mode, *readFullBuffer(path), kPictureSize);
        } catch (const std::exception& e) {
            // An unreadable file shows the empty ground; the reason goes to the log.
            log("MixPicturePanel", std::string("no picture of ") + path.string() + ": " + e.what());
        }
        onMain([self, generation, picture] {
            if (!self || self->generation_ != generation) return;
            self->picture_ = picture;
            self->rendering_ = false;
            self->update();
        });
    });
}

void MixPicturePanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kGround);
    if (!picture_.isNull()) p.drawImage(rect(), picture_);
    if (!clock_ || !url_) return;
    const auto reading = clock_();
    if (!reading || reading->url != *url_ || reading->duration <= 0) return;
    const double x = std::clamp(reading->seconds / reading->duration, 0.0, 1.0) * width();
    p.setPen(QPen(QColor(255, 255, 255, 200), 1));
    p.drawLine(QPointF(x, 0), QPointF(x, height()));
}

void MixPicturePanel::showEvent(QShowEvent*) { playLineTimer_->start(); }
void MixPicturePanel::hideEvent(QHideEvent*) { playLineTimer_->stop(); }

}  // namespace tl
