#include "ui/tags/TagsWindowModel.h"

#include <QPointer>
#include <cassert>
#include <nlohmann/json.hpp>

#include "platform/DateText.h"
#include "platform/Defaults.h"
#include "platform/Queue.h"

namespace tl {
namespace {

// Spaces and tabs only: a line end in a one-line field is left to the store to refuse.
std::string trimmedSpaces(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

TagsWindowModel::TagsWindowModel(TagPrompts prompts, QObject* parent) : QObject(parent), prompts_(std::move(prompts)) {
    finderTags_ = Defaults::standard().boolValue(TagStore::finderTagsKey(), false);
    refresh();
    QPointer<TagsWindowModel> model(this);
    observer_ = NotificationCenter::shared().observe("didUpdateTags", [model](const Notification&) {
        assert(isMainThread());
        if (model) model->refresh();
    });
}

int64_t TagsWindowModel::count(const std::string& tag) const {
    const auto found = counts_.find(tag);
    return found == counts_.end() ? 0 : found->second;
}

std::string TagsWindowModel::statusLine() const {
    if (imported_.empty()) return status_;
    return status_.empty() ? imported_ : imported_ + " \u00B7 " + status_;
}

std::string TagsWindowModel::importButtonTitle() const {
    return imported_.empty() ? "Import from Pelisound\u2026" : "Import from Pelisound Again\u2026";
}

void TagsWindowModel::refresh() {
    TagStore& store = TagStore::shared();
    groups_ = store.groups();
    counts_.clear();
    for (const std::string& tag : store.allTags()) counts_[tag] = static_cast<int64_t>(store.paths(tag).size());
    finderTags_ = Defaults::standard().boolValue(TagStore::finderTagsKey(), false);
    imported_.clear();
    if (const auto info = store.importInfo())
        imported_ = "Imported from Pelisound " + localDateText(info->at, "%b %-d, %Y at %H:%M") + ": " + info->note;
    emit changed();
}

void TagsWindowModel::setStatus(std::string status) {
    status_ = std::move(status);
    emit changed();
}

bool TagsWindowModel::addTag(const std::string& newTag, const std::string& pickedGroup) {
    try {
        TagStore::shared().newTag(newTag, pickedGroup);
    } catch (const std::exception& error) {
        setStatus(error.what());
        return false;
    }
    setStatus("");
    return true;
}

std::optional<std::string> TagsWindowModel::addGroup(const std::string& newGroup) {
    try {
        TagStore::shared().newGroup(newGroup);
    } catch (const std::exception& error) {
        setStatus(error.what());
        return std::nullopt;
    }
    return trimmedSpaces(newGroup);
}

void TagsWindowModel::renameGroup(const std::string& group) {
    const auto name = prompts_.askName("Rename the group", group);
    if (!name) return;
    try {
        TagStore::shared().renameGroup(group, *name);
    } catch (const std::exception& error) {
        setStatus(error.what());
    }
}

void TagsWindowModel::deleteGroup(const std::string& group) {
    try {
        TagStore::shared().deleteGroup(group);
    } catch (const std::exception&) {
        // The item is disabled for the last group; any other refusal leaves the window as it was.
    }
}

void TagsWindowModel::showTag(const std::string& tag) { requestShowTag(tag); }

void TagsWindowModel::renameTag(const std::string& tag) {
    const auto name = prompts_.askName("Rename the tag", tag);
    if (!name || *name == tag) return;
    const int64_t carriers = static_cast<int64_t>(TagStore::shared().paths(tag).size());
    bool changeFiles = false;
    if (carriers >= 1) {
        const ChangeFilesAnswer answer = prompts_.askChangeFiles("Rename", tag, carriers);
        if (answer == ChangeFilesAnswer::cancel) return;
        changeFiles = answer == ChangeFilesAnswer::changeFiles;
    }
    try {
        const int changed = TagStore::shared().renameTag(tag, *name, changeFiles);
        setStatus(changed > 0 ? std::to_string(changed) + " file(s) now carry " + *name : "");
    } catch (const std::exception& error) {
        setStatus(error.what());
    }
}

void TagsWindowModel::moveTag(const std::string& tag, const std::string& group) {
    try {
        TagStore::shared().moveTag(tag, group);
    } catch (const std::exception&) {
        // Only existing tags and groups are offered; a refusal leaves the window as it was.
    }
}

void TagsWindowModel::deleteTag(const std::string& tag) {
    const int64_t carriers = static_cast<int64_t>(TagStore::shared().paths(tag).size());
    bool fromFiles = false;
    if (carriers >= 1) {
        const ChangeFilesAnswer answer = prompts_.askChangeFiles("Delete", tag, carriers);
        if (answer == ChangeFilesAnswer::cancel) return;
        fromFiles = answer == ChangeFilesAnswer::changeFiles;
    }
    try {
        const int changed = TagStore::shared().deleteTag(tag, fromFiles);
        setStatus(changed > 0 ? tag + " taken off " + std::to_string(changed) + " file(s)" : "");
    } catch (const std::exception& error) {
        setStatus(error.what());
    }
}

void TagsWindowModel::importPelisound() {
    try {
        const nlohmann::json result = TagStore::shared().importPelisoundTags(std::nullopt, std::nullopt);
        std::string text = "imported";
        if (const auto note = result.find("note"); note != result.end() && note->is_string()) text = *note;
        if (const auto problem = result.find("database_problem"); problem != result.end() && problem->is_string())
            text += " \u2014 " + problem->get<std::string>();
        setStatus(text);
    } catch (const std::exception& error) {
        setStatus(error.what());
    }
}

void TagsWindowModel::pruneMissingFiles() {
    try {
        const auto [removed, kept] = TagStore::shared().pruneMissingFiles();
        setStatus(std::to_string(removed) + " missing file(s) left the store; " + std::to_string(kept) +
                  " on unplugged drives kept");
    } catch (const std::exception& error) {
        // Pruning itself cannot be refused; what can fail is the save of the pruned list.
        setStatus(error.what());
    }
}

void TagsWindowModel::setFinderTags(bool on) {
    Defaults::standard().setBool(TagStore::finderTagsKey(), on);
    refresh();
}

}  // namespace tl
