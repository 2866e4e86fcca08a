#pragma once
// Where processed and converted copies of sound files go and how they are named: the process
// output folder, and a free name beside the source or in that folder (base name, "_", a tag, and
// " 2", " 3" ... while a name is taken). Creates and overwrites nothing; any thread.
#include <filesystem>
#include <optional>
#include <string>

namespace tl {

// Under test hooks "Processed" beside the automation recordings folder; else the folder stored
// under "processOutputFolder" (a file URL or an absolute path); else "Tonalith Processed" in the
// user's Music folder.
std::filesystem::path processOutputFolder();

// The first free name <base>_<tag>.<extension>, then <base>_<tag> 2.<extension> and so on, in
// the process output folder, or in the source's own folder when "processOutputUseSourceFolder"
// is set (never under test hooks). Without an extension the source's is kept.
std::filesystem::path processOutputFolderURL(const std::filesystem::path& source, const std::string& tag,
                                             const std::optional<std::string>& extension = std::nullopt);

// The same naming in a given folder.
std::filesystem::path freeOutputName(const std::filesystem::path& folder, const std::filesystem::path& source,
                                     const std::string& tag, const std::string& extension);

}  // namespace tl
