#include "app/QuitSequence.h"

#include "app/CollectionDocuments.h"
#include "foundation/Settings.h"
#include "ui/library/AudioListViewController.h"

namespace tl {

QuitSequence::QuitSequence(AudioListViewController& list, CollectionDocuments& collections, Services services)
    : list_(list), collections_(collections), services_(std::move(services)) {}

bool QuitSequence::editorsResolved() {
    if (!services_.hasUnsavedEditors()) return true;
    if (services_.resolveUnsavedEditors()) return true;
    quitApproved_ = false;
    services_.setBypass(false);
    services_.forgetDecisions();
    return false;
}

void QuitSequence::stopWork() {
    list_.stopIngestion();
    services_.cancelScans();
}

QuitSequence::Reply QuitSequence::applicationShouldTerminate() {
    // The playground never counts: it is saved silently below.
    const bool collectionNeedsSaving =
        !quitApproved_ && !list_.playgroundIsSelected() && list_.needsToSave() && list_.isInSavableMode();
    const bool hadUnsavedEditors = services_.hasUnsavedEditors();
    if (!editorsResolved()) return Reply::terminateCancel;
    if (!quitApproved_ && !services_.confirmWillAskToSave(hadUnsavedEditors || collectionNeedsSaving)) {
        services_.forgetDecisions();
        return Reply::terminateCancel;
    }
    if (!editorsResolved()) return Reply::terminateCancel;
    if (quitApproved_) return Reply::terminateNow;
    if (collectionNeedsSaving) {
        services_.showSaveSheet([this](int response) { saveSheetDidEnd(response); });
        return Reply::terminateCancel;
    }
    stopWork();
    collections_.saveBinIfNeeded();
    quitApproved_ = true;
    return Reply::terminateNow;
}

void QuitSequence::saveSheetDidEnd(int response) {
    if (response == cancelResponse) {
        services_.forgetDecisions();
        return;
    }
    stopWork();
    if (response == saveResponse && !collections_.saveCollection()) {
        // Quitting now would throw the unsaved list away: say so and stay.
        const auto url = Settings::mostRecentCollectionURL();
        const std::string name = url ? url->stem().string() : std::string("the collection");
        services_.showError("The collection \u201c" + name +
                            "\u201d could not be saved. Tonalith keeps running so that nothing is lost.");
        services_.forgetDecisions();
        return;
    }
    quitApproved_ = true;
    services_.setBypass(true);
    services_.terminate();
}

}  // namespace tl
