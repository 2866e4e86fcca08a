#include "ui/library/LibraryPreviewPane.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "foundation/Settings.h"
#include "library/PreviewScopes.h"
#include "platform/Defaults.h"
#include "px/PXQuickPreviewView.h"
#include "ui/hive/HiveScheme.h"
#include "ui/hive/HiveSchemeStore.h"
#include "ui/library/MixPicturePanel.h"
#include "ui/library/TransportBadges.h"
#include "ui/widgets/TimeCounter.h"

namespace tl {

namespace {

constexpr int kStripHeight = 48;

// The quick preview reports its player here; the play button follows it.
class PanePlayerDelegate : public px::PXQuickPreviewViewDelegate {
public:
    explicit PanePlayerDelegate(QToolButton* play) : play_(play) {}
    void quickPreviewViewAudioPlayerDidLoop(px::PXQuickPreviewView*, int64_t) override {}
    void quickPreviewViewAudioPlayerDidPlay(px::PXQuickPreviewView*) override {
        if (play_) play_->setChecked(true);
    }
    void quickPreviewViewAudioPlayerDidStop(px::PXQuickPreviewView*) override {
        if (play_) play_->setChecked(false);
    }

private:
    QPointer<QToolButton> play_;
};

QToolButton* makeBadgeButton(QWidget* parent, bool checkable) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);  // borderless: the badge is the whole button
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setCheckable(checkable);
    button->setStyleSheet("QToolButton { border: none; background: transparent; }");
    return button;
}

QIcon twoStateIcon(const QImage& off, const QImage& on) {
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(off), QIcon::Normal, QIcon::Off);
    icon.addPixmap(QPixmap::fromImage(on), QIcon::Normal, QIcon::On);
    return icon;
}

}  // namespace

LibraryPreviewPane::LibraryPreviewPane(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    audioQuickPreviewEnclosingView_ = new QWidget(this);
    audioQuickPreviewEnclosingView_->setMinimumHeight(80);
    audioQuickPreviewEnclosingView_->installEventFilter(this);
    layout->addWidget(audioQuickPreviewEnclosingView_, 1);

    audioQuickPreview_ = new px::PXQuickPreviewView(audioQuickPreviewEnclosingView_);
    veriticalZoomEnclosingView_ = new QWidget(audioQuickPreviewEnclosingView_);
    auto* zoomLayout = new QVBoxLayout(veriticalZoomEnclosingView_);
    zoomLayout->setContentsMargins(0, 0, 0, 0);
    zoomLayout->setSpacing(2);
    verticalZoomInButton_ = new QToolButton(veriticalZoomEnclosingView_);
    verticalZoomInButton_->setText("+");
    verticalZoomOutButton_ = new QToolButton(veriticalZoomEnclosingView_);
    verticalZoomOutButton_->setText("−");
    zoomLayout->addWidget(verticalZoomInButton_);
    zoomLayout->addWidget(verticalZoomOutButton_);
    veriticalZoomEnclosingView_->adjustSize();
    connect(verticalZoomInButton_, &QToolButton::clicked, this, [this] { zoomVerticallyIn(); });
    connect(verticalZoomOutButton_, &QToolButton::clicked, this, [this] { zoomVerticallyOut(); });

    // The pictures lie above the quick preview, the zoom buttons above everything.
    QPointer<LibraryPreviewPane> self(this);
    for (int mode = 0; mode < 7; ++mode) {
        auto* panel = new MixPicturePanel(static_cast<MixPicturePanel::Mode>(mode), audioQuickPreviewEnclosingView_);
        panel->hide();
        panel->setClock([self]() -> std::optional<MixPicturePanel::ClockReading> {
            // No play line while nothing plays.
            if (!self || !self->audioQuickPreview_ || !self->previewFilename_ || self->previewFilename_->empty() ||
                !self->audioQuickPreview_->audioPlayerIsPlaying())
                return std::nullopt;
            return MixPicturePanel::ClockReading{*self->previewFilename_, self->audioQuickPreview_->audioPlayerCurrentTime(),
                                                 self->audioQuickPreview_->audioPlayerDuration()};
        });
        previewPictures_.push_back(panel);
    }
    veriticalZoomEnclosingView_->raise();

    playControlsEnclosingView_ = new QWidget(this);
    playControlsEnclosingView_->setFixedHeight(kStripHeight);
    playControlsEnclosingView_->installEventFilter(this);
    layout->addWidget(playControlsEnclosingView_);
    buildStrip();
    previewDelegate_ = std::make_shared<PanePlayerDelegate>(playButton_);
    audioQuickPreview_->setDelegate(previewDelegate_);

    applyStoredSettings();
    tintTransportButtons();
    connect(&HiveSchemeStore::shared(), &HiveSchemeStore::schemeChanged, this, [this] { tintTransportButtons(); });
    // Nothing is in the pane yet: the controls come with the first sound.
    playControlsEnclosingView_->hide();
}

LibraryPreviewPane::~LibraryPreviewPane() = default;

void LibraryPreviewPane::buildStrip() {
    QWidget* strip = playControlsEnclosingView_;
    playButton_ = makeBadgeButton(strip, true);
    playButton_->setGeometry(8, 8, 30, 32);
    connect(playButton_, &QToolButton::clicked, this, [this](bool on) {
        if (on) audioQuickPreview_->audioPlayerPlay();
        else audioQuickPreview_->audioPlayerPause();
        playButton_->setChecked(audioQuickPreview_->audioPlayerIsPlaying());
    });

    quickviewDisplayModeSegmentedControl_ = new QWidget(strip);
    auto* segments = new QHBoxLayout(quickviewDisplayModeSegmentedControl_);
    segments->setContentsMargins(0, 0, 0, 0);
    for (int mode : {0, 1}) {
        auto* segment = new QToolButton(quickviewDisplayModeSegmentedControl_);
        segment->setText(previewScopeNames()[mode]);
        connect(segment, &QToolButton::clicked, this, [this, mode] { setPreviewMode(mode); });
        segments->addWidget(segment);
    }
    quickviewDisplayModeSegmentedControl_->setGeometry(48, 10, 120, 26);

    volumeSlider_ = new QSlider(Qt::Horizontal, strip);
    volumeSlider_->setRange(0, int(kPreviewVolumeScale));
    volumeSlider_->setGeometry(176, 14, 160, 20);
    connect(volumeSlider_, &QSlider::valueChanged, this, [this](int value) {
        Defaults::standard().setDouble("mainPlayerVolume", value);
        audioQuickPreview_->audioPlayerSetVolume(value / kPreviewVolumeScale);
    });
    volumeIcon_ = new QLabel(strip);
    volumeIcon_->setGeometry(344, 14, 20, 20);

    loopButton_ = makeBadgeButton(strip, true);
    connect(loopButton_, &QToolButton::toggled, this, [this](bool on) {
        Defaults::standard().setBool("mainPlayerLoopOn", on);
        audioQuickPreview_->audioPlayerSetLooping(on);
    });
    hexKeyboardButton_ = makeBadgeButton(strip, false);
    connect(hexKeyboardButton_, &QToolButton::clicked, this, &LibraryPreviewPane::openHexKeyboard);

    previewCounter_ = new TickingTimeCounter(std::nullopt, [this] {
        return TickingTimeCounter::Reading{audioQuickPreview_->audioPlayerCurrentTime(), audioQuickPreview_->audioPlayerIsPlaying()};
    }, strip);
    layoutStripRightSide();
}

void LibraryPreviewPane::layoutStripRightSide() {
    const int width = playControlsEnclosingView_->width();
    loopButton_->setGeometry(width - 8 - 25, 10, 25, 28);
    // The keyboard button sits left of the loop button, level with it and as tall.
    hexKeyboardButton_->setGeometry(loopButton_->x() - 8 - 37, loopButton_->y(), 37, loopButton_->height());
    // The counter keeps the fixed size of its readout panel.
    const int fitting = previewCounter_->counter().sizeHint().width();
    previewCounter_->move(hexKeyboardButton_->x() - 8 - fitting, 7);
}

void LibraryPreviewPane::applyStoredSettings() {
    setPreviewMode(previewModeForStoredScope(Defaults::standard().stringValue("Library.scope")));
    const double volume = Defaults::standard().doubleValue("mainPlayerVolume", kPreviewVolumeScale);
    {
        const QSignalBlocker quiet(volumeSlider_);
        volumeSlider_->setValue(int(std::clamp(volume, 0.0, kPreviewVolumeScale)));
    }
    audioQuickPreview_->audioPlayerSetVolume(volumeSlider_->value() / kPreviewVolumeScale);
    const bool loop = Defaults::standard().boolValue("mainPlayerLoopOn", true);
    {
        const QSignalBlocker quiet(loopButton_);
        loopButton_->setChecked(loop);
    }
    audioQuickPreview_->audioPlayerSetLooping(loop);
}

void LibraryPreviewPane::showSelection(const std::vector<std::string>& paths) {
    showPreview(paths.empty() ? std::nullopt : std::optional<std::string>(paths.front()));
}

void LibraryPreviewPane::showPreview(const std::optional<std::string>& path) {
    previewFilename_ = path;
    audioQuickPreview_->setSoundWithFilename(path);
    // Each sound gets a new player, which knows nothing of the loop button.
    audioQuickPreview_->audioPlayerSetLooping(loopButton_->isChecked());
    if (const auto picture = pictureModeForScope(previewMode_)) {
        std::optional<std::filesystem::path> url;
        if (path && !path->empty()) url = *path;
        previewPictures_[*picture]->setURL(url);
    }
    playButton_->setChecked(false);
    playControlsEnclosingView_->show();
    layoutPreviewModePopUp();
}

void LibraryPreviewPane::setPreviewMode(int64_t mode) {
    previewMode_ = clampPreviewMode(mode);
    Defaults::standard().setString("Library.scope", previewScopeNames()[previewMode_]);
    const std::optional<int> picture = pictureModeForScope(previewMode_);
    for (auto* panel : previewPictures_) panel->setVisible(picture && int(panel->mode()) == *picture);
    audioQuickPreview_->setCursorCovered(picture.has_value());
    if (picture) {
        veriticalZoomEnclosingView_->hide();
        std::optional<std::filesystem::path> url;
        if (previewFilename_ && !previewFilename_->empty()) url = *previewFilename_;
        previewPictures_[*picture]->setURL(url);
        layoutPreviewModePopUp();
        return;
    }
    const int64_t style = displayStyleForScope(previewMode_);
    Settings::setWaveformDisplayStyle(style);
    updateVerticalZoomControls();
    if (audioQuickPreview_->waveformStyle() != style) {
        audioQuickPreview_->setWaveformStyle(style);
        audioQuickPreview_->reloadWaveform();
    }
    layoutPreviewModePopUp();
}

std::vector<std::string> LibraryPreviewPane::previewModeNames() const {
    std::vector<std::string> names;
    if (!previewModePopUp_) return names;
    for (QAction* item : previewModePopUp_->menu()->actions()) names.push_back(item->text().toStdString());
    return names;
}

bool LibraryPreviewPane::selectPreviewMode(const std::string& name) {
    if (!previewModePopUp_) return false;
    for (QAction* item : previewModePopUp_->menu()->actions()) {
        if (item->text().compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0) {
            setPreviewMode(item->data().toInt());
            return true;
        }
    }
    return false;
}

void LibraryPreviewPane::layoutPreviewModePopUp() {
    if (!quickviewDisplayModeSegmentedControl_ || !playControlsEnclosingView_) return;
    QWidget* strip = playControlsEnclosingView_;
    const bool pianoRoll = inlinePianoRoll_ && inlinePianoRoll_->isVisible();
    const double rightEdge = previewCounter_ ? previewCounter_->x() : strip->width();
    if (!previewModePopUp_) {
        previewModePopUp_ = new QPushButton(strip);
        previewModePopUp_->setGeometry(quickviewDisplayModeSegmentedControl_->x(), 10, 120, 26);
        QFont font = previewModePopUp_->font();
        font.setPointSizeF(11);
        previewModePopUp_->setFont(font);
        auto* menu = new QMenu(previewModePopUp_);
        for (int i = 0; i < kPreviewScopeCount; ++i) {
            QAction* item = menu->addAction(previewScopeNames()[i]);
            item->setData(i);  // the item's tag
            item->setCheckable(true);
            connect(item, &QAction::triggered, this, [this, i] { setPreviewMode(i); });
        }
        previewModePopUp_->setMenu(menu);
        previewModePopUp_->setToolTip(
            "The scope on show: the sound as a spectrogram or a waveform, or Vessa's pictures of it");
        previewModePopUp_->show();
    }
    quickviewDisplayModeSegmentedControl_->hide();
    if (!sliderNibWidth_ && volumeSlider_) sliderNibWidth_ = volumeSlider_->width();
    if (!speakerNibX_ && volumeIcon_) speakerNibX_ = volumeIcon_->x();

    ScopeStripGeometry geometry;
    geometry.rightLimitEdge = rightEdge;
    geometry.pianoRollShown = pianoRoll;
    geometry.hasSliderAndIcon = volumeSlider_ && volumeIcon_;
    geometry.segmentedLeft = quickviewDisplayModeSegmentedControl_->x();
    geometry.iconWidth = volumeIcon_ ? volumeIcon_->width() : 0;
    geometry.iconX = volumeIcon_ ? volumeIcon_->x() : 0;
    geometry.sliderNibWidth = sliderNibWidth_;
    geometry.speakerNibX = speakerNibX_;
    const ScopeStripLayout placed = layoutScopeStrip(geometry);
    if (placed.sliderWidth) volumeSlider_->resize(int(std::lround(*placed.sliderWidth)), volumeSlider_->height());
    if (placed.iconX) volumeIcon_->move(int(std::lround(*placed.iconX)), volumeIcon_->y());
    previewModePopUp_->setGeometry(int(std::lround(placed.popUpX)), 10, int(std::lround(placed.popUpWidth)), 26);
    previewModePopUp_->setVisible(!placed.popUpHidden);

    previewModePopUp_->setText(previewScopeNames()[previewMode_]);
    for (QAction* item : previewModePopUp_->menu()->actions()) item->setChecked(item->data().toInt() == previewMode_);
}

void LibraryPreviewPane::updateVerticalZoomControls() {
    veriticalZoomEnclosingView_->setVisible(Settings::waveformDisplayStyle() == 0);
    const uint64_t zoom = audioQuickPreview_->spectrogramVerticalZoomFactor();
    verticalZoomInButton_->setEnabled(zoom < kMaxVerticalZoom);
    verticalZoomOutButton_->setEnabled(zoom > kMinVerticalZoom);
}

void LibraryPreviewPane::zoomVerticallyIn() {
    audioQuickPreview_->setSpectrogramVerticalZoomFactor(steppedVerticalZoom(audioQuickPreview_->spectrogramVerticalZoomFactor(), 1));
    updateVerticalZoomControls();
}

void LibraryPreviewPane::zoomVerticallyOut() {
    audioQuickPreview_->setSpectrogramVerticalZoomFactor(steppedVerticalZoom(audioQuickPreview_->spectrogramVerticalZoomFactor(), -1));
    updateVerticalZoomControls();
}

void LibraryPreviewPane::tintTransportButtons() {
    const HiveScheme& scheme = HiveScheme::current();
    const double dpr = devicePixelRatioF();
    const QColor badge(26, 36, 56), glyph(234, 244, 255);
    const QImage loopOff = transportBadgeImage("arrow.right.to.line", 26, badge, std::nullopt, glyph, dpr);
    const QImage loopOn = transportBadgeImage("repeat", 26, mixColors(scheme.sound, scheme.ground, 0.22),
                                        scheme.sound, scheme.sound, dpr);
    loopButton_->setIcon(twoStateIcon(loopOff, loopOn));
    loopButton_->setIconSize(QSize(25, 28));
    const QImage playOff = transportBadgeImage("play.fill", 30, QColor(36, 50, 74), std::nullopt, scheme.motion, dpr);
    const QImage playOn = transportBadgeImage("stop.fill", 30, scheme.motion, std::nullopt, scheme.onMotion, dpr);
    playButton_->setIcon(twoStateIcon(playOff, playOn));
    playButton_->setIconSize(QSize(29, 32));
    hexKeyboardButton_->setIcon(QIcon(QPixmap::fromImage(transportBadgeImage("pianokeys", 26, badge, std::nullopt, glyph, dpr))));
    hexKeyboardButton_->setIconSize(QSize(25, 28));
    const bool viewLooksDark = palette().color(QPalette::Window).lightness() < 128;
    volumeIcon_->setPixmap(QPixmap::fromImage(speakerLoudImage(Settings::isDarkMode(viewLooksDark), dpr)));
}

void LibraryPreviewPane::setInlinePianoRoll(QWidget* pianoRoll) {
    inlinePianoRoll_ = pianoRoll;
    layoutPreviewModePopUp();
}

QAbstractButton* LibraryPreviewPane::verticalZoomInButton() const { return verticalZoomInButton_; }
QAbstractButton* LibraryPreviewPane::verticalZoomOutButton() const { return verticalZoomOutButton_; }
QAbstractButton* LibraryPreviewPane::loopButton() const { return loopButton_; }
QAbstractButton* LibraryPreviewPane::playButton() const { return playButton_; }
QAbstractButton* LibraryPreviewPane::hexKeyboardButton() const { return hexKeyboardButton_; }

bool LibraryPreviewPane::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (watched == audioQuickPreviewEnclosingView_) {
            const QRect bounds = audioQuickPreviewEnclosingView_->rect();
            audioQuickPreview_->setGeometry(bounds);
            for (auto* panel : previewPictures_) panel->setGeometry(bounds);
            veriticalZoomEnclosingView_->move(bounds.right() - veriticalZoomEnclosingView_->width() - 4, 4);
        } else if (watched == playControlsEnclosingView_) {
            layoutStripRightSide();
            layoutPreviewModePopUp();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LibraryPreviewPane::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) tintTransportButtons();
    QWidget::changeEvent(event);
}

}  // namespace tl
