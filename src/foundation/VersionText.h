#pragma once
// The application's version as shown in the About window, the splash, bug reports and the
// watchdog's usage key: read from the bundle information the build writes, with the plain version
// number of a beta or release build turned into the text users see. Any thread.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/HostClock.h"

namespace tl {

// The bundle's information entries, each optional: "CFBundleShortVersionString" (text),
// "CFBundleVersion" (text, the build date yyyyMMdd), "TLReleaseFrom" (integer), "TLBeta" (Boolean),
// "TLReleaseCandidateFrom" (integer). A value of another type counts as missing.
struct BundleInfo {
    nlohmann::json entries = nlohmann::json::object();

    // The entries of this build, from the version texts the build configured.
    static BundleInfo fromBuild();
};

// The process's bundle information; the build's until a test replaces it.
const BundleInfo& bundleInfo();
void setBundleInfoForTesting(BundleInfo info);

std::string shortVersion();                        // "2.0" when missing
std::string buildNumber();                         // empty when missing
std::optional<int64_t> releaseFrom();              // patch number a release line counts from
bool isBeta();                                     // false when missing
std::optional<int64_t> releaseCandidateFrom();     // patch number of a beta's first candidate

// The version as users see it: "2.4.2", "2.4", "2.5 RC2", "2.5 Beta 3" or the short version as is.
std::string appVersionText();
// appVersionText() + " (build " + buildNumber() + ")", or appVersionText() alone without a build
// number: the version the application object carries, shown by About and `tonalith --version`.
std::string appVersionWithBuild();
// "Version " + appVersionText() + " build " + buildNumber().
std::string appVersionString();
// The build number read as the date yyyyMMdd (midnight, local time); "20200101" when the key is
// missing, none when it is not text or not such a date.
std::optional<WallClock::time_point> appVersionBuildDate();

}  // namespace tl
