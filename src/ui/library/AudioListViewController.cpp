#include "ui/library/AudioListViewController.h"

#include <QLabel>
#include <QPointer>
#include <QSplitter>
#include <QVBoxLayout>

#include "px/PXQuickPreviewView.h"
#include "ui/browser/TLFolderColumnBrowser.h"
#include "ui/browser/TargetFoldersCopyModule.h"

namespace tl {
namespace {

QPointer<AudioListViewController>& currentSlot() {
    static QPointer<AudioListViewController> current;
    return current;
}

}  // namespace

AudioListViewController::AudioListViewController(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    split_ = new QSplitter(this);
    folderColumnBrowser_ = new TLFolderColumnBrowser(split_);
    auto* list = new QLabel("The sound list is not in this build yet.", split_);
    list->setAlignment(Qt::AlignCenter);
    split_->addWidget(folderColumnBrowser_);
    split_->addWidget(list);
    ColumnBrowserCenterSplitDelegate::install(split_);
    layout->addWidget(split_, 1);

    audioQuickPreview_ = new px::PXQuickPreviewView(this);
    audioQuickPreview_->setMinimumHeight(80);
    layout->addWidget(audioQuickPreview_);

    copyBar_ = new TargetFoldersCopyModule(this);
    layout->addWidget(copyBar_);

    currentSlot() = this;
}

AudioListViewController::~AudioListViewController() = default;

AudioListViewController* AudioListViewController::current() { return currentSlot().data(); }

}  // namespace tl
