#pragma once
// Where an agent may have the program write, the canonical form paths are compared in, and the
// sentence shown when a folder the program wants to read cannot be read. Free of shared state
// (apart from the documents base), so any thread may ask, the MCP handler queue included.
#include <filesystem>
#include <optional>
#include <string>

namespace tl {

// Nothing when an agent may write at `url`; otherwise a short reason meant to follow
// "<path>: ", for example "it is a hidden folder or file". Allowed are the program folder, the
// Recordings folder, the cloud folders in ~/Library, and otherwise the home folder, the drives
// below the mount roots and the temporary folders; refused are paths with "..", dangling links,
// hidden or application folders (the dot folders ~/.local, ~/.config and ~/.cache among them),
// the Library folder (~/Library, where present) and everything else.
std::optional<std::string> agentPathRefusal(const std::filesystem::path& url);

// The path with every link and relative part resolved; missing trailing components (a file not
// yet written) are kept as given. Nothing when the path passes through a dangling link.
std::optional<std::string> canonicalPath(const std::filesystem::path& url);

// Nothing when the item is readable; otherwise a sentence telling the user why it can't be read:
// not permitted, its drive not connected, it was moved, or a folder on its way is gone.
std::optional<std::string> unreachableFolderMessage(const std::filesystem::path& url);

}  // namespace tl
