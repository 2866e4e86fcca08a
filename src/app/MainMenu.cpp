#include "app/MainMenu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include "app/MenuActionRegistry.h"

namespace tl::MainMenu {
namespace {

QAction* item(QMenu& menu, const QString& title, const char* action, const QKeySequence& key = {}) {
    QAction* made = menu.addAction(title);
    made->setShortcut(key);
    MenuActionRegistry::tagItem(*made, action);
    return made;
}

QAction* checkItem(QMenu& menu, const QString& title, const char* action) {
    QAction* made = item(menu, title, action);
    made->setCheckable(true);
    return made;
}

void applicationMenu(QMenu& menu) {
    item(menu, "About Tonalith", "aboutWindow:");
    menu.addSeparator();
    item(menu, QString::fromUtf8("Settings\u2026"), "openPreferences:", QKeySequence::Preferences);
    // Quit is added by the main window: it is the window's own quit path, not a menu action.
}

void fileMenu(QMenu& menu) {
    item(menu, "New Collection", "newDocument:", QKeySequence::New);
    item(menu, QString::fromUtf8("Open\u2026"), "openItems:", QKeySequence::Open);
    menu.addMenu(openRecentTitle);  // filled with the recent collections as it opens
    menu.addSeparator();
    item(menu, "Save", "saveDocument:", QKeySequence::Save);
    item(menu, QString::fromUtf8("Save As\u2026"), "saveDocumentAs:", QKeySequence("Ctrl+Shift+S"));
    menu.addSeparator();
    item(menu, QString::fromUtf8("Export\u2026"), "export:", QKeySequence("Ctrl+E"));
    item(menu, QString::fromUtf8("Share Video\u2026"), "shareVideo:");
    item(menu, QString::fromUtf8("Make Pack\u2026"), "makePack:");
    item(menu, QString::fromUtf8("Sound of the Day\u2026"), "soundOfTheDay:");
    menu.addSeparator();
}

void editMenu(QMenu& menu) {
    item(menu, "Move to Trash", "moveToTrash:", QKeySequence("Ctrl+Backspace"));
    menu.addSeparator();
    item(menu, "Clear All", "clearAllItems:");
    item(menu, "Clear Missing Items", "clearMissingItems:");
    item(menu, "Remove Duplicates", "removeDuplicateItems:");
    menu.addSeparator();
    item(menu, "Clear Playground", "clearBin:");
    item(menu, "Clear History", "clearHistory:");
}

void viewMenu(QMenu& menu) {
    checkItem(menu, "Show Column Browser", "showColumnBrowser:");
    checkItem(menu, "Show File Manager Bar", "showFileManagerBar:");
    menu.addSeparator();
    checkItem(menu, "Show Second Guesses", "showSecondGuesses:");
    checkItem(menu, "Enable Classification Overrides", "enableClassificationOverrides:");
    menu.addSeparator();
    item(menu, QString::fromUtf8("Hive Appearance\u2026"), "showHiveAppearance:");
    item(menu, QString::fromUtf8("Plug-ins\u2026"), "showPlugins:");
}

void libraryMenu(QMenu& menu) {
    item(menu, "Rescan Current Folder", "rescanCurrentFolder:", QKeySequence("Ctrl+R"));
    item(menu, "Stop Scan", "stopScan:");
    menu.addSeparator();
    item(menu, "Open in Editor", "openInEditor:");
    item(menu, "Guess Frequency", "guessFrequency:");
    item(menu, "Add Categories as Tags", "addFinderTagsToSelectedItems:");
    menu.addSeparator();
    item(menu, "Add to Collection", "addSelectedItemsToCollection:");
    item(menu, "Remove from Collection", "removeSelectedItemsFromCollection:");
    item(menu, "Select Collection Items", "selectCollectionItems:");
    item(menu, "Reset Collection Items", "resetCollectionItems:");
    menu.addSeparator();
    checkItem(menu, "Guess Frequency on Adding", "guessFrequencyOnAdding:");
    QMenu* classify = menu.addMenu("Classify First");
    for (const int seconds : classificationDurations) {
        const QString title = seconds < 60 ? QString("%1 Seconds").arg(seconds)
                              : seconds == 60 ? QString("1 Minute")
                                              : QString("%1 Minutes").arg(seconds / 60);
        QAction* duration = checkItem(*classify, title, "classifyDurationAction:");
        duration->setData(seconds);
    }
    menu.addSeparator();
    item(menu, "Empty Waveform Preview Cache", "emptyWaveformPreviewCache:");
}

void processMenu(QMenu& menu) {
    QMenu& level = *menu.addMenu("Level");
    item(level, "Normalize", "processNormalize:");
    item(level, QString::fromUtf8("Normalize to \u22123 dB"), "processNormalizeMinus3:");
    item(level, QString::fromUtf8("Change Gain\u2026"), "processChangeGain:");
    item(level, "Stereo Booster", "processStereoBooster:");
    item(level, QString::fromUtf8("Compressor\u2026"), "processCompressor:");
    QMenu& channels = *menu.addMenu("Channels");
    item(channels, "Mix to Mono", "processMixToMono:");
    item(channels, "Swap Channels", "processSwapChannels:");
    item(channels, "Copy Left to Right", "processCopyLeftToRight:");
    item(channels, "Copy Right to Left", "processCopyRightToLeft:");
    item(channels, "Invert", "processInvert:");
    item(channels, "Widen", "processWiden:");
    QMenu& time = *menu.addMenu("Time");
    item(time, "Reverse", "processReverse:");
    item(time, "Reverse Mix", "processReverseMix:");
    item(time, "Mirror", "processMirror:");
    item(time, "Double Length", "processDoubleLength:");
    item(time, "Auto Crop", "processAutoCrop:");
    item(time, "Fade and Trim", "processFadeTrim:");
    item(time, QString::fromUtf8("Time Stretch\u2026"), "processTimeStretch:");
    item(time, QString::fromUtf8("Pitch Shift\u2026"), "processPitchShift:");
    QMenu& effects = *menu.addMenu("Effects");
    item(effects, QString::fromUtf8("Reverb\u2026"), "processReverb:");
    item(effects, QString::fromUtf8("Delay\u2026"), "processDelay:");
    item(effects, QString::fromUtf8("Low Pass\u2026"), "processLowPass:");
    item(effects, QString::fromUtf8("High Pass\u2026"), "processHighPass:");
    item(effects, "Resonate", "processResonate:");
    QMenu& alchemy = *menu.addMenu("Alchemy");
    item(alchemy, "Veil", "processVeil:");
    item(alchemy, "Freeze", "processFreeze:");
    item(alchemy, "Alchemy Reverb", "processAlchemyReverb:");
    item(alchemy, "Morph", "processMorph:");
    item(alchemy, "Spectral Cross", "processSpectralCross:");
    item(alchemy, "Sediment", "processSediment:");
    item(alchemy, "Wavesets", "processWavesets:");
    item(alchemy, "Bones", "processBones:");
    item(alchemy, "Ascension", "processAscension:");
    menu.addSeparator();
    item(menu, QString::fromUtf8("Convert\u2026"), "processConvert:");
    item(menu, QString::fromUtf8("Convert Sample Rate / Bit Depth\u2026"), "processSRBD:");
    QMenu& convertTo = *menu.addMenu("Convert To");
    item(convertTo, "WAV", "processConvertToWAV:");
    item(convertTo, "AIFF", "processConvertToAIFF:");
    item(convertTo, "CAF", "processConvertToCAF:");
    item(convertTo, "M4A", "processConvertToM4A:");
    item(convertTo, "MP3", "processConvertToMP3:");
}

void windowMenu(QMenu& menu) {
    // Minimize is added by the main window, the window it minimizes.
    item(menu, "Sounds", "showSoundsWindow:");
    item(menu, "Tracks", "showTracksWindow:");
    item(menu, "Devur", "showNodesWindow:");
    item(menu, "Spiral", "showSpiralWindow:");
    item(menu, "Instruments", "instrumentsWindow:");
    item(menu, "Vessa", "claudeChatWindow:");
    menu.addSeparator();
    item(menu, "Keyboard", "HexKeyboardWindow:");
    item(menu, "Favorite Folders", "showFavoriteFolderManager:");
    item(menu, "Explorer", "phylogenticWindow:");
    QAction* liveListening = item(menu, "Live Listening", "LiveListeningWindow:");
    liveListening->setObjectName("liveListeningMenuItem");
    item(menu, "BPM Tap Pad", "bpmTapPadWindow:");
    item(menu, "Tone Finder", "toneFinderWindow:");
    item(menu, "Delay Finder", "delayFinderWindow:");
    item(menu, "Capabilities Catalog", "showCapabilities:");
}

void helpMenu(QMenu& menu) {
    item(menu, "Tonalith Help", "showHelp:", QKeySequence::HelpContents);
    item(menu, "Show Demo Sounds", "showDemoSounds:");
    menu.addSeparator();
    item(menu, QString::fromUtf8("Connect Claude Code\u2026"), "connectClaudeCode:");
    menu.addSeparator();
    item(menu, "Our Promise", "ourPromise:");
    item(menu, "Tonalith Support", "supportWebsite:");
    item(menu, QString::fromUtf8("Send Training Sounds\u2026"), "sendEmail:");
}

}  // namespace

void build(QMenuBar& menuBar) {
    applicationMenu(*menuBar.addMenu(applicationTitle));
    fileMenu(*menuBar.addMenu(fileTitle));
    editMenu(*menuBar.addMenu(editTitle));
    viewMenu(*menuBar.addMenu(viewTitle));
    libraryMenu(*menuBar.addMenu(libraryTitle));
    processMenu(*menuBar.addMenu(processTitle));
    windowMenu(*menuBar.addMenu(windowTitle));
    helpMenu(*menuBar.addMenu(helpTitle));
}

}  // namespace tl::MainMenu
