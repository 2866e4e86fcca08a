#include "app/MenuActions.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QUrl>

#include "app/AreaMenuActions.h"
#include "app/CollectionDocuments.h"
#include "app/MainWindow.h"
#include "app/MakerAddresses.h"
#include "app/MenuActionRegistry.h"
#include "app/ModelDetailsMenu.h"
#include "foundation/Settings.h"
#include "library/files/AudioFileManager.h"
#include "metadata/FeatureFlags.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "px/PXAppKitExtensions.h"
#include "px/PXQuickPreviewView.h"
#include "ui/agent/AgentActivityWindow.h"
#include "ui/help/HelpWindowController.h"
#include "ui/library/AudioListViewController.h"
#include "ui/plugin/PluginChooser.h"
#include "ui/preferences/Preferences.h"
#include "ui/shell/ToolDock.h"
#include "ui/splash/SplashWindowController.h"
#include "ui/tags/TagsWindowController.h"

namespace tl {
namespace {

const char* const processActions[] = {
    "processNormalize:", "processNormalizeMinus3:", "processReverse:", "processReverseMix:",
    "processInvert:", "processMixToMono:", "processSwapChannels:", "processCopyLeftToRight:",
    "processCopyRightToLeft:", "processMirror:", "processDoubleLength:", "processAutoCrop:",
    "processFadeTrim:", "processVeil:", "processFreeze:", "processAlchemyReverb:",
    "processMorph:", "processSpectralCross:", "processSediment:", "processWavesets:",
    "processBones:", "processAscension:", "processWiden:", "processResonate:",
    "processChangeGain:", "processStereoBooster:", "processSRBD:", "processConvert:",
    "processReverb:", "processDelay:", "processCompressor:", "processPitchShift:",
    "processTimeStretch:", "processLowPass:", "processHighPass:",
};

void openAddress(const std::optional<QUrl>& url) {
    if (url && !QDesktopServices::openUrl(*url)) log("AppDelegate", "could not open " + url->toString().toStdString());
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& listForwardedActions() {
    static const std::vector<std::pair<std::string, std::string>> table = [] {
        std::vector<std::pair<std::string, std::string>> made = {
            {"showColumnBrowser:", "toggleColumnBrowser"},
            {"rescanCurrentFolder:", "rescanCurrentFolder"},
            {"stopScan:", "stopScan"},
            {"clearBin:", "clearBin"},
            {"clearHistory:", "clearHistory"},
            {"openInEditor:", "openInEditor"},
            {"shareVideo:", "shareVideo"},
            {"openPreferences:", "presentPreferences"},
            {"export:", "export"},
            {"guessFrequency:", "guessFrequencyAction"},
            {"addFinderTagsToSelectedItems:", "addCategoriesAsFinderTags"},
            {"addSelectedItemsToCollection:", "addSelectedItemsToCollection"},
            {"removeSelectedItemsFromCollection:", "removeSelectedItemsFromCollection"},
            {"selectCollectionItems:", "selectCollectionItems"},
            {"resetCollectionItems:", "resetCollectionItems"},
            {"clearAllItems:", "clearAll"},
            {"clearMissingItems:", "clearMissingItems"},
            {"removeDuplicateItems:", "removeDuplicates"},
            {"moveToTrash:", "moveSoundsToTrash"},
        };
        for (const char* action : processActions) {
            const std::string name(action);
            made.emplace_back(name, name.substr(0, name.size() - 1));
        }
        return made;
    }();
    return table;
}

void defineMenuActions(MenuActionRegistry& actions, const MenuActionOwners& owners) {
    AudioListViewController* const list = owners.list;
    MainWindow* const window = owners.window;
    const auto listCan = [list](std::string method) {
        return [list, method = std::move(method)] { return list && list->canPerformListCommand(method); };
    };
    // The list redraws with changed settings once it has a table to redraw.
    const auto reloadList = [list] {
        if (list && list->canPerformListCommand("reloadListTableView")) list->performListCommand("reloadListTableView", "");
    };

    // Rooms and the dock.
    const std::pair<const char*, const char*> rooms[] = {
        {"instrumentsWindow:", "instruments"}, {"showSoundsWindow:", "sounds"}, {"arrangerWindow:", "arranger"},
        {"showTracksWindow:", "tracks"},       {"showSpiralWindow:", "spiral"}, {"showNodesWindow:", "nodes"},
    };
    for (const auto& [action, room] : rooms)
        actions.define(action, [room = std::string(room)](QAction&) { ToolDock::showRoom(room); });
    actions.define("nextRoom:", [](QAction&) { ToolDock::nextRoom(); });
    actions.define("previousRoom:", [](QAction&) { ToolDock::previousRoom(); });
    actions.define("popOutRoom:", [](QAction&) { ToolDock::popOutCurrentRoom(); });
    actions.define("toggleToolDockCompact:", [](QAction& item) {
        ToolDock::toggleCompact();
        item.setChecked(Defaults::standard().boolValue("ToolDockCompact", false));
    });
    actions.define("claudeChatWindow:", [](QAction&) { ToolDock::showVessa(); });
    actions.define("showPlugins:", [](QAction&) { PluginChooser::show(); });

    // Windows and services whose owners are in this build.
    actions.define("aboutWindow:", [](QAction&) { SplashWindowController::showAbout(); });
    actions.define("activityWindow:", [](QAction&) { AgentActivityWindowController::show(); },
                   [] { return FeatureFlags::devWindowsEnabled(); });
    actions.define(TagsWindowController::showAction, [](QAction&) { TagsWindowController::show(); });
    actions.define("emptyWaveformPreviewCache:", [](QAction&) { px::PXQuickPreviewView::deleteCacheFolder(); });
    // The manual is the Help window here: it opens at the start of Help.
    actions.define("showHelp:", [](QAction&) {
        HelpWindowController::open(std::nullopt);
        Settings::setNuxDidShowManual(true);
    });
    if (window) {
        actions.define("modelDetails:", [window, list](QAction&) {
            // With Ctrl held: every sound of the list copied into one folder per category.
            if (px::isCommandKeyDownDuringCurrentEvent()) {
                if (list) AudioFileManager().exportSoundsIntoCategoryFoldersWithAudioMLItems(list->allItems());
                return;
            }
            ModelDetailsMenu::presentModelDetails(*window);
        });
    }
    // The items other areas add: Quit and Minimize, the updater, network volumes, the companion,
    // the device menus and the tool dock's own.
    if (window) defineAreaMenuActions(actions, *window);
    const MakerAddresses addresses = MakerAddresses::fromBuild();
    actions.define("ourPromise:", [addresses](QAction&) { openAddress(addresses.promisePage()); },
                   [addresses] { return addresses.promisePage().has_value(); });
    actions.define("supportWebsite:", [addresses](QAction&) { openAddress(addresses.supportPage()); },
                   [addresses] { return addresses.supportPage().has_value(); });
    actions.define("sendEmail:", [addresses](QAction&) { openAddress(addresses.soundsMail()); },
                   [addresses] { return addresses.soundsMail().has_value(); });

    // Settings toggles: the item shows the state before the click.
    actions.define("showSecondGuesses:", [reloadList](QAction& item) {
        Settings::setShowSecondGuesses(!item.isChecked());
        reloadList();
    });
    actions.define("enableClassificationOverrides:", [reloadList](QAction& item) {
        Settings::setEnableClassficationOverrides(!item.isChecked());
        reloadList();
    });
    actions.define("guessFrequencyOnAdding:",
                   [](QAction& item) { Settings::setGuessFrequencyOnIgestion(!item.isChecked()); });
    actions.define("classifyDurationAction:", [](QAction& item) {
        Settings::setFileClassificationDurationUpperBound(item.data().toInt());
    });
    if (list) {
        // The Hive appearance command: the settings, opened on their Appearance tab.
        actions.define("showHiveAppearance:", [list](QAction&) { Preferences::presentAsSheet(*list, "appearance"); });
        actions.define("showFileManagerBar:", [list](QAction& item) {
            item.setChecked(!item.isChecked());
            list->showFileManagementCopyBarWithShow(item.isChecked(), true);
        });
    }

    // Forwards to the Library list.
    for (const auto& [action, method] : listForwardedActions())
        actions.define(action, [list, method = method](QAction&) { list->performListCommand(method, ""); }, listCan(method));
    const std::pair<const char*, const char*> conversions[] = {
        {"processConvertToWAV:", "wav"}, {"processConvertToAIFF:", "aif"}, {"processConvertToCAF:", "caf"},
        {"processConvertToM4A:", "m4a"}, {"processConvertToMP3:", "mp3"},
    };
    for (const auto& [action, format] : conversions)
        actions.define(action, [list, format = std::string(format)](QAction&) { list->performListCommand("processConvertTo", format); },
                       listCan("processConvertTo"));

    // Collection documents.
    if (CollectionDocuments* docs = owners.collections) {
        actions.define("newDocument:", [docs](QAction&) { docs->newCollection(); });
        actions.define("openItems:", [docs](QAction&) { docs->openItems(); });
        actions.define("saveDocument:", [docs](QAction&) { docs->saveCollection(); });
        actions.define("saveDocumentAs:", [docs](QAction&) { docs->saveDocumentAs(true); });
        actions.define("openCollectionListFile:", [docs](QAction& item) {
            docs->openCollectionListFile(std::filesystem::path(item.data().toString().toStdString()));
        });
        actions.define("clearRecentDocuments:", [docs](QAction&) { docs->clearRecentDocuments(); },
                       [docs] { return !docs->recentDocumentURLs().empty(); });
    }
}

void installOpenRecentMenu(QMenu& openRecent, MenuActionRegistry& actions, CollectionDocuments& collections) {
    const auto fill = [&openRecent, &actions, &collections] {
        openRecent.clear();
        for (const auto& url : collections.recentDocumentURLs()) {
            QAction* item = actions.makeItem(QString::fromStdString(url.filename().string()), "openCollectionListFile:",
                                             QKeySequence(), &openRecent);
            item->setData(QString::fromStdString(url.string()));
            item->setToolTip(QString::fromStdString(url.string()));
            openRecent.addAction(item);
        }
        openRecent.addSeparator();
        openRecent.addAction(actions.makeItem("Clear Menu", "clearRecentDocuments:", QKeySequence(), &openRecent));
        for (QAction* item : openRecent.actions()) actions.validateMenuItem(*item);
    };
    fill();
    QObject::connect(&openRecent, &QMenu::aboutToShow, &actions, fill);
}

}  // namespace tl
