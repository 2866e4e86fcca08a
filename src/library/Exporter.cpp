#include "library/Exporter.h"

#include <algorithm>
#include <charconv>

#include "foundation/SafeWrite.h"
#include "library/AudioMLItem.h"
#include "library/AudioMLItemsList.h"
#include "platform/Notifications.h"
#include "px/PXAppKitExtensions.h"

namespace fs = std::filesystem;

namespace tl {
namespace {

// Line feed, vertical tab, form feed, carriage return, and in UTF-8 NEL, LS and PS.
bool holdsLineBreak(const std::string& value) {
    if (value.find_first_of("\n\v\f\r") != std::string::npos) return true;
    return value.find("\xC2\x85") != std::string::npos || value.find("\xE2\x80\xA8") != std::string::npos ||
           value.find("\xE2\x80\xA9") != std::string::npos;
}

// One decimal with a point whatever the locale: "44.1", "48.0".
std::string oneDecimal(double value) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1).ptr;
    return std::string(text, end);
}

// Every shown item's metadata read ended: the rows can be written.
bool allLoaded(const std::vector<std::shared_ptr<AudioMLItem>>& items) {
    return std::none_of(items.begin(), items.end(), [](const auto& item) { return item && item->isLoadingMetadata; });
}

// An export waiting for the reads it started; it owns itself until it has saved.
struct PendingExport : std::enable_shared_from_this<PendingExport> {
    std::vector<std::shared_ptr<AudioMLItem>> items;
    bool analysis = false;
    Exporter exporter{nullptr};
    Observation observation;

    void finishWhenLoaded() {
        if (allLoaded(items)) return finish();
        auto self = shared_from_this();
        observation = NotificationCenter::shared().observe(AudioMLItem::didLoadMetadataNotification,
                                                           [self](const Notification&) {
                                                               if (allLoaded(self->items)) self->finish();
                                                           });
    }

    void finish() {
        // Dropping the observation ends the self-reference once this call returns.
        auto keep = shared_from_this();
        observation.reset();
        if (analysis) exporter.save(Exporter::analysisCSV(items), "Tonalith Analysis Export.csv");
        else exporter.save(Exporter::listCSV(items), "Tonalith Export.csv");
    }
};

}  // namespace

Exporter::Exporter(std::shared_ptr<AudioMLItemsList> list, Interface interface)
    : audioItemsList(std::move(list)), interface_(std::move(interface)) {}

std::string Exporter::csvField(const std::string& value) {
    if (value.find_first_of(",\"") == std::string::npos && !holdsLineBreak(value)) return value;
    std::string quoted = "\"";
    for (char c : value) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string Exporter::csvRow(const AudioMLItem& item) {
    if (!item.url) return {};
    const auto& audio = item.audioFormat;
    const std::string rate = oneDecimal(audio ? audio->sampleRate / 1000 : 0.0);
    const std::string bits = audio && audio->bitsPerChannel > 0 ? std::to_string(audio->bitsPerChannel) : "--";
    const std::string channels = std::to_string(audio ? audio->channelCount : 0);
    return csvField(item.url->filename().string()) + "," + csvField(item.lithDescription()) + "," +
           item.secondsString() + "," + rate + "," + bits + "," + channels + "," +
           csvField(item.url->parent_path().string()) + "," + csvField(item.embeddedDescription());
}

std::string Exporter::listCSV(const std::vector<std::shared_ptr<AudioMLItem>>& items) {
    std::string csv = "name, sounds like, time, sample rate, bit, channels, path, embedded metadata\n\n";
    for (const auto& item : items) csv += (item ? csvRow(*item) : std::string()) + "\n";
    return csv;
}

std::string Exporter::analysisCSV(const std::vector<std::shared_ptr<AudioMLItem>>& items) {
    std::string csv = "filename,fold,category\n\n";
    for (const auto& item : items) {
        if (!item || !item->url) {
            csv += "\n";
            continue;
        }
        // The folder's components from the root "/": /Users/me/Kicks gives "/: Users: me: Kicks".
        std::string category;
        for (const auto& part : item->url->parent_path()) {
            if (part.empty()) continue;
            category += (category.empty() ? "" : ": ") + part.string();
        }
        csv += csvField(item->url->filename().string()) + ", 0, " + csvField(category) + "\n";
    }
    return csv;
}

void Exporter::exportList() {
    if (!audioItemsList) return;
    const bool analysis = analysisForm_ ? analysisForm_() : px::isOptionKeyDownDuringCurrentEvent();
    auto pending = std::make_shared<PendingExport>();
    pending->items = audioItemsList->filteredAudioMLItems;
    pending->analysis = analysis;
    pending->exporter = *this;
    for (const auto& item : pending->items)
        if (item) item->loadMetadataIfNeeded();
    pending->finishWhenLoaded();
}

void Exporter::save(const std::string& csv, const std::string& suggestedName) const {
    if (!interface_.chooseFile) return;  // no window to show a panel in: as a cancelled panel
    const auto chosen = interface_.chooseFile({"Export List", suggestedName, "csv", true});
    if (!chosen || chosen->empty()) return;
    try {
        writeFileSafely(*chosen, csv, ExistingFilePolicy::replace);
    } catch (const std::exception& e) {
        if (interface_.warn)
            interface_.warn("The list could not be exported.", chosen->filename().string() + " could not be written to " +
                                                                   chosen->parent_path().string() + ". " + e.what());
        return;
    }
    if (interface_.reveal) interface_.reveal(*chosen);
}

}  // namespace tl
