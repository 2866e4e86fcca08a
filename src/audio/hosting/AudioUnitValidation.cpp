#include "audio/hosting/AudioUnitValidation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <semaphore>
#include <system_error>

#include "audio/hosting/AudioUnitKind.h"
#include "foundation/HangReports.h"
#include "foundation/VersionText.h"
#include "platform/ChildProcess.h"
#include "platform/DateText.h"
#include "platform/Error.h"
#include "platform/FileIO.h"
#include "platform/Folders.h"
#include "platform/ModificationTime.h"

namespace tl::AudioUnitValidation {
namespace fs = std::filesystem;

namespace {

constexpr const char* kValidatorName = "tonalith-lv2-validate";
constexpr size_t kTailLines = 12;

std::mutex& validationLock() {
    static std::mutex lock;
    return lock;
}

std::map<std::string, Verdict>& verdictTable() {
    static std::map<std::string, Verdict> table;
    return table;
}

using Semaphore = std::counting_semaphore<>;
std::map<std::string, std::shared_ptr<Semaphore>>& inFlightTable() {
    static std::map<std::string, std::shared_ptr<Semaphore>> table;
    return table;
}

std::mutex& settingsLock() {
    static std::mutex lock;
    return lock;
}

std::optional<ValidatorSettings>& settingsOverride() {
    static std::optional<ValidatorSettings> settings;
    return settings;
}

bool isExecutableFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// The validator installed beside the running program, else the one this build made, else PATH's.
std::string findValidator() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (!error && isExecutableFile(executable.parent_path() / kValidatorName))
        return (executable.parent_path() / kValidatorName).string();
#ifdef TONALITH_LV2_VALIDATOR_BUILD_PATH
    if (isExecutableFile(TONALITH_LV2_VALIDATOR_BUILD_PATH)) return TONALITH_LV2_VALIDATOR_BUILD_PATH;
#endif
    return kValidatorName;
}

std::string trimmed(const std::string& line) {
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const size_t last = line.find_last_not_of(" \t");
    return line.substr(first, last - first + 1);
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

std::string lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool admits(const Verdict& verdict) {
    // A run that did not finish proved nothing about the plug-in, so only a pass or the user's
    // own override lets it in.
    return verdict.allowed ? *verdict.allowed : verdict.passed;
}

// Reads the verdict file; call under validationLock.
std::optional<Verdict> readVerdictFile(const fs::path& file) {
    const auto bytes = readWholeFile(file, 4u << 20);
    if (!bytes) return std::nullopt;
    const nlohmann::json json = nlohmann::json::parse(*bytes, nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    try {
        return json.get<Verdict>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Removes the in-flight entry and wakes the next waiter, however the validation ended.
class InFlightRun {
public:
    InFlightRun(std::string kind, std::shared_ptr<Semaphore> semaphore)
        : kind_(std::move(kind)), semaphore_(std::move(semaphore)) {}
    ~InFlightRun() {
        {
            std::lock_guard guard(validationLock());
            inFlightTable().erase(kind_);
        }
        semaphore_->release();
    }
    InFlightRun(const InFlightRun&) = delete;
    InFlightRun& operator=(const InFlightRun&) = delete;

private:
    std::string kind_;
    std::shared_ptr<Semaphore> semaphore_;
};

template <typename T>
T required(const nlohmann::json& json, const char* key, bool (nlohmann::json::*isType)() const noexcept) {
    const auto found = json.find(key);
    if (found == json.end() || !((*found).*isType)()) throw Error(std::string("verdict field ") + key + " is missing or of the wrong type");
    return found->get<T>();
}

}  // namespace

void to_json(nlohmann::json& json, const Verdict& v) {
    json = nlohmann::json{{"kind", v.kind},
                          {"name", v.name},
                          {"manufacturer", v.manufacturer},
                          {"version", v.version},
                          {"bundleModified", v.bundleModified},
                          {"passed", v.passed},
                          {"timedOut", v.timedOut},
                          {"seconds", v.seconds},
                          {"checked", v.checked},
                          {"tail", v.tail},
                          {"appVersion", v.appVersion}};
    if (v.allowed) json["allowed"] = *v.allowed;
}

void from_json(const nlohmann::json& json, Verdict& v) {
    if (!json.is_object()) throw Error("a verdict is not an object");
    using J = nlohmann::json;
    v.kind = required<std::string>(json, "kind", &J::is_string);
    v.name = required<std::string>(json, "name", &J::is_string);
    v.manufacturer = required<std::string>(json, "manufacturer", &J::is_string);
    v.version = required<int64_t>(json, "version", &J::is_number_integer);
    v.bundleModified = required<double>(json, "bundleModified", &J::is_number);
    v.passed = required<bool>(json, "passed", &J::is_boolean);
    v.timedOut = required<bool>(json, "timedOut", &J::is_boolean);
    v.seconds = required<double>(json, "seconds", &J::is_number);
    v.checked = required<std::string>(json, "checked", &J::is_string);
    const J& tail = json.contains("tail") ? json.at("tail") : J();
    if (!tail.is_array()) throw Error("verdict field tail is missing or of the wrong type");
    v.tail.clear();
    for (const J& line : tail) {
        if (!line.is_string()) throw Error("verdict field tail holds a line that is not text");
        v.tail.push_back(line.get<std::string>());
    }
    v.allowed.reset();
    if (const auto found = json.find("allowed"); found != json.end() && !found->is_null()) {
        if (!found->is_boolean()) throw Error("verdict field allowed is not a Boolean");
        v.allowed = found->get<bool>();
    }
    v.appVersion = required<std::string>(json, "appVersion", &J::is_string);
}

std::string normalizedKind(const std::string& kind) {
    if (const auto uri = parseAudioUnitKind(kind)) return audioUnitKind(*uri);
    return kind;
}

std::string fileNameForKind(const std::string& kind, const std::string& extension) {
    std::string name = kind;
    std::replace(name.begin(), name.end(), ':', '-');
    std::replace(name.begin(), name.end(), '/', '-');
    return name + extension;
}

fs::path validationFolder() {
    const fs::path folder = folders::applicationSupport() / "AudioUnit Validation";
    makeFolders(folder);   // a folder that cannot be made shows as failed reads and writes later
    return folder;
}

std::string currentAppVersion() {
    const auto& entries = bundleInfo().entries;
    const auto found = entries.find("CFBundleShortVersionString");
    return found != entries.end() && found->is_string() ? found->get<std::string>() : "";
}

ValidatorSettings validatorSettings() {
    std::lock_guard guard(settingsLock());
    if (settingsOverride()) return *settingsOverride();
    ValidatorSettings settings;
    settings.program = findValidator();
    return settings;
}

void setValidatorForTesting(std::optional<ValidatorSettings> settings) {
    std::lock_guard guard(settingsLock());
    settingsOverride() = std::move(settings);
}

double bundleModified(const Lv2PluginInfo& component) {
    if (component.bundlePath.empty()) return 0;
    return modificationSeconds(component.bundlePath).value_or(0);
}

ToolOutcome judgeToolOutput(int exitStatus, bool timedOut, const std::string& output) {
    ToolOutcome outcome;
    if (isValidUtf8(output)) {
        for (const std::string& line : splitLines(output)) {
            std::string kept = trimmed(line);
            if (!kept.empty()) outcome.tail.push_back(std::move(kept));
        }
        if (outcome.tail.size() > kTailLines)
            outcome.tail.erase(outcome.tail.begin(), outcome.tail.end() - static_cast<std::ptrdiff_t>(kTailLines));
    }
    const bool succeeded = std::any_of(outcome.tail.begin(), outcome.tail.end(), [](const std::string& line) {
        return line.find("AU VALIDATION SUCCEEDED") != std::string::npos;
    });
    outcome.passed = exitStatus == 0 && !timedOut && succeeded;
    return outcome;
}

Verdict runValidation(const Lv2PluginInfo& component) {
    const ValidatorSettings settings = validatorSettings();
    const auto started = std::chrono::steady_clock::now();
    Verdict verdict;
    verdict.kind = audioUnitKind(component.uri);

    ProcessOptions options;
    options.timeout = settings.timeout;
    options.extraEnvironment = settings.extraEnvironment;
    // The child kills its whole process group at the time-out and our end of the pipe is closed,
    // so output held open by anything it started cannot keep us waiting.
    const ProcessResult run = runProcess({settings.program, component.uri}, options);
    if (!run.started) {
        verdict.tail = {"auval could not be started"};
    } else {
        // The validator writes everything to standard output; anything on standard error comes last.
        ToolOutcome outcome = judgeToolOutput(run.exitCode, run.timedOut, run.output + run.errorOutput);
        verdict.passed = outcome.passed;
        verdict.timedOut = run.timedOut;
        verdict.tail = std::move(outcome.tail);
        if (run.timedOut) {
            // Say why in the verdict itself, so the refusal a person reads names the time-out.
            const auto limit = std::chrono::duration_cast<std::chrono::seconds>(settings.timeout).count();
            if (verdict.tail.size() >= kTailLines) verdict.tail.erase(verdict.tail.begin());
            verdict.tail.push_back("auval did not finish within " + std::to_string(limit) + " seconds");
        }
    }
    verdict.name = component.name;
    verdict.manufacturer = component.manufacturer;
    verdict.version = component.version;
    verdict.bundleModified = bundleModified(component);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    verdict.seconds = std::round(elapsed * 10) / 10;
    verdict.checked = iso8601Text(now());
    verdict.appVersion = currentAppVersion();
    return verdict;
}

std::optional<Verdict> verdict(const std::string& kindText) {
    const std::string kind = normalizedKind(kindText);
    std::lock_guard guard(validationLock());
    auto& table = verdictTable();
    if (const auto found = table.find(kind); found != table.end()) return found->second;
    auto read = readVerdictFile(validationFolder() / fileNameForKind(kind, ".json"));
    if (read) table[kind] = *read;
    return read;
}

void store(const Verdict& v) {
    std::lock_guard guard(validationLock());
    verdictTable()[v.kind] = v;
    try {
        writeFileAtomically(validationFolder() / fileNameForKind(v.kind, ".json"), nlohmann::json(v).dump());
    } catch (const std::exception&) {
        // The verdict still stands in memory for this run; the next launch validates again.
    }
}

Answer ensureValidated(const std::string& kindText) {
    const std::string kind = normalizedKind(kindText);
    const auto component = audioUnitComponent(kind);
    if (!component) return {true, std::nullopt};

    if (auto current = verdict(kind)) {
        if (current->allowed) return {*current->allowed, current};
        const double modified = current->bundleModified;
        // A verdict saved by an override that was later cleared never ran the validator.
        const bool stale = current->version != component->version ||
                           (modified != 0 && !(modified == bundleModified(*component))) || current->checked.empty();
        if (!stale) return {current->passed, current};
    }
    if (isOwnAudioUnit(*component)) return {true, std::nullopt};

    std::unique_lock lock(validationLock());
    if (const auto found = inFlightTable().find(kind); found != inFlightTable().end()) {
        const std::shared_ptr<Semaphore> semaphore = found->second;
        lock.unlock();
        semaphore->acquire();
        semaphore->release();   // wakes the next waiter in turn
        const auto made = verdict(kind);
        // No verdict means the run broke off; nothing has vouched for the plug-in.
        if (!made) return {false, std::nullopt};
        return {admits(*made), made};
    }
    auto semaphore = std::make_shared<Semaphore>(0);
    inFlightTable()[kind] = semaphore;
    lock.unlock();
    Verdict made;
    {
        const InFlightRun running(kind, semaphore);
        made = runValidation(*component);
        store(made);
    }
    return {admits(made), made};
}

std::optional<Verdict> setAllowed(const std::string& kindText, std::optional<bool> allowed) {
    const std::string kind = normalizedKind(kindText);
    std::optional<Verdict> saved = verdict(kind);
    if (saved) {
        saved->allowed = allowed;
    } else {
        const auto component = audioUnitComponent(kind);
        if (!component) return std::nullopt;
        saved = Verdict{};
        saved->kind = kind;
        saved->name = component->name;
        saved->manufacturer = component->manufacturer;
        saved->version = component->version;
        saved->bundleModified = bundleModified(*component);
        saved->passed = false;
        saved->timedOut = true;
        saved->tail = {"not validated yet"};
        saved->allowed = allowed;
    }
    store(*saved);
    return saved;
}

std::optional<std::string> refusalText(const std::string& kind) {
    const auto v = verdict(kind);
    if (!v) return std::nullopt;
    if (v->allowed) {
        if (*v->allowed) return std::nullopt;
        return v->name + " is kept out by you (au_validation allow:true lets it back in)";
    }
    if (v->passed) return std::nullopt;
    std::string reason = v->tail.empty() ? "" : v->tail.back();
    for (auto line = v->tail.rbegin(); line != v->tail.rend(); ++line) {
        if (line->find("ERROR") != std::string::npos || line->find("FAIL") != std::string::npos) {
            reason = *line;
            break;
        }
    }
    const long long seconds = std::isfinite(v->seconds) ? static_cast<long long>(std::trunc(v->seconds)) : 0;
    return v->name + " failed Apple's AudioUnit validation (auval, " + std::to_string(seconds) + " s): " + reason +
           " — it is kept out until it is updated; au_validation {name, allow:true} lets it in anyway";
}

std::vector<Verdict> allVerdicts() {
    std::vector<Verdict> verdicts;
    std::error_code error;
    for (fs::directory_iterator entry(validationFolder(), error), end; !error && entry != end; entry.increment(error)) {
        if (entry->path().extension() != ".json") continue;
        const auto bytes = readWholeFile(entry->path(), 4u << 20);
        if (!bytes) continue;
        const nlohmann::json json = nlohmann::json::parse(*bytes, nullptr, false);
        if (json.is_discarded()) continue;
        try {
            verdicts.push_back(json.get<Verdict>());
        } catch (const std::exception&) {
            // An undecodable file counts as absent.
        }
    }
    std::sort(verdicts.begin(), verdicts.end(), [](const Verdict& a, const Verdict& b) {
        const std::string makerA = lowered(a.manufacturer), makerB = lowered(b.manufacturer);
        if (makerA != makerB) return makerA < makerB;
        return lowered(a.name) < lowered(b.name);
    });
    return verdicts;
}

}  // namespace tl::AudioUnitValidation
