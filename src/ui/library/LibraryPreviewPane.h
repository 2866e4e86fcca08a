#pragma once
// The preview pane under the Library list: the quick preview of the selected sound (waveform or
// spectrogram, with its player), seven analysis pictures of the same sound and the strip of play
// controls (play, legacy display-style control, volume, speaker, scope pop-up, time counter,
// hexagonal-keyboard and loop buttons). One of nine scopes is on show; the choice is remembered
// under "Library.scope", the volume under "mainPlayerVolume" and the loop under
// "mainPlayerLoopOn". The list controller hands the selection in through showSelection. Main
// thread.
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;
class QPushButton;
class QSlider;
class QToolButton;

namespace px {
class PXQuickPreviewView;
class PXQuickPreviewViewDelegate;
}

namespace tl {

class MixPicturePanel;
class TickingTimeCounter;

class LibraryPreviewPane : public QWidget {
    Q_OBJECT
public:
    explicit LibraryPreviewPane(QWidget* parent = nullptr);
    ~LibraryPreviewPane() override;

    // ---- what the list controller calls ----
    // The first of the selected files goes into the pane; an empty selection empties it.
    void showSelection(const std::vector<std::string>& paths);
    // Puts one sound (or none) into the quick preview and the picture on show.
    void showPreview(const std::optional<std::string>& path);
    const std::optional<std::string>& previewFilename() const { return previewFilename_; }

    // ---- scopes ----
    int previewMode() const { return previewMode_; }
    // Chooses the scope of that index, clamped into 0...8, and remembers its name.
    void setPreviewMode(int64_t mode);
    // The pop-up's item titles without its title item, in menu order; empty before the first layout.
    std::vector<std::string> previewModeNames() const;
    // Chooses the first scope whose title equals `name` ignoring case; false (nothing changed)
    // without a pop-up or such an item.
    bool selectPreviewMode(const std::string& name);
    void layoutPreviewModePopUp();
    void updateVerticalZoomControls();
    // One step of the spectrogram's vertical zoom within 1...10.
    void zoomVerticallyIn();
    void zoomVerticallyOut();
    void tintTransportButtons();

    // A MIDI file's piano roll shown in the pane hides the scope pop-up while it is visible.
    void setInlinePianoRoll(QWidget* pianoRoll);

    // ---- the parts, for the controller and tests ----
    px::PXQuickPreviewView* audioQuickPreview() const { return audioQuickPreview_; }
    const std::vector<MixPicturePanel*>& previewPictures() const { return previewPictures_; }
    TickingTimeCounter* previewCounter() const { return previewCounter_; }
    QPushButton* previewModePopUp() const { return previewModePopUp_; }
    QWidget* playControlsEnclosingView() const { return playControlsEnclosingView_; }
    QWidget* veriticalZoomEnclosingView() const { return veriticalZoomEnclosingView_; }
    QAbstractButton* verticalZoomInButton() const;
    QAbstractButton* verticalZoomOutButton() const;
    QAbstractButton* loopButton() const;
    QAbstractButton* playButton() const;
    QAbstractButton* hexKeyboardButton() const;
    QSlider* volumeSlider() const { return volumeSlider_; }
    QLabel* volumeIcon() const { return volumeIcon_; }

signals:
    // The hexagonal-keyboard button was pressed.
    void openHexKeyboard();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildStrip();
    void layoutStripRightSide();
    void applyStoredSettings();

    int previewMode_ = 1;
    std::optional<std::string> previewFilename_;
    std::optional<double> sliderNibWidth_;
    std::optional<double> speakerNibX_;

    QWidget* audioQuickPreviewEnclosingView_ = nullptr;
    px::PXQuickPreviewView* audioQuickPreview_ = nullptr;
    std::shared_ptr<px::PXQuickPreviewViewDelegate> previewDelegate_;
    std::vector<MixPicturePanel*> previewPictures_;
    QWidget* veriticalZoomEnclosingView_ = nullptr;
    QToolButton* verticalZoomInButton_ = nullptr;
    QToolButton* verticalZoomOutButton_ = nullptr;
    QWidget* playControlsEnclosingView_ = nullptr;
    QToolButton* playButton_ = nullptr;
    QWidget* quickviewDisplayModeSegmentedControl_ = nullptr;
    QSlider* volumeSlider_ = nullptr;
    QLabel* volumeIcon_ = nullptr;
    QPushButton* previewModePopUp_ = nullptr;
    TickingTimeCounter* previewCounter_ = nullptr;
    QToolButton* hexKeyboardButton_ = nullptr;
    QToolButton* loopButton_ = nullptr;
    QPointer<QWidget> inlinePianoRoll_;
};

}  // namespace tl
