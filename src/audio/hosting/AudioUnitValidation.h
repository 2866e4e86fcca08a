#pragma once
// What the program knows about installed plug-ins before and while it hosts them.
//
// Validation: before a plug-in of another maker is hosted for the first time, the validator
// (tonalith-lv2-validate, a child process that loads the plug-in, runs it briefly and reports)
// judges it, and the verdict is kept on disk until the plug-in's version or bundle changes. A
// failed or timed-out plug-in is kept out unless the user overrides the verdict.
//
// Loading guard: a host leaves a breadcrumb file while it instantiates a plug-in in this process;
// one still there at the next launch means the program died loading that plug-in, and the launch
// sweep puts it on the isolated list ("audioUnits.isolated"), emptied when the program's version
// changes.
//
// Any thread; ensureValidated and runValidation block for as long as the validator runs (up to
// three minutes), so callers keep them off the main thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "audio/hosting/Lv2World.h"

namespace tl::AudioUnitValidation {

// One plug-in's validation result, kept as JSON under the field names.
struct Verdict {
    std::string kind;             // the plug-in's kind text; the key of the verdict
    std::string name;
    std::string manufacturer;
    int64_t version = 0;
    double bundleModified = 0;    // seconds since 1970 of the bundle folder; 0 when unknown
    bool passed = false;
    bool timedOut = false;        // the validator did not finish in time (this never admits a plug-in)
    double seconds = 0;           // wall time of the validation, one decimal
    std::string checked;          // ISO 8601 UTC, or "" when never validated
    std::vector<std::string> tail;   // at most the last 12 non-empty lines of the validator's output
    std::optional<bool> allowed;     // the user's override; absent from the JSON when absent
    std::string appVersion;

    bool operator==(const Verdict&) const = default;
};
void to_json(nlohmann::json& json, const Verdict& verdict);
void from_json(const nlohmann::json& json, Verdict& verdict);   // throws tl::Error on bad input

// The answer for a host: may it load the plug-in, and the verdict that said so (if any).
struct Answer {
    bool ok = false;
    std::optional<Verdict> verdict;
};

// The kind as verdicts are keyed: an "lv2:" kind is rebuilt from its URI; other texts stand as they are.
std::string normalizedKind(const std::string& kind);

// Validates the plug-in when it has no current verdict (none, never validated, or made for another
// version or bundle) and answers from the verdict: the override when there is one, else whether it
// passed. Kinds that name no installed plug-in, and the program's own plug-ins, answer ok without a
// verdict. Concurrent calls for one kind share a single validator run. Blocks.
Answer ensureValidated(const std::string& kind);

// The stored verdict: from memory, else read from its file; nothing when absent or undecodable.
std::optional<Verdict> verdict(const std::string& kind);

// Keeps the verdict in memory and writes its file; a failed write is ignored.
void store(const Verdict& verdict);

// Sets (true/false) or clears (nothing) the override and saves; for a plug-in never validated it
// saves a "not validated yet" verdict. Nothing when there is neither a verdict nor such a plug-in.
std::optional<Verdict> setAllowed(const std::string& kind, std::optional<bool> allowed);

// The reason a host gives for refusing the plug-in; nothing when it may be hosted.
std::optional<std::string> refusalText(const std::string& kind);

// Every verdict on disk, by maker then name (case-insensitive).
std::vector<Verdict> allVerdicts();

// Runs the validator on the plug-in and returns its verdict, not saved. Blocks.
Verdict runValidation(const Lv2PluginInfo& component);

// Modification time of the plug-in's bundle folder in seconds since 1970; 0 when unknown.
double bundleModified(const Lv2PluginInfo& component);

// "AudioUnit Validation" in the program's data folder, created when asked for.
std::filesystem::path validationFolder();
// The kind with ":" and "/" made "-", plus the extension (".json", ".txt").
std::string fileNameForKind(const std::string& kind, const std::string& extension);

// The pass rule over the validator's run: exit status 0, no time-out and a success line among the
// last 12 non-empty lines, which also make the tail (empty when the output is not UTF-8).
struct ToolOutcome {
    bool passed = false;
    std::vector<std::string> tail;
};
ToolOutcome judgeToolOutput(int exitStatus, bool timedOut, const std::string& output);

// The validator program and how long it may take. Tests point it elsewhere, shorten the time and
// give the child extra environment; nothing (std::nullopt) brings back the normal settings.
struct ValidatorSettings {
    std::string program;
    std::chrono::milliseconds timeout{std::chrono::seconds(180)};
    std::vector<std::string> extraEnvironment;   // "NAME=value", for the child only
};
ValidatorSettings validatorSettings();
void setValidatorForTesting(std::optional<ValidatorSettings> settings);

// ---- Loading guard --------------------------------------------------------------------------
// Kinds here are taken exactly as passed, without normalising.

// Before an in-process instantiation: counts the open load and writes the breadcrumb.
void markLoading(const std::string& kind, const std::string& displayName);
// When the instantiation has completed (a plug-in or an error): closes one open load, and removes
// the breadcrumb with the last. Does nothing for a kind this process never marked.
void clearLoading(const std::string& kind);
// True when the plug-in is on the isolated list.
bool isIsolated(const std::string& kind);
// Once at launch, before any plug-in is loaded: empties the isolated list when the program's
// version changed, isolates every plug-in whose breadcrumb survived, removes the breadcrumbs and
// returns the display names isolated now.
std::vector<std::string> isolateCrashedLoads();
// "AudioUnit Loading" in the program's data folder, created when asked for.
std::filesystem::path loadingFolder();

// The program's short version as the bundle information gives it, "" when missing.
std::string currentAppVersion();

}  // namespace tl::AudioUnitValidation
