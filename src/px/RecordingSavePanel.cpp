#include "px/RecordingSavePanel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

namespace px {

void showRecordingSavePanel(QWidget* parent, const std::string& proposedName,
                            std::function<void(std::optional<std::filesystem::path>)> done) {
    const QString title = QCoreApplication::translate("PXOutputMixer", "Select Folder for Recording");
    auto* dialog = new QFileDialog(parent, title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setLabelText(QFileDialog::Accept, title);
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty() || !QDir(desktop).exists()) desktop = QDir::homePath();
    dialog->setDirectory(desktop);
    dialog->selectFile(QString::fromStdString(proposedName));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty())
            done(std::filesystem::path(files.first().toStdString()));
        else
            done(std::nullopt);
    });
    dialog->open();
}

}  // namespace px
