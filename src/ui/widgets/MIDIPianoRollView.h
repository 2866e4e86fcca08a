#pragma once
// The notes of one MIDI file as a piano roll: pitch upward, beats to the right, one rounded bar a
// note coloured by track (drum notes grey) and more opaque with velocity, octave lines, a grid
// every four beats, a badge that sums the file up and a playhead that follows the MIDI preview
// player. Grid and notes are drawn once into a picture the size of the widget; a playhead tick
// only copies it. Owners load a file and, when that succeeds, start the playhead. Main thread only.
#include <QImage>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>

class QTimer;

namespace tl {

struct MIDIFileData;

class MIDIPianoRollView : public QWidget {
public:
    explicit MIDIPianoRollView(QWidget* parent = nullptr);
    ~MIDIPianoRollView() override;

    // Shows the file; false (and the placeholder) when it cannot be read, is not MIDI or has no
    // notes. Stops the playhead first.
    bool load(const std::filesystem::path& url);
    // Follows the preview player twenty times a second at the file's first tempo (120 without one).
    void startPlayhead();
    // Stops following and hides the playhead, without a redraw.
    void stopPlayhead();

    const MIDIFileData* data() const { return data_.get(); }
    int lowPitch() const { return lowPitch_; }
    int highPitch() const { return highPitch_; }
    double lengthBeats() const { return lengthBeats_; }
    std::optional<double> playheadBeats() const { return playheadBeats_; }
    bool isPlayheadRunning() const { return timer_ != nullptr; }
    // The cached picture of grid and notes and the size it was drawn for.
    const std::optional<QImage>& notesImage() const { return notesImage_; }
    QSize notesImageSize() const { return notesImageSize_; }

    // One timer step, as the running timer takes it (tests drive it directly).
    void playheadTick(double tempoBPM);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QImage renderNotes(QSize size) const;
    void drawBadge(QPainter& painter) const;
    void drawPlaceholder(QPainter& painter) const;

    std::unique_ptr<MIDIFileData> data_;
    int lowPitch_ = 36;
    int highPitch_ = 84;
    double lengthBeats_ = 1;
    std::optional<double> playheadBeats_;
    QTimer* timer_ = nullptr;
    std::optional<QImage> notesImage_;
    QSize notesImageSize_{0, 0};
};

}  // namespace tl
