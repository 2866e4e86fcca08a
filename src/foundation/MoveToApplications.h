#pragma once
// The launch-time offer to move the program to where updates can be installed. On macOS a copy
// run from the Downloads folder or a read-only disk image is offered a move into Applications;
// on Linux there is no Applications folder to move a program into, and a packaged program lives
// where the package manager put it, so the offer is never shown. The decision's early steps stay,
// so the launch sequence keeps its contract. Main thread, during launch.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tl {

class MoveToApplications {
public:
    // Offer results.
    static constexpr int noOffer = 0;          // nothing was shown
    static constexpr int offeredAndStays = 1;  // shown; the program stays where it is
    static constexpr int moving = 2;           // moved; the caller must stop its launch work

    static constexpr const char* declinedKey = "moveToApplicationsDeclined";

    // Never shows anything here and always answers noOffer (see whyNoOffer).
    static int offerIfNeeded();

    enum class NoOffer {
        testHooks,             // TONALITH_TEST_HOOKS is present (any value, also empty)
        canStayWhereItIs,      // not run from a place it cannot stay
        declined,              // the user chose "Don't Ask Again" earlier
        noApplicationsFolder,  // this system has no folder to move a program into
    };
    // Why the running program gets no offer, by the offer's steps in order.
    static NoOffer whyNoOffer();

    struct VolumeProperties {
        bool readOnly = false;
        bool rootFileSystem = false;
    };
    using VolumeReader = std::function<std::optional<VolumeProperties>(const std::filesystem::path&)>;

    // Where the program runs from, as the offer names it ("the Downloads folder", "the disk
    // image"); nothing when it may stay where it is.
    static std::optional<std::string> reasonText(const std::filesystem::path& programPath,
                                                 const std::optional<std::filesystem::path>& downloadsFolder,
                                                 const std::vector<std::filesystem::path>& mountRoots,
                                                 const VolumeReader& volumeOf);
    // The same for the running program.
    static std::optional<std::string> reasonText();

    // The read-only and root-file-system properties of the volume holding a path; nothing when
    // they cannot be read.
    static std::optional<VolumeProperties> volumeProperties(const std::filesystem::path& path);

    // The folder holding the running executable: the program's place on disk.
    static std::filesystem::path runningProgramFolder();
};

}  // namespace tl
