#pragma once
// Moving the user's files out of the way without deleting them: the freedesktop Trash, or, on a
// drive that has no usable Trash, a "Tonalith Trash" folder at the top of that drive. Also the
// one rename that never replaces what it finds at the destination. Any thread.
#include <filesystem>

namespace tl {

// Moves the item (a file or a folder) to the Trash and returns where it now lies. When the
// item's drive has no Trash it goes to "Tonalith Trash" at the top of that drive instead. Throws
// FileError with the sentence of the Trash's failure (also when both places fail, which is
// logged as "ShareTrash: ...").
std::filesystem::path trashFile(const std::filesystem::path& item);

// Renames `from` to `to` but fails with EEXIST when anything exists at `to`, even an entry that
// appears while the rename runs. Returns 0 or the errno of the failure.
int renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tl
