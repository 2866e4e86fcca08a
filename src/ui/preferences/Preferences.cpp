#include "ui/preferences/Preferences.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include "assistant/LocalModelStore.h"
#include "ui/hive/HiveSchemeStore.h"
#include "ui/widgets/HiveAppearancePane.h"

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

// The appearance pane, padded 20 points in a vertical scroll area on the scheme's ground.
QWidget* appearanceTab() {
    auto* scroll = new QScrollArea;
    scroll->setObjectName("appearance");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    QPalette ground = scroll->palette();
    ground.setColor(QPalette::Window, HiveScheme::current().ground);
    scroll->setPalette(ground);
    scroll->viewport()->setPalette(ground);
    scroll->viewport()->setAutoFillBackground(true);
    auto* padded = new QWidget;
    padded->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(padded);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(new HiveAppearancePane(HiveSchemeStore::shared(), padded));
    scroll->setWidget(padded);
    return scroll;
}

}  // namespace

Preferences::Preferences(QWidget* parent, const QString& tab) : QDialog(parent) {
    setObjectName("preferences");
    setWindowTitle("Settings");
    resize(840, 700);
    auto* outer = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    outer->addWidget(tabs_);
    auto* general = new QWidget;
    general->setObjectName("general");
    auto* layout = new QVBoxLayout(general);
    auto* intro = new QLabel("The settings panes are not in this build yet. Settings Tonalith keeps so far:", general);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* list = new QLabel(general);
    list->setObjectName("preferencesSettingsList");
    list->setTextFormat(Qt::PlainText);
    list->setText("\u2022 Output device and buffer size (the application menu's audio device items)\n"
                  "\u2022 Second guesses, classification overrides and the file manager bar (the View menu)\n"
                  "\u2022 Model details at launch (the model details menu)\n"
                  "\u2022 " + localModelLine());
    layout->addWidget(list);
    layout->addStretch(1);
    tabs_->addTab(general, "General");
    tabs_->addTab(appearanceTab(), "Appearance");
    for (int index = 0; index < tabs_->count(); ++index)
        if (tabs_->widget(index)->objectName() == tab) tabs_->setCurrentIndex(index);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(buttons);
}

QString Preferences::currentTab() const { return tabs_->currentWidget()->objectName(); }

Preferences* Preferences::presentAsSheet(QWidget& parent, const QString& tab) {
    auto* sheet = new Preferences(&parent, tab);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

}  // namespace tl
