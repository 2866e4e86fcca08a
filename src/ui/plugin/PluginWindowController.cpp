#include "ui/plugin/PluginWindowController.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "audio/hosting/AudioUnitKind.h"
#include "audio/hosting/AudioUnitValidation.h"
#include "audio/hosting/PluginUnit.h"
#include "tracks/InsertUnits.h"
#include "tracks/LayerPlayer.h"
#include "ui/hive/HiveFonts.h"
#include "ui/hive/HiveScheme.h"
#include "ui/plugin/PluginGenericPanel.h"
#include "ui/plugin/PluginX11View.h"
#include "ui/widgets/AlertView.h"

namespace tl {
namespace {

constexpr int kOpeningExpiryMs = 8000;
constexpr int kLoadingMarkMs = 3000;
constexpr int kCommitDelayMs = 250;
constexpr const char* kPresetsTitle = "Presets";

std::string displayName(const InsertSpec& spec) {
    return spec.name ? *spec.name : insertDisplayName(spec.kind);
}

// Whether an installed plug-in has a window to show: its own, or the panel of its controls.
bool hasWindowOfItsOwn(const std::string& kind) {
    const auto uri = parseAudioUnitKind(kind);
    if (!uri || !audioUnitComponent(kind)) return false;
    return lv2::x11Ui(*uri).has_value() || !lv2::controlInputs(*uri).empty();
}

}  // namespace

std::map<std::string, PluginWindowController*>& PluginWindowController::openWindows() {
    static std::map<std::string, PluginWindowController*> table;
    return table;
}

std::set<std::string>& PluginWindowController::pendingOpens() {
    static std::set<std::string> table;
    return table;
}

PluginWindowController* PluginWindowController::controllerFor(const std::string& insertId) {
    const auto found = openWindows().find(insertId);
    return found == openWindows().end() ? nullptr : found->second;
}

bool PluginWindowController::isOpening(const std::string& insertId) {
    return pendingOpens().count(insertId) > 0;
}

PluginWindowController::PluginWindowController(InsertSpec spec, std::shared_ptr<PluginUnit> unit, bool isLive,
                                               Commit commit)
    : spec_(std::move(spec)), unit_(std::move(unit)), isLive_(isLive), commit_(std::move(commit)) {
    pendingCommit_ = new QTimer(this);
    pendingCommit_->setSingleShot(true);
    pendingCommit_->setInterval(kCommitDelayMs);
    connect(pendingCommit_, &QTimer::timeout, this, [this] { commitNow(); });
}

PluginWindowController::~PluginWindowController() {
    if (observer_ && observedTree_) observedTree_->removeObserver(*observer_);
    if (window_) {
        window_->removeEventFilter(this);
        delete window_;
    }
}

void PluginWindowController::open(const InsertSpec& spec, int lane, bool onMaster, int slot, Commit commit) {
    if (PluginWindowController* existing = controllerFor(spec.id)) {
        const std::shared_ptr<PluginUnit> live = LayerPlayer::shared().liveInsertUnit(lane, onMaster, slot);
        if ((live && live == existing->unit_) || (!live && !existing->isLive_)) {
            existing->showWindow();
            return;
        }
        existing->tearDown();
    }
    if (isOpening(spec.id)) return;

    const std::string insertId = spec.id;
    QTimer::singleShot(kOpeningExpiryMs, qApp, [insertId] { clearPendingOpen(insertId); });

    if (!hasWindowOfItsOwn(spec.kind)) {
        showNotice(displayName(spec), kNoWindowText);
        return;
    }
    pendingOpens().insert(spec.id);

    if (auto live = LayerPlayer::shared().liveInsertUnit(lane, onMaster, slot)) {
        requestView(spec, std::move(live), true, std::move(commit));
        return;
    }
    instantiateInsert(spec, [spec, commit = std::move(commit)](std::shared_ptr<PluginUnit> unit) {
        QMetaObject::invokeMethod(
            qApp, [spec, commit, unit = std::move(unit)] { didInstantiate(spec, unit, commit); }, Qt::QueuedConnection);
    });
}

void PluginWindowController::didInstantiate(const InsertSpec& spec, std::shared_ptr<PluginUnit> unit, Commit commit) {
    if (!unit) {
        pendingOpens().erase(spec.id);
        showNotice(displayName(spec), kNotInstalledText);
        return;
    }
    requestView(spec, std::move(unit), false, std::move(commit));
}

void PluginWindowController::requestView(const InsertSpec& spec, std::shared_ptr<PluginUnit> unit, bool isLive,
                                         Commit commit) {
    // The song's pending edits are saved by the song state coordinator before a view request;
    // that coordinator is not in this build, so there is nothing pending to land.
    AudioUnitValidation::markLoading(spec.kind, displayName(spec));
    // A plug-in's own window is loaded as the window is built, after this call has returned.
    QMetaObject::invokeMethod(
        qApp, [spec, unit = std::move(unit), isLive, commit = std::move(commit)] {
            presentWindow(spec, unit, isLive, commit);
        },
        Qt::QueuedConnection);
}

void PluginWindowController::presentWindow(const InsertSpec& spec, std::shared_ptr<PluginUnit> unit, bool isLive,
                                           Commit commit) {
    pendingOpens().erase(spec.id);
    auto* controller = new PluginWindowController(spec, std::move(unit), isLive, std::move(commit));
    if (!controller->buildWindow()) {
        delete controller;
        AudioUnitValidation::clearLoading(spec.kind);
        showNotice(displayName(spec), kNoWindowText);
        return;
    }
    controller->installPresetMenu();
    controller->observeParameters();
    if (isLive) {
        QPointer<PluginWindowController> weak(controller);
        controller->graphObserver_ = NotificationCenter::shared().observe(kLayerPlayerGraphChanged, [weak](const Notification&) {
            QMetaObject::invokeMethod(qApp, [weak] { if (weak) weak->tearDown(); }, Qt::QueuedConnection);
        });
    }
    if (PluginWindowController* replaced = controllerFor(spec.id); replaced && replaced != controller)
        replaced->tearDown();
    openWindows()[spec.id] = controller;
    controller->showWindow();
    const std::string kind = spec.kind;
    QTimer::singleShot(kLoadingMarkMs, qApp, [kind] { AudioUnitValidation::clearLoading(kind); });
}

bool PluginWindowController::buildWindow() {
    window_ = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                       Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    window_->setObjectName("pluginWindow");
    window_->setWindowTitle(QString::fromStdString(displayName(spec_)));
    QPalette palette = window_->palette();
    palette.setColor(QPalette::Window, HiveScheme::current().ground);
    window_->setPalette(palette);
    window_->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(window_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Not resizable: the window takes the size its view asks for.
    column->setSizeConstraint(QLayout::SetFixedSize);

    // The plug-in's own window is loaded in this process only when it runs here: an isolated
    // plug-in once crashed the program while loading, and its window is part of that library.
    if (!unit_->isIsolated() && PluginX11View::platformHasX11())
        if (const auto ui = lv2::x11Ui(unit_->uri())) {
            if (PluginX11View* own = PluginX11View::create(unit_, *ui, window_)) {
                QPointer<PluginWindowController> weak(this);
                own->setOnCloseRequest([weak] { if (weak) weak->windowShouldClose(); });
                editorView_ = own;
            }
        }
    if (!editorView_ && !unit_->parameters().empty()) editorView_ = new PluginGenericPanel(unit_, window_);
    if (!editorView_) return false;
    column->addWidget(editorView_);
    window_->installEventFilter(this);
    return true;
}

void PluginWindowController::showWindow() {
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void PluginWindowController::installPresetMenu() {
    const auto& presets = unit_->factoryPresets();
    if (presets.empty()) return;
    // Where a title-bar accessory would sit: a strip over the view, the menu at its right.
    auto* strip = new QWidget(window_);
    strip->setObjectName("presetStrip");
    strip->setFixedHeight(26);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(4, 2, 4, 2);
    row->addStretch(1);
    presetPopup_ = new QComboBox(strip);
    presetPopup_->setObjectName("presetPopup");
    presetPopup_->setFixedSize(180, 22);
    presetPopup_->setFont(hiveFont(11, QFont::Normal));
    presetPopup_->addItem(kPresetsTitle, QVariant());
    for (const auto& preset : presets) presetPopup_->addItem(QString::fromStdString(preset.name), preset.number);
    if (const auto current = unit_->currentPreset())
        for (int index = 1; index < presetPopup_->count(); ++index)
            if (presetPopup_->itemData(index).toInt() == current->number &&
                presetPopup_->itemText(index).toStdString() == current->name) {
                presetPopup_->setCurrentIndex(index);
                break;
            }
    connect(presetPopup_, &QComboBox::activated, this, [this](int index) { choosePreset(index); });
    row->addWidget(presetPopup_);
    static_cast<QVBoxLayout*>(window_->layout())->insertWidget(0, strip);
}

void PluginWindowController::choosePreset(int itemIndex) {
    if (!presetPopup_ || itemIndex < 0 || itemIndex >= presetPopup_->count()) return;
    if (presetPopup_->itemText(itemIndex) == kPresetsTitle) return;
    const int number = presetPopup_->itemData(itemIndex).toInt();
    const std::string name = presetPopup_->itemText(itemIndex).toStdString();
    for (const auto& preset : unit_->factoryPresets())
        if (preset.number == number && preset.name == name) {
            unit_->setCurrentPreset(preset);
            scheduleCommit();
            return;
        }
}

void PluginWindowController::observeParameters() {
    if (unit_->parameters().empty()) return;
    QPointer<PluginWindowController> weak(this);
    observer_ = unit_->addObserver([weak](uint32_t, float) {
        QMetaObject::invokeMethod(qApp, [weak] { if (weak) weak->scheduleCommit(); }, Qt::QueuedConnection);
    });
    observedTree_ = unit_;
}

void PluginWindowController::scheduleCommit() {
    // Restarting the timer cancels the armed commit: a burst of changes gives one commit.
    pendingCommit_->start();
}

void PluginWindowController::commitNow() {
    std::map<std::string, double> params = spec_.params;
    for (const Lv2ControlPort& port : unit_->parameters())
        params[std::to_string(port.index)] = unit_->value(port.index).value_or(port.defaultValue);
    // LV2 plug-in state is not hosted, so an insert keeps its parameter values alone.
    if (commit_) commit_(spec_.id, params, std::nullopt);
}

void PluginWindowController::windowShouldClose() {
    pendingCommit_->stop();
    commitNow();
    window_->hide();
}

bool PluginWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Close && !closingForGood_) {
        event->ignore();
        windowShouldClose();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void PluginWindowController::tearDown() {
    if (closingForGood_) return;
    pendingCommit_->stop();
    commitNow();
    if (observer_ && observedTree_) observedTree_->removeObserver(*observer_);
    observer_.reset();
    observedTree_.reset();
    graphObserver_.reset();
    const auto found = openWindows().find(spec_.id);
    if (found != openWindows().end() && found->second == this) openWindows().erase(found);
    closingForGood_ = true;
    window_->removeEventFilter(this);
    window_->close();
    deleteLater();
}

void PluginWindowController::clearPendingOpen(const std::string& insertId) {
    pendingOpens().erase(insertId);
}

void PluginWindowController::showNotice(const std::string& name, const char* text) {
    AlertView::showWithTitle("Plugin window", QString::fromStdString(name + text), false);
}

}  // namespace tl
