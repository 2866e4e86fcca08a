#include "foundation/NetworkVolumeManager.h"

#include <unistd.h>

#include <QByteArray>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <sstream>
#include <thread>

#include "platform/Defaults.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/Queue.h"

namespace tl {
namespace fs = std::filesystem;

namespace {

constexpr const char* kOSStatusDomain = "NSOSStatusErrorDomain";

MountOutcome failure(const char* domain, int code, std::string description, std::string detail = {}) {
    MountOutcome outcome;
    outcome.domain = domain;
    outcome.code = code;
    outcome.description = std::move(description);
    outcome.detail = std::move(detail);
    return outcome;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string percentDecoded(const std::string& text) {
    return QByteArray::fromPercentEncoding(QByteArray::fromStdString(text)).toStdString();
}

std::string lastSegment(const std::string& path) {
    std::string text = path;
    while (!text.empty() && text.back() == '/') text.pop_back();
    const auto slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

// "smb-share:server=host,share=music" and the like: the GIO mount folder names each mount by its
// backend and key=value pairs with percent-escaped values.
bool gioEntryNamesShare(const std::string& entry, const std::string& component) {
    const auto colon = entry.find(':');
    if (colon == std::string::npos) return false;
    std::stringstream pairs(entry.substr(colon + 1));
    std::string pair;
    const std::string wanted = lowercased(component);
    while (std::getline(pairs, pair, ',')) {
        const auto equals = pair.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = pair.substr(0, equals);
        if (key != "share" && key != "volume" && key != "prefix") continue;
        const std::string value = percentDecoded(pair.substr(equals + 1));
        if (lowercased(value) == wanted || lowercased(lastSegment(value)) == wanted) return true;
    }
    return false;
}

fs::path defaultGioMountFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) return fs::path(runtime) / "gvfs";
    return fs::path("/run/user") / std::to_string(::getuid()) / "gvfs";
}

std::optional<fs::path> localPathFromInfo(const std::string& output) {
    std::istringstream lines(output);
    std::string line;
    const std::string label = "local path: ";
    while (std::getline(lines, line)) {
        if (line.rfind(label, 0) == 0 && line.size() > label.size()) return fs::path(line.substr(label.size()));
    }
    return std::nullopt;
}

// Runs on a worker of its own: "gio mount" may wait on a server for as long as it likes.
MountOutcome performMount(const NetworkVolumeManager::CommandRunner& run, const std::string& address) {
    // "--" keeps an address that begins with "-" from being read as an option.
    const ProcessResult mounted = run({"gio", "mount", "--", address}, ProcessOptions{});
    if (!mounted.started) {
        return failure(kOSStatusDomain, -1, "NetFSMountURLAsync failed (-1)", "The program “gio” could not be started");
    }
    if (mounted.exitCode != 0) {
        return failure(kOSStatusDomain, mounted.exitCode, "Mount failed (" + std::to_string(mounted.exitCode) + ")",
                       trimmed(mounted.errorOutput));
    }
    ProcessOptions infoOptions;
    infoOptions.timeout = std::chrono::seconds(30);
    infoOptions.extraEnvironment = {"LC_ALL=C"};   // the labels of "gio info" are translated
    const ProcessResult info = run({"gio", "info", "--", address}, infoOptions);
    const auto mountPoint = info.exitCode == 0 ? localPathFromInfo(info.output) : std::nullopt;
    if (!mountPoint) return failure(kOSStatusDomain, 0, "Mount failed (0)", "The share mounted but has no local folder");
    MountOutcome outcome;
    outcome.mountPoint = *mountPoint;
    return outcome;
}

}  // namespace

bool isParsableURL(const std::string& text) {
    if (text.empty()) return false;
    static const std::string allowed =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~:/?#[]@!$&'()*+,;=%";
    for (size_t i = 0; i < text.size(); ++i) {
        if (allowed.find(text[i]) == std::string::npos) return false;
        if (text[i] == '%' && (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                               !std::isxdigit(static_cast<unsigned char>(text[i + 2])))) {
            return false;
        }
    }
    return QUrl(QString::fromStdString(text), QUrl::StrictMode).isValid();
}

std::string lastPathComponentOfURL(const std::string& shareURL) {
    const QUrl url(QString::fromStdString(shareURL), QUrl::StrictMode);
    if (!url.isValid()) return {};
    return lastSegment(url.path(QUrl::FullyDecoded).toStdString());
}

std::string shareURLWithoutPassword(const std::string& shareURL) {
    const auto scheme = shareURL.find("://");
    if (scheme == std::string::npos) return shareURL;
    const size_t start = scheme + 3;
    const size_t end = std::min(shareURL.find_first_of("/?#", start), shareURL.size());
    const auto at = shareURL.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start || at >= end) return shareURL;
    const auto colon = shareURL.find(':', start);
    if (colon == std::string::npos || colon > at) return shareURL;
    return shareURL.substr(0, colon) + shareURL.substr(at);
}

bool isShareMounted(const std::string& shareURL, const std::vector<fs::path>& mountRoots,
                    const std::vector<fs::path>& mountPoints, const fs::path& gioMountFolder) {
    const std::string component = lastPathComponentOfURL(shareURL);
    if (component.empty() || component == "." || component == "..") return false;
    for (const auto& root : mountRoots) {
        const fs::path candidate = folders::standardized(root) / component;
        if (std::find(mountPoints.begin(), mountPoints.end(), candidate) != mountPoints.end()) return true;
    }
    std::error_code ec;
    for (fs::directory_iterator it(gioMountFolder, ec), end; !ec && it != end; it.increment(ec)) {
        if (gioEntryNamesShare(it->path().filename().string(), component)) return true;
    }
    return false;
}

bool isNetworkFileSystemType(const std::string& type) {
    static const std::set<std::string> network{
        "nfs",   "nfs4",           "cifs",          "smb3",      "smbfs",         "sshfs",  "fuse.sshfs",
        "9p",    "fuse.gvfsd-fuse", "afs",          "ceph",      "fuse.ceph",     "glusterfs", "fuse.glusterfs",
        "davfs", "fuse.davfs",     "fuse.davfs2"};
    return network.count(type) > 0;
}

bool isOnLocalVolume(const fs::path& url) {
    // Lexical only: resolving links could wait on a share that does not answer.
    fs::path path = url;
    if (path.is_relative()) {
        std::error_code ec;
        path = fs::absolute(path, ec);
        if (ec) return true;
    }
    return !isNetworkFileSystemType(folders::mountHolding(folders::standardized(path)).fileSystemType);
}

NetworkVolumeManager& NetworkVolumeManager::shared() {
    static NetworkVolumeManager* manager = new NetworkVolumeManager(
        Defaults::standard(),
        [](const std::vector<std::string>& argv, const ProcessOptions& options) { return runProcess(argv, options); },
        folders::mountRoots(), defaultGioMountFolder());
    return *manager;
}

NetworkVolumeManager::NetworkVolumeManager(Defaults& defaults, CommandRunner runner, std::vector<fs::path> mountRoots,
                                           fs::path gioMountFolder)
    : defaults_(defaults),
      runner_(std::move(runner)),
      mountRoots_(std::move(mountRoots)),
      gioMountFolder_(std::move(gioMountFolder)),
      alive_(std::make_shared<bool>(true)) {}

NetworkVolumeManager::~NetworkVolumeManager() = default;

std::vector<std::string> NetworkVolumeManager::rememberedShares() const {
    std::vector<std::string> shares;
    const auto stored = defaults_.value(defaultsKey);
    if (!stored || !stored->is_array()) return shares;
    for (const auto& element : *stored) {
        if (!element.is_string()) return {};   // one stranger spoils the whole list
    }
    for (const auto& element : *stored) {
        std::string share = element.get<std::string>();
        if (isParsableURL(share)) shares.push_back(std::move(share));
    }
    return shares;
}

void NetworkVolumeManager::storeShares(const std::vector<std::string>& shares) { defaults_.set(defaultsKey, shares); }

void NetworkVolumeManager::remember(const std::string& shareURL) {
    const std::string share = shareURLWithoutPassword(shareURL);
    auto shares = rememberedShares();
    if (std::find(shares.begin(), shares.end(), share) != shares.end()) return;
    shares.push_back(share);
    storeShares(shares);
}

void NetworkVolumeManager::forget(const std::string& shareURL) {
    const std::string share = shareURLWithoutPassword(shareURL);
    auto shares = rememberedShares();
    shares.erase(std::remove(shares.begin(), shares.end(), share), shares.end());
    storeShares(shares);
}

bool NetworkVolumeManager::isMounted(const std::string& shareURL) const {
    std::vector<fs::path> points;
    for (const auto& mount : folders::mounts()) points.push_back(folders::standardized(mount.path));
    return isShareMounted(shareURL, mountRoots_, points, gioMountFolder_);
}

void NetworkVolumeManager::mount(const std::string& shareURL, MountCompletion completion) {
    const std::string address = shareURLWithoutPassword(shareURL);
    std::thread([run = runner_, address, completion = std::move(completion)] {
        MountOutcome outcome = performMount(run, address);
        onMain([completion, outcome = std::move(outcome)] {
            if (completion) completion(outcome);
        });
    }).detach();
}

void NetworkVolumeManager::mountFromPrompt(const std::string& text, MountCompletion completion) {
    if (!isParsableURL(text) || QUrl(QString::fromStdString(text), QUrl::StrictMode).scheme().isEmpty()) {
        onMain([completion = std::move(completion)] {
            if (completion) completion(failure("NetworkVolumeManager", -1, "Invalid share URL"));
        });
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    mount(text, [this, alive, text, completion = std::move(completion)](const MountOutcome& outcome) {
        // The address the user typed is remembered, not the mount point.
        if (outcome.succeeded() && alive.lock()) remember(text);
        if (completion) completion(outcome);
    });
}

void NetworkVolumeManager::mountAllRemembered() {
    for (const auto& share : rememberedShares()) {
        if (isMounted(share)) continue;
        mount(share, [share](const MountOutcome& outcome) {
            if (!outcome.succeeded()) log("NetworkVolumeManager", "auto-mount failed for " + shareURLWithoutPassword(share) + ": " + outcome.description);
        });
    }
}

}  // namespace tl
