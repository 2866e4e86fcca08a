#include "foundation/FinderSelectionHelper.h"

#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "foundation/MoveToApplications.h"
#include "platform/ChildProcess.h"
#include "platform/Error.h"
#include "platform/FileIO.h"
#include "platform/Folders.h"

namespace tl {
namespace fs = std::filesystem;

namespace {

std::string missingCompanionSentence() {
    return "Tonalith Finder is not installed: the program \u201Ctonalith-finder\u201D was found neither beside "
           "Tonalith nor on the PATH.";
}

// One argument of an Exec line: quoted, with the characters the quoting rule reserves escaped,
// "%" doubled so it is no field code, and then the value escapes every desktop entry string takes.
std::string execArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        switch (c) {
        case '\\': value += "\\\\"; break;
        case '\n': value += "\\n"; break;
        case '\t': value += "\\t"; break;
        case '\r': value += "\\r"; break;
        default: value += c;
        }
    }
    return value;
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

std::optional<fs::path> FinderSelectionHelper::companionPath() {
    return companionPath(MoveToApplications::runningProgramFolder());
}

std::optional<fs::path> FinderSelectionHelper::companionPath(const fs::path& programFolder) {
    if (!programFolder.empty()) {
        const fs::path beside = programFolder / companionName;
        std::error_code ec;
        if (fs::is_regular_file(beside, ec) && ::access(beside.c_str(), X_OK) == 0) return beside;
    }
    if (const auto onPath = findProgram(companionName)) return fs::path(*onPath);
    return std::nullopt;
}

void FinderSelectionHelper::openCompanion() {
    const auto companion = companionPath();
    if (!companion) throw Error(missingCompanionSentence());
    if (!startDetachedProcess({companion->string()}))
        throw Error("Tonalith Finder could not be started from \u201C" + companion->string() + "\u201D.");
}

fs::path FinderSelectionHelper::loginItemFile() {
    return folders::autostart() / (std::string(loginItemIdentifier) + ".desktop");
}

FinderSelectionHelper::LoginItemStatus FinderSelectionHelper::loginItemStatus() {
    const auto text = readWholeFile(loginItemFile(), 1u << 20);
    if (!text) return LoginItemStatus::notRegistered;
    std::istringstream lines(*text);
    std::string line;
    bool inEntry = false;
    while (std::getline(lines, line)) {
        line = trimmed(line);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry) continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = trimmed(line.substr(0, equals));
        const std::string value = trimmed(line.substr(equals + 1));
        // Desktops switch an autostart entry off with one of these instead of removing it.
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return LoginItemStatus::notRegistered;
    }
    return LoginItemStatus::enabled;
}

std::string FinderSelectionHelper::desktopEntry(const fs::path& companion) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tonalith Finder\n"
           "Exec=" + execArgument(companion.string()) + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

void FinderSelectionHelper::registerLoginItem() {
    const auto companion = companionPath();
    if (!companion) throw Error(missingCompanionSentence());
    const fs::path file = loginItemFile();
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) throw FileError::fromErrno(ec.value(), file.parent_path().string(), "created");
    writeFileAtomically(file, desktopEntry(*companion));
}

void FinderSelectionHelper::unregisterLoginItem() {
    const fs::path file = loginItemFile();
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) throw FileError::fromErrno(errno, file.string(), "removed");
}

void FinderSelectionHelper::toggleLogin() {
    if (loginItemStatus() == LoginItemStatus::enabled)
        unregisterLoginItem();
    else
        registerLoginItem();
}

}  // namespace tl
