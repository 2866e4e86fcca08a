#include "platform/Defaults.h"

#include <QByteArray>
#include <atomic>
#include <cstdlib>

#include "platform/FileIO.h"
#include "platform/Folders.h"
#include "platform/HostClock.h"
#include "platform/JsonWriter.h"
#include "platform/Log.h"
#include "platform/Queue.h"

namespace tl {
namespace fs = std::filesystem;

// Byte data has no JSON form; on disk it is an object with this one key and base64 text.
static const char* kDataKey = "$data";
// Text that is not valid UTF-8 (a file name from a disk in another encoding) would reach the file
// with U+FFFD in place of its stray bytes and no longer name its file; such a string is written as
// an object with this one key and the base64 of its exact bytes. Valid text stays a plain string.
static const char* kBytesKey = "$bytes";
static std::atomic<Defaults*> standardStore{nullptr};

struct Defaults::Observers {
    std::mutex lock;
    uint64_t nextId = 1;
    std::vector<std::tuple<uint64_t, std::string, std::shared_ptr<std::function<void()>>>> entries;
};

namespace {

std::string base64(std::string_view bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64().toStdString();
}

std::string fromBase64(const std::string& text) {
    return QByteArray::fromBase64(QByteArray::fromStdString(text)).toStdString();
}

bool isMarkedObject(const nlohmann::json& value, const char* key) {
    return value.is_object() && value.size() == 1 && value.contains(key) && value[key].is_string();
}

nlohmann::json toDisk(const nlohmann::json& value) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (jsonKeepsText(text)) return value;
        return nlohmann::json{{kBytesKey, base64(text)}};
    }
    if (value.is_binary()) {
        const auto& bytes = value.get_binary();
        return nlohmann::json{{kDataKey, base64({reinterpret_cast<const char*>(bytes.data()), bytes.size()})}};
    }
    if (value.is_object()) {
        nlohmann::json out = nlohmann::json::object();
        for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = toDisk(it.value());
        return out;
    }
    if (value.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& element : value) out.push_back(toDisk(element));
        return out;
    }
    return value;
}

nlohmann::json fromDisk(const nlohmann::json& value) {
    if (value.is_object()) {
        if (isMarkedObject(value, kDataKey)) {
            const std::string raw = fromBase64(value[kDataKey].get<std::string>());
            return nlohmann::json::binary(std::vector<uint8_t>(raw.begin(), raw.end()));
        }
        if (isMarkedObject(value, kBytesKey)) return fromBase64(value[kBytesKey].get<std::string>());
        nlohmann::json out = nlohmann::json::object();
        for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = fromDisk(it.value());
        return out;
    }
    if (value.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& element : value) out.push_back(fromDisk(element));
        return out;
    }
    return value;
}

}  // namespace

Defaults& Defaults::standard() {
    static Defaults* store = [] {
        auto* made = new Defaults(folders::config() / "defaults.json");
        standardStore.store(made);
        std::atexit([] { standard().sync(); });
        return made;
    }();
    return *store;
}

Defaults::Defaults(fs::path file) : file_(std::move(file)), observers_(std::make_shared<Observers>()) { load(); }

Defaults::~Defaults() { sync(); }

void Defaults::load() {
    auto text = readWholeFile(file_);
    if (!text) return;
    auto parsed = parseJson(*text);
    if (!parsed || !parsed->is_object()) {
        // Keep the damaged file for the person to look at rather than overwrite it.
        const fs::path aside = file_.parent_path() / (file_.stem().string() + ".unreadable.json");
        std::error_code ec;
        fs::rename(file_, aside, ec);
        log("Defaults", "settings file " + file_.string() + " would not decode" +
                            (ec ? std::string(" and could not be set aside") : " — set aside as " + aside.filename().string()));
        return;
    }
    values_ = fromDisk(*parsed);
}

std::optional<nlohmann::json> Defaults::value(const std::string& key) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return *it;
}

bool Defaults::boolValue(const std::string& key, bool fallback) const {
    auto v = value(key);
    if (!v) return fallback;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number()) return v->get<double>() != 0;
    return fallback;
}

int64_t Defaults::integerValue(const std::string& key, int64_t fallback) const {
    auto v = value(key);
    if (!v) return fallback;
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    if (v->is_number_integer()) return v->get<int64_t>();
    if (v->is_number_float()) return static_cast<int64_t>(v->get<double>());
    return fallback;
}

double Defaults::doubleValue(const std::string& key, double fallback) const {
    auto v = value(key);
    if (!v) return fallback;
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    if (v->is_number()) return v->get<double>();
    return fallback;
}

std::optional<std::string> Defaults::stringValue(const std::string& key) const {
    auto v = value(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<std::vector<uint8_t>> Defaults::dataValue(const std::string& key) const {
    auto v = value(key);
    if (!v || !v->is_binary()) return std::nullopt;
    const auto& bytes = v->get_binary();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void Defaults::set(const std::string& key, nlohmann::json newValue) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = values_.find(key);
        if (it != values_.end() && *it == newValue) return;
        values_[key] = std::move(newValue);
        dirty_ = true;
    }
    scheduleFlush();
    changed(key);
}

void Defaults::setData(const std::string& key, const std::vector<uint8_t>& bytes) {
    set(key, nlohmann::json::binary(bytes));
}

void Defaults::remove(const std::string& key) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (values_.erase(key) == 0) return;
        dirty_ = true;
    }
    scheduleFlush();
    changed(key);
}

Observation Defaults::observe(const std::string& key, std::function<void()> callback) {
    std::lock_guard<std::mutex> guard(observers_->lock);
    const uint64_t id = observers_->nextId++;
    observers_->entries.emplace_back(id, key, std::make_shared<std::function<void()>>(std::move(callback)));
    std::weak_ptr<Observers> weak = observers_;
    return Observation([weak, id] {
        if (auto observers = weak.lock()) {
            std::lock_guard<std::mutex> guard(observers->lock);
            std::erase_if(observers->entries, [id](const auto& e) { return std::get<0>(e) == id; });
        }
    });
}

void Defaults::changed(const std::string& key) {
    std::vector<std::shared_ptr<std::function<void()>>> targets;
    {
        std::lock_guard<std::mutex> guard(observers_->lock);
        for (const auto& [id, observedKey, callback] : observers_->entries)
            if (observedKey == key) targets.push_back(callback);
    }
    for (const auto& target : targets) (*target)();
}

void Defaults::scheduleFlush() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (flushScheduled_) return;
        flushScheduled_ = true;
    }
    // Only the shared store outlives every timer; private stores flush in sync() and at destruction.
    if (this == standardStore.load()) {
        Queue::named("defaults").after(std::chrono::milliseconds(250), [this] { sync(); });
    }
}

bool Defaults::sync() {
    // One save at a time, each taking its snapshot inside the turn: a save that took an older
    // snapshot can then never land after a newer one.
    std::lock_guard<std::mutex> writing(writeLock_);
    std::string text;
    {
        std::lock_guard<std::mutex> guard(lock_);
        flushScheduled_ = false;
        if (!dirty_) return true;
        text = writeJson(toDisk(values_), JsonStyle{2}) + "\n";
        dirty_ = false;
    }
    try {
        makeFolders(file_.parent_path());
        writeFileAtomically(file_, text);
        return true;
    } catch (const std::exception& e) {
        log("Defaults", std::string("could not save settings: ") + e.what());
        std::lock_guard<std::mutex> guard(lock_);
        dirty_ = true;
        return false;
    }
}

}  // namespace tl
