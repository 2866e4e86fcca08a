#include "ui/preferences/Preferences.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "assistant/LocalModelStore.h"

namespace tl {
namespace {

QString localModelLine() {
    const LocalModelStore::State& state = LocalModelStore::shared().state();
    switch (state.kind) {
    case LocalModelStore::State::Kind::installed:
        return "Local model: installed (version " + QString::fromStdString(state.installedVersion) + ")";
    case LocalModelStore::State::Kind::downloading:
        return "Local model: downloading";
    case LocalModelStore::State::Kind::failed:
        return "Local model: " + QString::fromStdString(state.message);
    case LocalModelStore::State::Kind::checking:
        return "Local model: checking for a model";
    case LocalModelStore::State::Kind::notInstalled:
        break;
    }
    return state.available ? "Local model: not installed; version " + QString::fromStdString(state.available->version) +
                                 " can be downloaded"
                           : "Local model: not installed; no model is available to download";
}

}  // namespace

Preferences::Preferences(QWidget* parent) : QDialog(parent) {
    setObjectName("preferences");
    setWindowTitle("Settings");
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel("The settings panes are not in this build yet. Settings Tonalith keeps so far:", this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* list = new QLabel(this);
    list->setObjectName("preferencesSettingsList");
    list->setTextFormat(Qt::PlainText);
    list->setText("\u2022 Output device and buffer size (the application menu's audio device items)\n"
                  "\u2022 Second guesses, classification overrides and the file manager bar (the View menu)\n"
                  "\u2022 Model details at launch (the model details menu)\n"
                  "\u2022 " + localModelLine());
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

Preferences* Preferences::presentAsSheet(QWidget& parent) {
    auto* sheet = new Preferences(&parent);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

}  // namespace tl
