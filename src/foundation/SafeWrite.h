#pragma once
// How the program writes a file the user keeps: names from people and agents are checked, long
// generated names are fitted, the whole file is written to a hidden temporary sibling and then
// moved onto its target under one policy for an existing file. Also recognises its own leftover
// temporaries and sets aside cache files that no longer decode. No shared state; any thread.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tl {

// What to do when the target already exists (stored and passed as these small integers).
enum class ExistingFilePolicy : int {
    replace = 0,  // the new file takes the old one's place in one step; the old must be writable
    trash = 1,    // the old file goes to the Trash first and comes back if the new one cannot move in
    refuse = 2,   // nothing changes; the write fails with FileError writeFileExists (516)
};

// The name trimmed of white space and line breaks, or MCPToolError "<label> is empty" / " is too
// long" / " may not contain / \ or :" / " may not start with a dot" / " contains control characters".
std::string validateFileName(std::string_view name, std::string_view label);

// The hidden sibling a file is written to first: ".<base>.saving-<8 upper-case hex>.<extension>".
std::filesystem::path savingTemporaryURL(const std::filesystem::path& target);

// With `replace`, throws FileError writeNoPermission (513) when the target exists and is not
// writable; otherwise does nothing. Writers call it before doing any work.
void checkWritable(const std::filesystem::path& target, ExistingFilePolicy policy);

// Moves the finished temporary file onto the target under the policy. Throws FileError. A file
// found at the target, even one that appears during the move, is only ever replaced by `replace`.
void moveIntoPlace(const std::filesystem::path& temporary, const std::filesystem::path& target,
                   ExistingFilePolicy policy);

// True for names shaped like those of savingTemporaryURL (leftovers of interrupted writes).
bool isSavingTemporaryName(std::string_view name);

// The same file URL with its last component shortened to at most `limit` bytes of UTF-8:
// head + "~" + six hex digits of the removed middle's hash + "_" + tail + extension, cut only
// between whole user-perceived characters. Callers pass 200.
std::filesystem::path fittedFileURL(const std::filesystem::path& url, size_t limit);

// Renames a cache file that would not decode to "<name>.unreadable-<UTC time>.<extension>" beside
// it and returns the new place; nothing (and a log line) when it could not be moved. Never throws.
std::optional<std::filesystem::path> setAsideUnreadableCache(const std::filesystem::path& file);

// Writes the whole file at the path it is given (the temporary sibling); throws on failure.
using FileWriter = std::function<void(const std::filesystem::path& temporary)>;

// The write sequence in one call: checkWritable, write to the temporary sibling, moveIntoPlace;
// on failure the temporary is removed and the first error passed on. The sibling exists (empty,
// made and held by this process) before the writer is called, which opens it without creating. Names are the caller's to
// check or fit beforehand.
void writeFileSafely(const std::filesystem::path& target, const FileWriter& write, ExistingFilePolicy policy);
void writeFileSafely(const std::filesystem::path& target, std::string_view bytes, ExistingFilePolicy policy);

}  // namespace tl
