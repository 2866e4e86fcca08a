#pragma once
// The program's read-only resources (model files, category lists, fonts): where they are found and
// how one is named. A resource is looked up by name and extension, as a file or a folder, in the
// resources folder and its subfolders one level down.
//
// The resources folder is, in this order: the folder named by TONALITH_RESOURCES; "resources" or
// "share/tonalith/resources" beside or above the running executable (an installed program, or a
// build tree that copied them); else the source tree's resources folder the build was made from.
#include <filesystem>
#include <optional>
#include <string_view>

namespace tl {

// The folder resources are read from; absent when none of the candidates exists.
std::optional<std::filesystem::path> resourcesFolder();

// The resource "<name>.<extension>" (a file or a folder), or absent when it is not there.
std::optional<std::filesystem::path> resourceURL(std::string_view name, std::string_view extension);

// Points resource lookups at another folder (absent: back to the normal search). For tests.
void setResourcesFolderForTesting(std::optional<std::filesystem::path> folder);

}  // namespace tl
