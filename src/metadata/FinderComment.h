#pragma once
// The comment a file manager shows for a sound file, kept in its "user.xdg.comment" extended
// attribute as plain UTF-8. The program mirrors its own comments there, but never overwrites one
// the person typed elsewhere: only an empty comment, the one the program last wrote, or the one
// the person saw in the editor when they began editing is replaced. Every failure leaves the
// attribute as it was and answers nothing. Synchronous, blocking file-system calls; any thread.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/RegularFile.h"

namespace tl {

// The longest comment written into the attribute, in user-perceived characters.
inline constexpr size_t finderCommentCharacterLimit = 750;
// Attribute values larger than this (bytes) are neither read nor replaced.
inline constexpr size_t finderCommentByteLimit = 1'048'576;

// The file opened read-only, non-blocking and close-on-exec without following a final symbolic
// link; empty when opening fails or the item is not a regular file.
FileDescriptor openForAttributes(const std::filesystem::path& url);

// The comment text, an empty string when the file has none, or nothing when the attribute cannot
// be read, is empty, larger than the limit or not UTF-8 text.
std::optional<std::string> readFinderComment(int fd);

// Writes the first 750 characters of `comment` under the guard above; returns the text written,
// or nothing when nothing was written (also when an empty comment removed the attribute).
std::optional<std::string> writeFinderComment(const std::string& comment, const std::filesystem::path& url,
                                              const std::optional<std::string>& lastWritten,
                                              const std::optional<std::string>& shown);

// The file's current comment for an editor to show: an empty string when it cannot be read.
std::string currentFinderComment(const std::filesystem::path& url);

}  // namespace tl
