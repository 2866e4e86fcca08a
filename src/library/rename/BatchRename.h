#pragma once
// Batch renaming of sound files: the recipe that turns one file name and its place in the batch
// into a new name, the renaming of a list of files on disk (each entry checked against the disk as
// it is at that moment, never replacing anything), and the tempo suffix of the BPM Rename command.
// No shared state; runs on the caller's thread (the Library calls it on the main thread).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tl {

struct BatchRenameSpec {
    // The case change of the base name; the raw values are also the labels of the dialog's picker,
    // in this order.
    enum class CaseOp { none, capitalize, lowercase, uppercase };
    static const std::vector<CaseOp>& allCaseOps();
    static std::string rawValue(CaseOp op);
    // The case whose raw value is exactly `raw`; nothing for any other text.
    static std::optional<CaseOp> caseOpFromRawValue(std::string_view raw);

    std::string baseName;         // when not empty, replaces the base name
    std::string findText;         // empty: no find and replace
    std::string replaceText;
    std::string stripCharacters;  // each of these characters is removed from the base name
    CaseOp caseOp = CaseOp::none;
    std::string prefix;
    std::string suffix;
    bool serialize = false;
    int64_t serialStart = 1;      // the number of the first file of the batch

    // True when the recipe changes no name (replaceText alone does nothing without findText).
    bool isNoOp() const;

    // The new name (with extension) of the file named `filename` at 0-based `index` of the batch.
    std::string newName(const std::string& filename, int64_t index) const;

    bool operator==(const BatchRenameSpec&) const = default;
};

struct BatchRenameResult {
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> renamed;  // (old, new)
    std::vector<std::pair<std::filesystem::path, std::string>> failures;          // (file, message)
};

// Renames each file to its wanted name (a single path component), in order. Problems are reported
// per entry and the batch goes on; nothing is thrown. A name that is already taken, or that becomes
// taken while the rename runs, is never replaced.
BatchRenameResult applyBatchRename(const std::vector<std::pair<std::filesystem::path, std::string>>& entries);

// applyBatchRename of each file paired with spec.newName of its name and position.
BatchRenameResult batchRename(const std::vector<std::filesystem::path>& files, const BatchRenameSpec& spec);

// True only when both files' identities (device and inode) can be read and are equal.
bool isSameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// The name with " <bpm>bpm" before its extension, replacing such a suffix that ends the base name.
std::string nameWithBPMSuffix(const std::string& filename, double bpm);

}  // namespace tl
