#pragma once
// What the Tags window shows of the tag store: the groups with their tags in stored order, the
// number of files carrying each tag, the file-manager-tags option, the import line and the status
// of the last action. Reread from the store at creation, on every "didUpdateTags" and after the
// option is switched; `changed` tells the view to redraw. The window's actions live here too, so
// that they run the same with or without a window. Main thread only.
#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "metadata/TagStore.h"
#include "platform/Notifications.h"
#include "ui/tags/TagPrompts.h"

namespace tl {

class TagsWindowModel : public QObject {
    Q_OBJECT
public:
    explicit TagsWindowModel(TagPrompts prompts = {}, QObject* parent = nullptr);

    const std::vector<TagGroup>& groups() const { return groups_; }
    // The number of files that carry the tag; 0 for a tag the counts do not know.
    int64_t count(const std::string& tag) const;
    bool finderTags() const { return finderTags_; }
    const std::string& imported() const { return imported_; }
    const std::string& status() const { return status_; }

    // The import line, followed by " · " and the status when both are there.
    std::string statusLine() const;
    std::string importButtonTitle() const;

    // Rereads everything but the status from the store.
    void refresh();

    // The actions. Store refusals become the status unless said otherwise.
    // True when the tag was made (the view then empties its field).
    bool addTag(const std::string& newTag, const std::string& pickedGroup);
    // The group to pick for new tags when the group was made; nothing on a refusal.
    std::optional<std::string> addGroup(const std::string& newGroup);
    void renameGroup(const std::string& group);
    void deleteGroup(const std::string& group);  // a refusal is dropped
    void showTag(const std::string& tag);
    void renameTag(const std::string& tag);
    void moveTag(const std::string& tag, const std::string& group);  // a refusal is dropped
    void deleteTag(const std::string& tag);
    void importPelisound();
    void pruneMissingFiles();
    void setFinderTags(bool on);

signals:
    void changed();

private:
    void setStatus(std::string status);

    TagPrompts prompts_;
    std::vector<TagGroup> groups_;
    std::map<std::string, int64_t> counts_;
    bool finderTags_ = false;
    std::string imported_;
    std::string status_;
    Observation observer_;
};

}  // namespace tl
