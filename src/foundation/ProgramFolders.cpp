#include "foundation/ProgramFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/AppIdentity.h"
#include "platform/Defaults.h"
#include "platform/Folders.h"
#include "platform/WriterTemporaries.h"

namespace tl {
namespace fs = std::filesystem;

namespace {

// Folder creation failures are left for the write that follows to report.
void createFoldersQuietly(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
}

bool isSymbolicLink(const fs::path& path) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

std::vector<fs::path> knownMountPoints() {
    std::vector<fs::path> points;
    for (const auto& mount : folders::mounts()) points.push_back(folders::standardized(mount.path));
    return points;
}

struct Switches {
    bool testHooks = false;
    bool captureClean = false;
    bool cleanCapture = false;
};

const Switches& switches() {
    static const Switches values = [] {
        Switches s;
        s.testHooks = environmentSwitchIsOn(std::getenv("TONALITH_TEST_HOOKS"));
        s.captureClean = s.testHooks && environmentSwitchIsOn(std::getenv("TONALITH_CAPTURE_CLEAN"));
        s.cleanCapture = cleanCaptureActiveFor(s.captureClean, bundleIdentifier());
        return s;
    }();
    return values;
}

const DocumentsBaseDecision& documentsBaseDecision() {
    static const DocumentsBaseDecision decision = [] {
        DocumentsBaseInputs inputs;
        inputs.testHooks = testHooksEnabled();
        inputs.cachesRoot = cachesRoot();
        // Under test hooks the stored location is not even read.
        if (!inputs.testHooks) {
            inputs.storedLocation = Defaults::standard().stringValue("TonalithFolderLocation");
            inputs.documentsFolder = folders::documents();
            inputs.mountRoots = folders::mountRoots();
            inputs.mountPoints = knownMountPoints();
        }
        return resolveDocumentsBase(inputs);
    }();
    return decision;
}

}  // namespace

bool environmentSwitchIsOn(const char* value) { return value && std::strcmp(value, "1") == 0; }

bool cleanCaptureActiveFor(bool requested, const std::optional<std::string>& identifier) {
    return requested && (!identifier || *identifier != kTonalithIdentifier);
}

bool testHooksEnabled() { return switches().testHooks; }
bool captureCleanRequested() { return switches().captureClean; }
bool cleanCaptureActive() { return switches().cleanCapture; }

fs::path cachesRoot() { return folders::userCaches() / bundleIdentifier().value_or("Tonalith"); }

fs::path qaFolder() { return cachesRoot() / "QA"; }

std::vector<OwnFolder> ownFolders() {
    // The data folder and the caches hold the program's own trees (the QA data of automated runs
    // lies four levels down); the documents program folder also holds the person's projects,
    // whose inner folders are not the program's to sweep.
    std::vector<OwnFolder> own = {
        {folders::config(), 2},
        {folders::applicationSupport(), 4},
        {cachesRoot(), 5},
        {folders::userCaches() / "Tonalith", 5},  // the bridge's cache, whatever the identity
        {documentsBase() / "Tonalith", 2},
    };
    std::vector<OwnFolder> unique;
    for (auto& folder : own) {
        const bool seen = std::any_of(unique.begin(), unique.end(), [&](const OwnFolder& kept) { return kept.path == folder.path; });
        if (!seen) unique.push_back(std::move(folder));
    }
    return unique;
}

size_t removeLeftoverTemporaries() {
    size_t removed = 0;
    for (const OwnFolder& folder : ownFolders()) removed += removeAbandonedTemporaries(folder.path, folder.depth);
    return removed;
}

std::optional<fs::path> folderLocationFromText(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    fs::path path(*text);
    // A relative path is taken from the current folder, as a file URL made from it would be.
    if (path.is_relative()) {
        std::error_code ec;
        path = fs::absolute(path, ec);
        if (ec) return std::nullopt;
    }
    return folders::standardized(path);
}

DocumentsBaseDecision resolveDocumentsBase(const DocumentsBaseInputs& inputs) {
    DocumentsBaseDecision decision;
    if (inputs.testHooks) {
        decision.base = inputs.cachesRoot / "QA/Tonalith/Documents";
        createFoldersQuietly(decision.base);
        return decision;
    }
    if (const auto location = folderLocationFromText(inputs.storedLocation)) {
        if (isWritableFolder(*location) && isOnMountedVolume(*location, inputs.mountRoots, inputs.mountPoints)) {
            decision.base = *location;
            return decision;
        }
        decision.unreachableLocation = location->string();
        // The program folder was moved to a drive and a link left in its place: work in a
        // substitute whose name says what happened rather than through the dangling link.
        if (isSymbolicLink(inputs.documentsFolder / "Tonalith")) {
            decision.base = inputs.documentsFolder / "Tonalith (drive not connected)";
            createFoldersQuietly(decision.base);
            return decision;
        }
    }
    decision.base = inputs.documentsFolder;
    return decision;
}

const fs::path& documentsBase() { return documentsBaseDecision().base; }

std::optional<std::string> unreachableFolderLocation() { return documentsBaseDecision().unreachableLocation; }

fs::path recordingsFolder() {
    if (testHooksEnabled()) {
        const fs::path folder = qaFolder() / "Tonalith/Recordings";
        createFoldersQuietly(folder);
        return folder;
    }
    return documentsBase() / "Tonalith/Recordings";
}

fs::path testSafeOutputURL(const fs::path& url) {
    if (!testHooksEnabled()) return url;
    const std::string path = folders::standardized(url).string();
    const std::string qa = folders::standardized(qaFolder()).string() + "/";
    std::string temporary = folders::standardized(folders::temporary()).string();
    if (temporary.empty() || temporary.back() != '/') temporary += "/";
    if (path.rfind(qa, 0) == 0 || path.rfind(temporary, 0) == 0) return url;
    const std::string original = url.string();
    const bool denotesDirectory = !original.empty() && original.back() == '/';
    fs::path redirected = recordingsFolder() / folders::standardized(url).filename();
    if (denotesDirectory) redirected += "/";
    return redirected;
}

std::optional<fs::path> storedFolderLocation() {
    return folderLocationFromText(Defaults::standard().stringValue("TonalithFolderLocation"));
}

bool isWritableFolder(const fs::path& url) {
    std::error_code ec;
    return fs::is_directory(url, ec) && ::access(url.c_str(), W_OK) == 0;
}

bool isOnMountedVolume(const fs::path& url) { return isOnMountedVolume(url, folders::mountRoots(), knownMountPoints()); }

bool isOnMountedVolume(const fs::path& url, const std::vector<fs::path>& mountRoots,
                       const std::vector<fs::path>& mountPoints) {
    const fs::path path = folders::standardized(url);
    for (const auto& rawRoot : mountRoots) {
        const fs::path root = folders::standardized(rawRoot);
        if (root.empty() || path == root || !folders::isWithin(path, root)) continue;
        // The drive folder is the first component below the root.
        const fs::path rest = path.lexically_relative(root);
        if (rest.empty() || rest.begin() == rest.end()) return true;
        const fs::path drive = root / *rest.begin();

        struct stat driveStatus {};
        struct stat rootStatus {};
        if (::lstat(drive.c_str(), &driveStatus) != 0 || ::stat(root.c_str(), &rootStatus) != 0) return false;
        if (S_ISLNK(driveStatus.st_mode)) return true;
        if (driveStatus.st_dev != rootStatus.st_dev) return true;
        // A bind mount keeps its source's device number; the mount table still names it.
        return std::find(mountPoints.begin(), mountPoints.end(), drive) != mountPoints.end();
    }
    return true;
}

}  // namespace tl
