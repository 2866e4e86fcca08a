#pragma once
// The answer to "may the program quit now?": editors with unsaved changes first, then the
// confirm-before-quitting question, then an unsaved collection, for which it shows its own
// Save / Don't Save / Cancel sheet and resumes from the sheet's answer. Before the process may end
// it stops the classification of new files and every folder scan and saves the playground when it
// is shown. A Save that fails shows why and cancels the quit, so the unsaved list is never lost.
// The application delegate owns one; main thread only.
#include <functional>
#include <string>

namespace tl {

class AudioListViewController;
class CollectionDocuments;

class QuitSequence {
public:
    enum class Reply { terminateNow, terminateCancel };
    // The sheet's answers, by button.
    static constexpr int saveResponse = 1000;
    static constexpr int dontSaveResponse = 1001;
    static constexpr int cancelResponse = 1002;

    // What the sequence asks of the rest of the program. The editors' guard answers for the
    // editors with unsaved changes and the confirm question; the sheet calls its completion later
    // with one of the responses above; terminate asks the application to quit again.
    struct Services {
        std::function<bool()> hasUnsavedEditors;
        std::function<bool()> resolveUnsavedEditors;  // false when the person cancelled
        std::function<bool(bool)> confirmWillAskToSave;
        std::function<void(bool)> setBypass;
        std::function<void()> forgetDecisions;
        std::function<void(std::function<void(int)>)> showSaveSheet;
        std::function<void(const std::string&)> showError;
        std::function<void()> cancelScans;
        std::function<void()> terminate;
    };

    QuitSequence(AudioListViewController& list, CollectionDocuments& collections, Services services);

    Reply applicationShouldTerminate();
    void saveSheetDidEnd(int response);

    bool quitApproved() const { return quitApproved_; }

private:
    bool editorsResolved();
    void stopWork();

    AudioListViewController& list_;
    CollectionDocuments& collections_;
    Services services_;
    bool quitApproved_ = false;
};

}  // namespace tl
