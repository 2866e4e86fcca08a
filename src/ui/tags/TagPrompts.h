#pragma once
// The small pieces of interface that the Tags window, the Library's Tags menu and the sidebar's
// Tags heading share: the prompt for a tag or group name, the question whether a renamed or
// deleted tag changes the files that carry it too, the "New tag" command, and the request that
// makes the Library list the sounds with a tag. The prompts are application-modal and block until
// answered. Main thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "metadata/TagStore.h"

namespace tl {

enum class ChangeFilesAnswer { changeFiles, onlyList, cancel };

// An alert titled `title` with a one-line field holding `initial`; the text trimmed of white space
// and line ends when "OK" was chosen and it is not empty, otherwise nothing.
std::optional<std::string> askTagName(const std::string& title, const std::string& initial);

// "Rename "kick" on 2 files too?" with "Change the Files", "Only the List" and "Cancel".
ChangeFilesAnswer askChangeFiles(const std::string& verb, const std::string& tag, int64_t fileCount);

// The texts of that question.
std::string changeFilesMessage(const std::string& verb, const std::string& tag, int64_t fileCount);
std::string changeFilesInformative(const std::string& verb);

// Posts "showTagInLibrary" with {"tag": tag}; the Library list shows the sounds that carry it.
void requestShowTag(const std::string& tag);

// The prompts a command puts up; tests answer them without a person.
struct TagPrompts {
    std::function<std::optional<std::string>(const std::string& title, const std::string& initial)> askName = askTagName;
    std::function<ChangeFilesAnswer(const std::string& verb, const std::string& tag, int64_t fileCount)> askChangeFiles =
        tl::askChangeFiles;
    // An alert with the message and the informative text, and the platform's default button.
    std::function<void(const std::string& message, const std::string& informative)> showFailure;
};

// "New tag" (no paths) or "New tag for 2 sounds".
std::string newTagPromptTitle(size_t pathCount);

// The "New tag" command: asks for a name, then puts the tag on the paths (or only into the
// store's default group when there are none). A refusal of the store is shown in the alert
// "That tag could not be made" with the store's reason.
void makeTag(const std::vector<std::string>& paths, const TagPrompts& prompts = {});

}  // namespace tl
