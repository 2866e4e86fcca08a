#include "ui/audio/AudioDeviceMenus.h"

#include <QActionGroup>
#include <QMenu>

#include "audio/routing/AudioInputDevice.h"
#include "audio/routing/AudioOutputDevice.h"
#include "platform/Defaults.h"
#include "px/AudioHardware.h"
#include "ui/shared/MenuItemAction.h"

namespace tl {
namespace {

constexpr const char* systemDefaultTitle = "System Default";

std::string stored(const char* key) { return Defaults::standard().stringValue(key).value_or(""); }

// Rebuilds the menu's items from `entries` (value, title) each time it opens; `choose` gets the
// value of the item picked, an empty value standing for the system default. Each item is tagged
// with `actionName` and holds its value, so the main menu's registry can take it over.
template <class Entries, class Choose>
void fillOnOpen(QMenu* menu, Entries entries, const char* key, const char* actionName, Choose choose) {
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, entries, key, actionName, choose] {
        menu->clear();
        auto* group = new QActionGroup(menu);
        const std::string chosen = stored(key);
        auto add = [&](const std::string& value, const QString& title) {
            QAction* action = menu->addAction(title);
            action->setCheckable(true);
            action->setChecked(value == chosen);
            action->setData(QString::fromStdString(value));
            group->addAction(action);
            QObject::connect(action, &QAction::triggered, menu, [choose, value] { choose(value); });
            MenuItemAction::tag(*action, actionName);
        };
        add("", systemDefaultTitle);
        menu->addSeparator();
        for (const auto& [value, title] : entries()) add(value, QString::fromStdString(title));
    });
}

}  // namespace

std::string chosenOutputDevice() { return stored(AudioOutputDevice::outputDeviceUIDKey); }
std::string chosenInputDevice() { return stored(AudioInputDevice::nameKey); }

QMenu* makeOutputDeviceMenu(QWidget* parent) {
    auto* menu = new QMenu("Output Device", parent);
    fillOnOpen(
        menu,
        [] {
            std::vector<std::pair<std::string, std::string>> entries;
            for (const auto& device : AudioOutputDevice::outputDeviceList()) entries.emplace_back(device.uid, device.name);
            return entries;
        },
        AudioOutputDevice::outputDeviceUIDKey, chooseOutputDeviceAction,
        [](const std::string& uid) { AudioOutputDevice::chooseOutputDevice(uid); });
    return menu;
}

QMenu* makeInputDeviceMenu(QWidget* parent) {
    auto* menu = new QMenu("Input Device", parent);
    fillOnOpen(
        menu,
        [] {
            std::vector<std::pair<std::string, std::string>> entries;
            // The input is remembered by its name, so a name listed twice is offered once.
            const px::AudioHardware hardware(AudioOutputDevice::hub(), nullptr);
            for (const auto& name : hardware.inputAudioDevices().deviceNames) {
                const bool listed = std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.first == name; });
                if (!listed) entries.emplace_back(name, name);
            }
            return entries;
        },
        AudioInputDevice::nameKey, chooseInputDeviceAction,
        [](const std::string& name) { AudioInputDevice::setName(name); });
    return menu;
}

void installAudioDeviceMenus(QMenu* menu) {
    if (!menu) return;
    QAction* before = nullptr;
    for (QAction* action : menu->actions())
        if (action->isSeparator()) before = action;
    QMenu* output = makeOutputDeviceMenu(menu);
    QMenu* input = makeInputDeviceMenu(menu);
    if (before) {
        menu->insertMenu(before, output);
        menu->insertMenu(before, input);
        menu->insertSeparator(output->menuAction());
    } else {
        menu->addSeparator();
        menu->addMenu(output);
        menu->addMenu(input);
    }
}

}  // namespace tl
