#pragma once
// The folders the person browsed most recently in the Library, newest first, at most ten, kept in
// the user defaults under "recentBrowsedFolders" (an array of absolute URL texts) across launches.
// The Library records each folder it browses; the sidebar's Recents group lists `folders` and
// rebuilds on "didUpdateRecentFolders", posted with no sender and no payload after every save.
// Entries are never checked for existence: a deleted folder stays until it drops off the end.
// Main thread; nothing locks, and the notification is delivered on the saving thread.
#include <QUrl>
#include <cstddef>
#include <vector>

namespace tl {

class Defaults;

class RecentFoldersStore {
public:
    static constexpr size_t maxItems = 10;
    static constexpr const char* defaultsKey = "recentBrowsedFolders";
    static constexpr const char* didUpdateNotification = "didUpdateRecentFolders";

    // The program's store over the standard defaults, loaded on first use.
    static RecentFoldersStore& shared();

    // A store over the given defaults (tests), loaded at once.
    explicit RecentFoldersStore(Defaults& defaults);

    // Newest first. Callers may assign it (the automation hooks empty and restore it) and then
    // call save() themselves.
    std::vector<QUrl> folders;

    // Reads the stored list: an absent value or one that is not an array of texts gives no
    // folders; a text that is not a URL is skipped (and so leaves the defaults at the next save).
    void load();

    // Notes a folder as browsed: its standardized form moves (or goes) to the front, once, and the
    // list is cut to maxItems, then saved. Recording the folder already first changes, saves and
    // announces nothing.
    void record(const QUrl& folder);

    // Writes `folders` and posts didUpdateNotification.
    void save();

    // The folder with "." and ".." resolved (and no trailing slash), the form entries compare in.
    static QUrl standardized(const QUrl& folder);

private:
    Defaults& defaults_;
};

}  // namespace tl
