#include "app/NetworkVolumeMenu.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/MenuActionRegistry.h"
#include "ui/widgets/AlertView.h"

namespace tl {

namespace {

const QString kMenuTitle = QStringLiteral("Mount Network Volume\u2026");

void showMountFailure(QWidget* parent, const MountOutcome& outcome) {
    const auto alert = AlertView::makeAlert(QString::fromStdString(outcome.description), QString::fromStdString(outcome.detail),
                                            {QStringLiteral("OK")}, AlertStyle::warning);
    alert->setWindowTitle("Mount Network Volume");
    runAlertAsSheet(*alert, parent);
}

}  // namespace

void promptAndMount(NetworkVolumeManager& manager, QWidget* parent, MountCompletion completion) {
    QDialog dialog(parent);
    dialog.setWindowTitle("Mount Network Volume");
    auto* layout = new QVBoxLayout(&dialog);
    auto* message = new QLabel("Mount Network Volume", &dialog);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    layout->addWidget(message);
    layout->addWidget(new QLabel("Enter a share URL (smb://host/share, afp://host/share or nfs://host/share):", &dialog));
    auto* field = new QLineEdit(&dialog);
    field->setPlaceholderText("smb://server/share");
    field->setFixedSize(300, 22);
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* mountButton = buttons->addButton("Mount", QDialogButtonBox::AcceptRole);
    buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    mountButton->setDefault(true);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    if (dialog.exec() != QDialog::Accepted) return;
    // Taken as typed: an address with stray spaces is no address.
    const std::string text = field->text().toStdString();
    QPointer<QWidget> owner(parent);
    manager.mountFromPrompt(text, [owner, completion](const MountOutcome& outcome) {
        if (!outcome.succeeded()) showMountFailure(owner.data(), outcome);
        if (completion) completion(outcome);
    });
}

void installNetworkVolumeMenuItem(QMenu* fileMenu) {
    if (!fileMenu) return;
    for (const QAction* action : fileMenu->actions()) {
        if (action->text() == kMenuTitle) return;
    }
    QAction* item = fileMenu->addAction(kMenuTitle);
    QObject::connect(item, &QAction::triggered, fileMenu, [fileMenu] {
        promptAndMount(NetworkVolumeManager::shared(), fileMenu->window(), nullptr);
    });
    MenuActionRegistry::tagItem(*item, mountNetworkVolumeAction);
}

}  // namespace tl
