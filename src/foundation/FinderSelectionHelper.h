#pragma once
// The main program's side of the companion "tonalith-finder": finding it (beside the running
// executable, else on PATH), opening it on the user's command, and registering it to start at
// login as an XDG autostart entry. Nothing here starts or registers the companion by itself.
// The Window menu items that call these live in the interface. Main thread.
#include <filesystem>
#include <optional>
#include <string>

namespace tl {

class FinderSelectionHelper {
public:
    static constexpr const char* companionName = "tonalith-finder";
    static constexpr const char* loginItemIdentifier = "com.quorlaudio.tonalith.finder";

    // The companion's executable, or nothing when it is not installed.
    static std::optional<std::filesystem::path> companionPath();
    // The same, looking beside the given program folder before PATH.
    static std::optional<std::filesystem::path> companionPath(const std::filesystem::path& programFolder);
    static bool companionIsPresent() { return companionPath().has_value(); }

    // Starts the companion without waiting for it; a running companion takes the new start in
    // its stride. Throws tl::Error when it is missing or cannot be started.
    static void openCompanion();

    enum class LoginItemStatus { notRegistered, enabled };

    // ~/.config/autostart/com.quorlaudio.tonalith.finder.desktop
    static std::filesystem::path loginItemFile();
    // Enabled when the entry exists and the desktop is not told to skip it.
    static LoginItemStatus loginItemStatus();
    // Writes the autostart entry for the installed companion; throws tl::Error.
    static void registerLoginItem();
    // Removes the entry; an absent entry is no error. Throws tl::Error (FileError).
    static void unregisterLoginItem();
    // Unregisters when enabled, registers in every other state. Throws tl::Error.
    static void toggleLogin();

    // The autostart entry's text for a companion at this path.
    static std::string desktopEntry(const std::filesystem::path& companion);
};

}  // namespace tl
