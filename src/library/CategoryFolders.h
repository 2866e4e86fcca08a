#pragma once
// The empty folder tree with one folder per category of the sound model, for the person to sort
// sounds into: the label "Bass: Synthesizer" becomes <root>/Bass/Synthesizer. Callable from any
// thread; a folder that cannot be made is reported through the alert presenter the interface
// installs, always on the main thread.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tl {

// Shows one informational alert with the given message and informative text and the one button
// "OK", and returns when it has been dismissed. Called on the main thread. Without a presenter the
// texts are written to the log.
using CategoryFolderAlertPresenter =
    std::function<void(const std::string& message, const std::string& informativeText)>;
void setCategoryFolderAlertPresenter(CategoryFolderAlertPresenter presenter);

// The folders below the root for labels, relative, without repeats and in ascending text order. A
// label with a part that is empty, "." or ".." or holds a "/" gives no folder: it could name the
// root itself or a place outside it.
std::vector<std::filesystem::path> categoryFolderPaths(const std::vector<std::string>& labels);

// Makes the folders of the sound model's category labels below root; nothing when root is absent
// or the model gives no labels. Existing folders are left alone; missing parents are made; each
// folder that cannot be made raises one alert and the rest still go ahead.
void makeCategoryFolders(const std::optional<std::filesystem::path>& root);

// The same for labels of the caller's choosing.
void makeCategoryFolders(const std::optional<std::filesystem::path>& root, const std::vector<std::string>& labels);

}  // namespace tl
