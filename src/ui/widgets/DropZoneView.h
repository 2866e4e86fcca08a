#pragma once
// The target in the Library's main window onto which files and folders are dragged to be analysed.
// Idle it draws an invitation; during a drag it tells whether the drop would be taken, refuses
// everything while an analysis runs, and hands the accepted files to its delegate (the Library
// list controller), in the order of the drag. Main thread.
#include <QWidget>
#include <filesystem>
#include <string>
#include <vector>

class QImage;
class QMimeData;

namespace tl {

// What the drop zone takes and who receives it.
class DropZoneViewDelegate {
public:
    virtual ~DropZoneViewDelegate() = default;
    // The extensions taken besides folders, in any case.
    virtual std::vector<std::string> acceptedFileExtensions() const = 0;
    // Also take any file that passes the audio-file test.
    virtual bool acceptAudioFiles() const = 0;
    // True while the Library is adding and analysing sounds: nothing is taken then.
    virtual bool isIngesting() const = 0;
    virtual void dropZoneDidReceive(const std::vector<std::filesystem::path>& urls) = 0;
};

class DropZoneView : public QWidget {
    Q_OBJECT
public:
    enum class DragState { none, accept, busy, refuse };

    explicit DropZoneView(QWidget* parent = nullptr);

    // Not owned; the delegate outlives the view or clears itself.
    DropZoneViewDelegate* delegate = nullptr;
    bool showsInvitation = true;
    DragState dragState() const { return dragState_; }

    // The local files and folders a drag carries, in its order.
    static std::vector<std::filesystem::path> fileURLs(const QMimeData* data);
    // Of the urls, in order: existing folders, existing files whose extension (any case) is in
    // `extensions`, and, when audio files are accepted, existing files the audio-file test passes.
    static std::vector<std::filesystem::path> filterDroppable(const std::vector<std::filesystem::path>& urls,
                                                              const std::vector<std::string>& extensions,
                                                              bool acceptAudioFiles);
    // The drag's urls filtered by the delegate's rules (only folders without a delegate).
    std::vector<std::filesystem::path> acceptedURLs(const QMimeData* data) const;

    // Sets the drag state for the drag and answers whether it would be copied.
    bool evaluateDrag(const QMimeData* data);
    // Hands the accepted urls to the delegate; false when the drop is not taken.
    bool performDrop(const QMimeData* data);

    // The icon above the invitation, made once per process.
    static const QImage& invitationSymbol();

protected:
    void paintEvent(QPaintEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dragLeaveEvent(QDragLeaveEvent*) override;
    void dropEvent(QDropEvent*) override;

    virtual void strokeDashedBorder(QPainter& painter, const QColor& color);
    virtual void drawStatus(QPainter& painter, const QString& text, const QColor& color);
    virtual void drawInvitation(QPainter& painter);

private:
    DragState dragState_ = DragState::none;
};

}  // namespace tl
