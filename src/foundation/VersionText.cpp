#include "foundation/VersionText.h"

#include <charconv>
#include <ctime>
#include <string_view>
#include <vector>

#include "BuildInfo.h"

namespace tl {
namespace {

BundleInfo& currentBundleInfo() {
    static BundleInfo info = BundleInfo::fromBuild();
    return info;
}

const nlohmann::json* entry(const char* key) {
    const auto& entries = bundleInfo().entries;
    if (!entries.is_object()) return nullptr;
    const auto found = entries.find(key);
    return found == entries.end() ? nullptr : &*found;
}

std::optional<std::string> textEntry(const char* key) {
    const auto* value = entry(key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<int64_t> integerEntry(const char* key) {
    const auto* value = entry(key);
    if (!value || !value->is_number_integer()) return std::nullopt;
    return value->get<int64_t>();
}

// A whole decimal integer with an optional sign; nothing else around it.
std::optional<int64_t> decimalInteger(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::vector<std::string> nonEmptyParts(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

BundleInfo BundleInfo::fromBuild() {
    BundleInfo info;
    info.entries["CFBundleShortVersionString"] = TONALITH_SHORT_VERSION;
    info.entries["CFBundleVersion"] = TONALITH_BUILD_NUMBER;
    // A build that names an update feed checks it at launch.
#ifdef TONALITH_UPDATE_FEED_URL
    if (std::string(TONALITH_UPDATE_FEED_URL).size() > 0) info.entries["SUFeedURL"] = TONALITH_UPDATE_FEED_URL;
#endif
    // Release and beta builds name these in the build configuration; ordinary builds leave them out.
#ifdef TONALITH_RELEASE_FROM
    info.entries["TLReleaseFrom"] = TONALITH_RELEASE_FROM;
#endif
#ifdef TONALITH_BETA
    info.entries["TLBeta"] = static_cast<bool>(TONALITH_BETA);
#endif
#ifdef TONALITH_RELEASE_CANDIDATE_FROM
    info.entries["TLReleaseCandidateFrom"] = TONALITH_RELEASE_CANDIDATE_FROM;
#endif
    return info;
}

const BundleInfo& bundleInfo() { return currentBundleInfo(); }

void setBundleInfoForTesting(BundleInfo info) { currentBundleInfo() = std::move(info); }

std::string shortVersion() { return textEntry("CFBundleShortVersionString").value_or("2.0"); }

std::string buildNumber() { return textEntry("CFBundleVersion").value_or(""); }

std::optional<int64_t> releaseFrom() { return integerEntry("TLReleaseFrom"); }

bool isBeta() {
    const auto* value = entry("TLBeta");
    return value && value->is_boolean() && value->get<bool>();
}

std::optional<int64_t> releaseCandidateFrom() { return integerEntry("TLReleaseCandidateFrom"); }

std::string appVersionText() {
    const std::string version = shortVersion();
    const auto parts = nonEmptyParts(version, '.');
    const std::string majorMinor = parts.size() == 3 ? parts[0] + "." + parts[1] : std::string();
    const auto patch = parts.size() == 3 ? decimalInteger(parts[2]) : std::nullopt;

    if (const auto from = releaseFrom(); from && patch && *patch >= *from) {
        if (*patch == *from) return majorMinor;
        return majorMinor + "." + std::to_string(*patch - *from);
    }
    if (isBeta() && parts.size() == 3) {
        if (const auto from = releaseCandidateFrom(); from && patch && *patch >= *from)
            return majorMinor + " RC" + std::to_string(*patch - *from + 1);
        return majorMinor + " Beta " + parts[2];
    }
    return version;
}

std::string appVersionWithBuild() {
    const std::string build = buildNumber();
    return build.empty() ? appVersionText() : appVersionText() + " (build " + build + ")";
}

std::string appVersionString() { return "Version " + appVersionText() + " build " + buildNumber(); }

std::optional<WallClock::time_point> appVersionBuildDate() {
    const auto* value = entry("CFBundleVersion");
    if (value && !value->is_string()) return std::nullopt;
    const std::string text = value ? value->get<std::string>() : "20200101";
    if (text.size() != 8) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    const int year = std::stoi(text.substr(0, 4));
    const int month = std::stoi(text.substr(4, 2));
    const int day = std::stoi(text.substr(6, 2));
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;

    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_isdst = -1;  // whatever daylight saving the local zone has on that day
    const std::time_t seconds = std::mktime(&local);
    if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
    return WallClock::from_time_t(seconds);
}

}  // namespace tl
