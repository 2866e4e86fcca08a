#pragma once
// Where a beat analysis of one sound stands, as a view model publishes it to the views that show
// the analysis (the timeline ruler): not started, running, finished, or failed with the sentence a
// person reads. A plain value, compared by kind and message.
#include <string>

namespace tl {

struct AnalysisStatus {
    enum class Kind { idle, analyzing, analyzed, error };

    Kind kind = Kind::idle;
    std::string message;  // only for error

    static AnalysisStatus idle() { return {}; }
    static AnalysisStatus analyzing() { return {Kind::analyzing, {}}; }
    static AnalysisStatus analyzed() { return {Kind::analyzed, {}}; }
    static AnalysisStatus error(std::string message) { return {Kind::error, std::move(message)}; }

    bool operator==(const AnalysisStatus&) const = default;
};

}  // namespace tl
