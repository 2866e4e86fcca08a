#pragma once
// Update checks: reads the appcast feed the build names, finds its newest version and tells the
// person when it is newer than this build. It never downloads or runs anything; installing is
// the package manager's work. Checks start at launch when a feed is named (never while
// TONALITH_TEST_HOOKS is present) and on the person's command from "Check for Updates…". State
// lives on the main thread; the fetch runs on the queue "app-updater". The interface installs the
// presenter that shows the results.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace tl {

// One entry of the feed.
struct AppcastItem {
    std::string title;
    std::string version;        // sparkle:version, compared with this build's number
    std::string shortVersion;   // sparkle:shortVersionString, the version people see (may be empty)
    std::string displayVersion() const { return shortVersion.empty() ? version : shortVersion; }
};

struct UpdateCheckResult {
    // noFeed: the build names no feed, which is how packaged builds come (no error: their updates
    // arrive through the package manager).
    enum class Kind { updateAvailable, upToDate, failed, noFeed };
    Kind kind = Kind::failed;
    std::optional<AppcastItem> newest;   // the feed's newest item when it could be read
    std::string error;                   // the sentence for a failed check
    bool userInitiated = false;          // the person asked; an automatic check shows only updates
};

class AppUpdater {
public:
    // The bundle information key that names the feed (set from the build setting).
    static constexpr const char* feedURLKey = "SUFeedURL";
    static constexpr std::chrono::hours automaticCheckInterval{24};

    // Launch step: starts the updater when a feed is named and automation is not running.
    static void startup();
    // The menu action: starts the updater on demand and checks now on the person's behalf.
    static void checkForUpdates();

    // The feed address, or nothing when the bundle information names none (not text, or empty).
    static std::optional<std::string> feedURL();

    static bool isStarted();
    static bool updateInProgress();

    // Called on the main thread with every result the person should see.
    using Presenter = std::function<void(const UpdateCheckResult&)>;
    static void setPresenter(Presenter presenter);

    // The feed's newest item by version; throws tl::Error when the feed cannot be read or lists
    // no version.
    static AppcastItem newestItem(const std::string& feed);
    // The answer for a feed against this build's version text.
    static UpdateCheckResult evaluate(const std::string& feed, const std::string& currentVersion);
    // Negative, zero or positive as `a` is older than, the same as or newer than `b`; numbers
    // compare by value, and a part with letters ("b1") marks a pre-release of what comes before it.
    static int compareVersions(const std::string& a, const std::string& b);
};

}  // namespace tl
