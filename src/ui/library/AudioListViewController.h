#pragma once
// The Library view the main window shows: the folder column browser above the sound list, the
// list's quick preview and its copy bar. The sound list itself is not in this build yet; its place
// says so. One is made by the start-up for the life of the process; `current` points at it while
// it exists. Main thread only.
#include <QWidget>

class QSplitter;

namespace px {
class PXQuickPreviewView;
}

namespace tl {
class TargetFoldersCopyModule;
class TLFolderColumnBrowser;

class AudioListViewController : public QWidget {
    Q_OBJECT
public:
    explicit AudioListViewController(QWidget* parent = nullptr);
    ~AudioListViewController() override;

    // The Library view that exists now (the one the main window shows), or nothing.
    static AudioListViewController* current();

    TLFolderColumnBrowser* folderColumnBrowser() const { return folderColumnBrowser_; }
    px::PXQuickPreviewView* audioQuickPreview() const { return audioQuickPreview_; }
    TargetFoldersCopyModule* copyBar() const { return copyBar_; }

private:
    QSplitter* split_ = nullptr;
    TLFolderColumnBrowser* folderColumnBrowser_ = nullptr;
    px::PXQuickPreviewView* audioQuickPreview_ = nullptr;
    TargetFoldersCopyModule* copyBar_ = nullptr;
};

}  // namespace tl
