#pragma once
// Writes the sounds the Library list shows into a CSV file the user places: the list form (name,
// classification, time, rate, bit depth, channels, folder, embedded metadata), or with Alt held as
// the command is given the analysis form (file name, fold 0, folder path as a category). The
// Library list's export command makes one Exporter with its item list and calls exportList().
//
// Rows are written once every shown item's background metadata read has ended, so the file holds
// the rates, depths and lengths the list shows rather than blanks; the wait runs on the main
// thread's queue (it never blocks it), and the export keeps itself alive until it has saved.
// Main thread only.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tl {

class AudioMLItem;
class AudioMLItemsList;

class Exporter {
public:
    // What the save step shows; the Library list hands in the panels of its window.
    struct SavePanelRequest {
        std::string title;          // "Export List"
        std::string suggestedName;  // "Tonalith Export.csv" or "Tonalith Analysis Export.csv"
        std::string allowedSuffix;  // "csv": comma-separated text only
        bool canCreateDirectories = true;
    };
    struct Interface {
        // Modal; nothing when the user cancels or the panel gives no file.
        std::function<std::optional<std::filesystem::path>(const SavePanelRequest&)> chooseFile;
        // Shows the written file in the file manager.
        std::function<void(const std::filesystem::path&)> reveal;
        // A modal warning: message and informative text.
        std::function<void(const std::string&, const std::string&)> warn;
    };

    explicit Exporter(std::shared_ptr<AudioMLItemsList> audioItemsList, Interface interface = {});

    std::shared_ptr<AudioMLItemsList> audioItemsList;

    // Builds the CSV of the shown items and saves it; nothing without an item list. (The export
    // action of the list: `export` itself is a reserved word in C++.)
    void exportList();
    // Which form to write, asked when exportList runs; the Alt key of the current event by default.
    void setAnalysisFormQuery(std::function<bool()> query) { analysisForm_ = std::move(query); }

    // One item's row without its line break; empty for an item without a URL.
    static std::string csvRow(const AudioMLItem& item);
    // The value wrapped in double quotes (inner ones doubled) when it holds a comma, a double
    // quote or a line break; otherwise as it is.
    static std::string csvField(const std::string& value);
    // The whole text of each form for the given items, in order.
    static std::string listCSV(const std::vector<std::shared_ptr<AudioMLItem>>& items);
    static std::string analysisCSV(const std::vector<std::shared_ptr<AudioMLItem>>& items);

    // Runs the save panel and writes the text in one safe write; reveals the file, or warns
    // "The list could not be exported." with the reason.
    void save(const std::string& csv, const std::string& suggestedName) const;

private:
    Interface interface_;
    std::function<bool()> analysisForm_;
};

}  // namespace tl
