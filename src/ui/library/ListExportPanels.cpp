#include "ui/library/ListExportPanels.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

#include "platform/FileManager.h"

namespace tl {

Exporter::Interface listExportPanels(QWidget* parent) {
    QPointer<QWidget> owner(parent);
    Exporter::Interface panels;
    panels.chooseFile = [owner](const Exporter::SavePanelRequest& request) -> std::optional<std::filesystem::path> {
        QFileDialog panel(owner, QString::fromStdString(request.title));
        panel.setAcceptMode(QFileDialog::AcceptSave);
        panel.setFileMode(QFileDialog::AnyFile);
        panel.setNameFilter("Comma-separated text (*." + QString::fromStdString(request.allowedSuffix) + ")");
        panel.setDefaultSuffix(QString::fromStdString(request.allowedSuffix));
        panel.setOption(QFileDialog::ReadOnly, !request.canCreateDirectories);
        panel.selectFile(QString::fromStdString(request.suggestedName));
        if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return std::nullopt;
        return std::filesystem::path(panel.selectedFiles().first().toStdString());
    };
    panels.reveal = [](const std::filesystem::path& file) { showInFileManager(file); };
    panels.warn = [owner](const std::string& message, const std::string& informative) {
        QMessageBox alert(QMessageBox::Warning, QString(), QString::fromStdString(message), QMessageBox::Ok, owner);
        alert.setInformativeText(QString::fromStdString(informative));
        alert.exec();
    };
    return panels;
}

}  // namespace tl
