#include "foundation/AppUpdater.h"

#include <QXmlStreamReader>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BuildInfo.h"
#include "foundation/VersionText.h"
#include "platform/Error.h"
#include "platform/HttpClient.h"
#include "platform/Log.h"
#include "platform/Queue.h"

namespace tl {
namespace {

constexpr const char* sparkleNamespace = "http://www.andymatuschak.org/xml-namespaces/sparkle";

// Main-thread state of the one updater.
struct Updater {
    bool started = false;
    bool inProgress = false;
    bool userInitiated = false;
    AppUpdater::Presenter presenter;
    std::shared_ptr<DelayedWork> nextAutomaticCheck;
};

Updater& updater() {
    static Updater state;
    return state;
}

bool automaticChecksAllowed() { return AppUpdater::feedURL() && !std::getenv("TONALITH_TEST_HOOKS"); }

std::string currentVersion() {
    const std::string build = buildNumber();
    return build.empty() ? shortVersion() : build;
}

void finish(UpdateCheckResult result) {
    Updater& state = updater();
    state.inProgress = false;
    result.userInitiated = state.userInitiated;
    state.userInitiated = false;
    if (result.kind == UpdateCheckResult::Kind::failed && !result.userInitiated)
        log("AppUpdater", "automatic update check failed: " + result.error);
    const bool show = result.userInitiated || result.kind == UpdateCheckResult::Kind::updateAvailable;
    if (show && state.presenter) state.presenter(result);
}

void runCheck(bool userInitiated) {
    Updater& state = updater();
    if (state.inProgress) {
        // A check is already on its way; its result is shown when the person asked meanwhile.
        state.userInitiated = state.userInitiated || userInitiated;
        return;
    }
    state.inProgress = true;
    state.userInitiated = userInitiated;
    const auto feed = AppUpdater::feedURL();
    if (!feed) {
        UpdateCheckResult result;
        result.kind = UpdateCheckResult::Kind::noFeed;
        finish(result);
        return;
    }
    const std::string version = currentVersion();
    Queue::named("app-updater").async([url = *feed, version] {
        UpdateCheckResult result;
        try {
            HttpRequest request{url};
            request.timeout = std::chrono::seconds(60);
            request.maxBytes = 4u << 20;
            const HttpResponse response = HttpClient::get(request);
            if (response.status != 200)
                throw Error("The update feed could not be loaded (the server answered " + std::to_string(response.status) + ").");
            result = AppUpdater::evaluate(response.body, version);
        } catch (const Error& error) {
            result.kind = UpdateCheckResult::Kind::failed;
            result.error = error.message();
        }
        onMain([result] { finish(result); });
    });
}

void scheduleAutomaticChecks() {
    runCheck(false);
    updater().nextAutomaticCheck = afterOnMain(AppUpdater::automaticCheckInterval, [] { scheduleAutomaticChecks(); });
}

void start() {
    Updater& state = updater();
    if (state.started) return;
    state.started = true;
    if (automaticChecksAllowed()) scheduleAutomaticChecks();
}

struct VersionPart {
    enum Type { number, text, separator } type;
    std::string value;
};

std::vector<VersionPart> versionParts(const std::string& version) {
    std::vector<VersionPart> parts;
    for (char c : version) {
        const auto type = std::isdigit(static_cast<unsigned char>(c)) ? VersionPart::number
                          : std::isalpha(static_cast<unsigned char>(c))  ? VersionPart::text
                                                                          : VersionPart::separator;
        // Separators stand alone; digits and letters gather into runs of their own type.
        if (!parts.empty() && parts.back().type == type && type != VersionPart::separator)
            parts.back().value += c;
        else
            parts.push_back({type, std::string(1, c)});
    }
    return parts;
}

int compareNumbers(std::string a, std::string b) {
    a.erase(0, std::min(a.find_first_not_of('0'), a.size()));
    b.erase(0, std::min(b.find_first_not_of('0'), b.size()));
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

}  // namespace

void AppUpdater::startup() {
    if (!feedURL()) return;
    if (std::getenv("TONALITH_TEST_HOOKS")) return;
    start();
}

void AppUpdater::checkForUpdates() {
    if (!updater().inProgress && !updater().started) start();
    runCheck(true);
}

std::optional<std::string> AppUpdater::feedURL() {
    const auto& entries = bundleInfo().entries;
    if (!entries.is_object() || !entries.contains(feedURLKey)) return std::nullopt;
    const auto& value = entries[feedURLKey];
    if (!value.is_string() || value.get<std::string>().empty()) return std::nullopt;
    return value.get<std::string>();
}

bool AppUpdater::isStarted() { return updater().started; }

bool AppUpdater::updateInProgress() { return updater().inProgress; }

void AppUpdater::setPresenter(Presenter presenter) { updater().presenter = std::move(presenter); }

AppcastItem AppUpdater::newestItem(const std::string& feed) {
    QXmlStreamReader reader(QByteArray::fromStdString(feed));
    std::vector<AppcastItem> items;
    bool inItem = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isEndElement() && reader.name() == QLatin1String("item") && reader.namespaceUri().isEmpty()) {
            inItem = false;
            continue;
        }
        if (!reader.isStartElement()) continue;
        const bool sparkle = reader.namespaceUri() == QLatin1String(sparkleNamespace);
        const auto name = reader.name();
        if (!sparkle && name == QLatin1String("item")) {
            items.emplace_back();
            inItem = true;
            continue;
        }
        if (!inItem) continue;
        AppcastItem& item = items.back();
        if (!sparkle && name == QLatin1String("title")) {
            item.title = reader.readElementText().trimmed().toStdString();
        } else if (sparkle && name == QLatin1String("version")) {
            item.version = reader.readElementText().trimmed().toStdString();
        } else if (sparkle && name == QLatin1String("shortVersionString")) {
            item.shortVersion = reader.readElementText().trimmed().toStdString();
        } else if (!sparkle && name == QLatin1String("enclosure")) {
            // Older feeds carry the versions on the enclosure instead.
            const auto attributes = reader.attributes();
            const auto version = attributes.value(sparkleNamespace, "version").trimmed();
            const auto shortVersion = attributes.value(sparkleNamespace, "shortVersionString").trimmed();
            if (item.version.empty() && !version.isEmpty()) item.version = version.toString().toStdString();
            if (item.shortVersion.empty() && !shortVersion.isEmpty()) item.shortVersion = shortVersion.toString().toStdString();
        }
    }
    if (reader.hasError())
        throw Error("The update feed could not be read: " + reader.errorString().toStdString() + ".");
    const AppcastItem* newest = nullptr;
    for (const auto& item : items)
        if (!item.version.empty() && (!newest || compareVersions(item.version, newest->version) > 0)) newest = &item;
    if (!newest) throw Error("The update feed lists no version of Tonalith.");
    return *newest;
}

UpdateCheckResult AppUpdater::evaluate(const std::string& feed, const std::string& currentVersion) {
    UpdateCheckResult result;
    result.newest = newestItem(feed);
    result.kind = compareVersions(result.newest->version, currentVersion) > 0 ? UpdateCheckResult::Kind::updateAvailable
                                                                              : UpdateCheckResult::Kind::upToDate;
    return result;
}

int AppUpdater::compareVersions(const std::string& a, const std::string& b) {
    const auto left = versionParts(a);
    const auto right = versionParts(b);
    const size_t common = std::min(left.size(), right.size());
    for (size_t i = 0; i < common; ++i) {
        const auto& x = left[i];
        const auto& y = right[i];
        if (x.type == y.type) {
            int order = 0;
            if (x.type == VersionPart::number)
                order = compareNumbers(x.value, y.value);
            else if (x.type == VersionPart::text)
                order = x.value < y.value ? -1 : x.value > y.value ? 1 : 0;
            if (order != 0) return order;
            continue;
        }
        // Letters mark a pre-release: anything else in their place is newer.
        if (x.type == VersionPart::text) return -1;
        if (y.type == VersionPart::text) return 1;
        // A number against a separator: the side that goes on with a number is newer.
        return x.type == VersionPart::number ? 1 : -1;
    }
    if (left.size() == right.size()) return 0;
    // One continues where the other ended: a pre-release part makes it older, anything else newer.
    if (left.size() > right.size()) return left[common].type == VersionPart::text ? -1 : 1;
    return right[common].type == VersionPart::text ? 1 : -1;
}

}  // namespace tl
