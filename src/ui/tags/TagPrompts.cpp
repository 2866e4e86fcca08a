#include "ui/tags/TagPrompts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "metadata/TagStore.h"
#include "platform/Notifications.h"
#include "ui/widgets/AlertView.h"

namespace tl {
namespace {

std::string trimmedName(const QString& text) { return text.trimmed().toStdString(); }

void showFailureAlert(const std::string& message, const std::string& informative) {
    const auto alert = AlertView::makeAlert(QString::fromStdString(message), QString::fromStdString(informative),
                                            {QStringLiteral("OK")}, AlertStyle::warning);
    alert->exec();
}

}  // namespace

std::optional<std::string> askTagName(const std::string& title, const std::string& initial) {
    QDialog dialog(AlertView::mainWindow());
    dialog.setWindowTitle("Tonalith");
    auto* layout = new QVBoxLayout(&dialog);
    auto* message = new QLabel(QString::fromStdString(title), &dialog);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    layout->addWidget(message);
    auto* field = new QLineEdit(QString::fromStdString(initial), &dialog);
    field->setFixedSize(260, 24);
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    field->setFocus();
    field->selectAll();
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    std::string name = trimmedName(field->text());
    if (name.empty()) return std::nullopt;
    return name;
}

std::string changeFilesMessage(const std::string& verb, const std::string& tag, int64_t fileCount) {
    return verb + " \"" + tag + "\" on " + std::to_string(fileCount) + " file" + (fileCount == 1 ? "" : "s") + " too?";
}

std::string changeFilesInformative(const std::string& verb) {
    return std::string("Change the Files ") + (verb == "Delete" ? "takes the tag off" : "renames the tag on") +
           " every sound that carries it. Only the List leaves the sounds as they are.";
}

ChangeFilesAnswer askChangeFiles(const std::string& verb, const std::string& tag, int64_t fileCount) {
    const auto alert = AlertView::makeAlert(
        QString::fromStdString(changeFilesMessage(verb, tag, fileCount)), QString::fromStdString(changeFilesInformative(verb)),
        {QStringLiteral("Change the Files"), QStringLiteral("Only the List"), QStringLiteral("Cancel")});
    alert->exec();
    // The box lays its buttons out in its own order; the chosen one is known by its title.
    const auto* clicked = alert->clickedButton();
    if (clicked && clicked->text() == "Change the Files") return ChangeFilesAnswer::changeFiles;
    if (clicked && clicked->text() == "Only the List") return ChangeFilesAnswer::onlyList;
    return ChangeFilesAnswer::cancel;
}

void requestShowTag(const std::string& tag) {
    postNotificationOnMain(showTagInLibraryNotification, nullptr, {{"tag", tag}});
}

std::string newTagPromptTitle(size_t pathCount) {
    if (pathCount == 0) return "New tag";
    return "New tag for " + std::to_string(pathCount) + " sound" + (pathCount == 1 ? "" : "s");
}

void makeTag(const std::vector<std::string>& paths, const TagPrompts& prompts) {
    const auto name = prompts.askName(newTagPromptTitle(paths.size()), "");
    if (!name) return;
    try {
        if (paths.empty())
            TagStore::shared().newTag(*name, std::nullopt);
        else
            TagStore::shared().addTags({*name}, paths);
    } catch (const std::exception& error) {
        const auto& show = prompts.showFailure ? prompts.showFailure : showFailureAlert;
        show("That tag could not be made", error.what());
    }
}

}  // namespace tl
