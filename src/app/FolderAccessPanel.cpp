#include "app/FolderAccessPanel.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

namespace tl {
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> chosenFolders(const QFileDialog& dialog, bool accepted) {
    std::vector<fs::path> folders;
    // A rejected Qt dialog still reports the folder it was showing, which the user did not choose.
    if (!accepted) return folders;
    for (const QString& file : dialog.selectedFiles()) folders.emplace_back(file.toStdString());
    return folders;
}

}  // namespace

void FolderAccessPanel::install() { SandboxFileAccess::setFolderChooser(&FolderAccessPanel::run); }

QFileDialog* FolderAccessPanel::makeDialog(const FolderPanelRequest& request, QWidget* parent) {
    auto* dialog = new QFileDialog(parent);
    // Qt's own dialog, so that it can carry the message and let several folders be chosen.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    if (request.startFolder) dialog->setDirectory(QString::fromStdString(request.startFolder->string()));
    if (request.message) {
        const QString message = QString::fromStdString(*request.message);
        dialog->setWindowTitle(message);
        auto* label = new QLabel(message, dialog);
        label->setObjectName("folderAccessMessage");
        label->setWordWrap(true);
        if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
            grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (request.allowsMultipleSelection) {
        for (auto* view : dialog->findChildren<QAbstractItemView*>(QString(), Qt::FindChildrenRecursively))
            if (view->objectName() == "listView" || view->objectName() == "treeView")
                view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    return dialog;
}

void FolderAccessPanel::run(const FolderPanelRequest& request, FolderPanelCompletion completion) {
    auto* window = static_cast<QWidget*>(request.windowForSheet);
    QFileDialog* dialog = makeDialog(request, window);
    if (window) {
        dialog->setWindowModality(Qt::WindowModal);
        QObject::connect(dialog, &QDialog::finished, dialog, [dialog, completion](int result) {
            const bool accepted = result == QDialog::Accepted;
            completion(chosenFolders(*dialog, accepted), accepted);
            dialog->deleteLater();
        });
        dialog->open();
        return;
    }
    const bool accepted = dialog->exec() == QDialog::Accepted;
    const auto folders = chosenFolders(*dialog, accepted);
    delete dialog;
    completion(folders, accepted);
}

}  // namespace tl
