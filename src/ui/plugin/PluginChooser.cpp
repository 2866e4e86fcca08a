#include "ui/plugin/PluginChooser.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPointer>
#include <QUuid>
#include <QVBoxLayout>
#include <map>

#include "audio/hosting/AudioUnitKind.h"
#include "audio/hosting/Lv2World.h"
#include "platform/Queue.h"
#include "ui/hive/HiveButtons.h"
#include "ui/hive/HiveFonts.h"
#include "ui/hive/HivePanels.h"
#include "ui/hive/HiveScheme.h"
#include "ui/plugin/PluginWindowController.h"

namespace tl {
namespace {

// The insert each plug-in was opened as in this session, by kind.
std::map<std::string, InsertSpec>& sessionInserts() {
    static std::map<std::string, InsertSpec> inserts;
    return inserts;
}

// An address no strip has: the window always runs a unit of its own, as a Devur card's does.
constexpr int kOwnInstanceSlot = 9999;

}  // namespace

void PluginChooser::show() {
    static QPointer<PluginChooser> chooser;
    if (!chooser) chooser = new PluginChooser;
    chooser->QDialog::show();
    chooser->raise();
    chooser->activateWindow();
}

PluginChooser::PluginChooser(QWidget* parent) : QDialog(parent) {
    setObjectName("pluginChooser");
    setWindowTitle("Plug-ins");
    const HiveScheme& scheme = HiveScheme::current();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, scheme.ground);
    palette.setColor(QPalette::Base, hiveModuleFill);
    palette.setColor(QPalette::Text, hiveText);
    palette.setColor(QPalette::Highlight, hiveSelectionTint());
    palette.setColor(QPalette::HighlightedText, hiveTextBright);
    setPalette(palette);
    setAutoFillBackground(true);

    list_ = new QListWidget;
    list_->setObjectName("pluginList");
    list_->setFont(hiveFont(12, QFont::Normal));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setTextElideMode(Qt::ElideRight);
    // Reading every installed bundle takes seconds the first time: not on this thread.
    QPointer<PluginChooser> self(this);
    Queue::named("plug-in list").async([self] {
        auto plugins = lv2::installedPlugins();
        onMain([self, plugins = std::move(plugins)] {
            if (self) self->fill(plugins);
        });
    });
    connect(list_, &QListWidget::itemActivated, this, [this] { openSelected(); });

    auto* open = new HiveButton("Open", std::make_shared<HiveSoundButtonStyle>(8));
    connect(open, &QAbstractButton::clicked, this, [this] { openSelected(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(open);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);
    column->addWidget(new HiveModule("Installed plug-ins", scheme.sound, list_));
    column->addLayout(buttons);
    resize(420, 520);
}

void PluginChooser::fill(const std::vector<Lv2PluginInfo>& plugins) {
    for (const Lv2PluginInfo& plugin : plugins) {
        QString text = QString::fromStdString(plugin.name);
        if (!plugin.manufacturer.empty()) text += QString::fromStdString("  \u00b7  " + plugin.manufacturer);
        auto* row = new QListWidgetItem(text, list_);
        row->setData(Qt::UserRole, QString::fromStdString(audioUnitKind(plugin.uri)));
    }
}

void PluginChooser::openSelected() {
    const QListWidgetItem* row = list_->currentItem();
    if (!row) return;
    const std::string kind = row->data(Qt::UserRole).toString().toStdString();
    auto found = sessionInserts().find(kind);
    if (found == sessionInserts().end()) {
        InsertSpec spec;
        spec.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        spec.kind = kind;
        found = sessionInserts().emplace(kind, spec).first;
    }
    PluginWindowController::open(found->second, 0, true, kOwnInstanceSlot,
                                 [kind](const std::string&, const std::map<std::string, double>& params,
                                        const std::optional<std::vector<uint8_t>>&) {
                                     sessionInserts()[kind].params = params;
                                 });
}

}  // namespace tl
