#pragma once
// File-server shares mounted from inside the program: mounts a share through GIO ("gio mount",
// which leaves any sign-in to the desktop's mount service), remembers every share that mounted
// from the prompt and mounts those again at launch. Also tells the Library whether a file lies
// on a local volume, so it can skip reads that would cross the network.
//
// Linux counterparts of the system's mount service:
// - A share is taken as mounted when a mount point directly below a mount root (/media,
//   /run/media/$USER, /mnt) bears the share's last path component as its name, whatever is
//   mounted there; or when the GIO mount folder ($XDG_RUNTIME_DIR/gvfs, else
//   /run/user/<uid>/gvfs) holds an entry whose "share", "volume" or "prefix" value (or that
//   value's last path segment) is that component, compared without regard to case. A share
//   whose path has no last component is never taken as mounted.
// - A mount succeeds when "gio mount <url>" exits with 0 and "gio info <url>" then names the
//   share's local folder; the folder is the mount point handed back.
// - A password written into a share address is never stored, logged or put on a command line:
//   it is dropped from the address first. Sign-in is the mount service's affair.
//
// Every completion runs on the main thread; the mounts themselves run on workers of their own, so
// a share that does not answer holds up neither the interface nor another mount.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ChildProcess.h"

namespace tl {

class Defaults;

// What became of one mount: the local mount point, or an error.
struct MountOutcome {
    std::optional<std::filesystem::path> mountPoint;   // set on success
    std::string domain;                                 // "NetworkVolumeManager" or "NSOSStatusErrorDomain"
    int code = 0;
    std::string description;                            // "Invalid share URL", "Mount failed (2)", ...
    std::string detail;                                 // what the mount tool said, for the person; may be empty

    bool succeeded() const { return mountPoint.has_value(); }
};

using MountCompletion = std::function<void(const MountOutcome&)>;

class NetworkVolumeManager {
public:
    static constexpr const char* defaultsKey = "NetworkVolumeManager.rememberedShares";

    using CommandRunner = std::function<ProcessResult(const std::vector<std::string>&, const ProcessOptions&)>;

    // The one manager of the process: the user defaults store, "gio" and the system's mount places.
    static NetworkVolumeManager& shared();

    // A manager over a store, a runner of commands and mount places of its own (tests).
    NetworkVolumeManager(Defaults& defaults, CommandRunner runner, std::vector<std::filesystem::path> mountRoots,
                         std::filesystem::path gioMountFolder);
    ~NetworkVolumeManager();
    NetworkVolumeManager(const NetworkVolumeManager&) = delete;
    NetworkVolumeManager& operator=(const NetworkVolumeManager&) = delete;

    // The remembered share addresses, oldest first.
    std::vector<std::string> rememberedShares() const;

    // Mounts every remembered share that is not mounted yet; returns at once. A failure is
    // logged and the share stays remembered.
    void mountAllRemembered();

    // Mounts one share; the completion runs on the main thread.
    void mount(const std::string& shareURL, MountCompletion completion);

    // What the prompt does with the text the user typed: checks it is an address with a scheme,
    // mounts it, and on success remembers it.
    void mountFromPrompt(const std::string& text, MountCompletion completion);

    void remember(const std::string& shareURL);
    void forget(const std::string& shareURL);

    bool isMounted(const std::string& shareURL) const;

private:
    void storeShares(const std::vector<std::string>& shares);

    Defaults& defaults_;
    CommandRunner runner_;
    std::vector<std::filesystem::path> mountRoots_;
    std::filesystem::path gioMountFolder_;
    std::shared_ptr<bool> alive_;
};

// Whether a share is mounted, given the mount roots, the mount points of the system and the GIO
// mount folder (rules at the top of this file).
bool isShareMounted(const std::string& shareURL, const std::vector<std::filesystem::path>& mountRoots,
                    const std::vector<std::filesystem::path>& mountPoints, const std::filesystem::path& gioMountFolder);

// The address with any password taken out of its user information; otherwise unchanged.
std::string shareURLWithoutPassword(const std::string& shareURL);

// Whether the text is an address as it stands (no surrounding space, nothing that must be escaped).
bool isParsableURL(const std::string& text);

// The decoded last segment of the address's path; empty when the path has none.
std::string lastPathComponentOfURL(const std::string& shareURL);

// False for a file on a network file system (NFS, SMB/CIFS, SSHFS, GIO's FUSE folder, ...);
// true otherwise, and whenever it cannot be told. Judged from the path as written, so asking
// never touches a share that may not answer.
bool isOnLocalVolume(const std::filesystem::path& url);
bool isNetworkFileSystemType(const std::string& fileSystemType);

}  // namespace tl
