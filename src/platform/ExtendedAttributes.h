#pragma once
// Tags and the comment a file manager shows for a file, kept in the freedesktop extended
// attributes "user.xdg.tags" (a comma-separated list) and "user.xdg.comment". Reads of a file
// system that keeps no user attributes give nothing; writes there fail with a sentence that says
// so. Any thread.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tl {

struct ExtendedAttributes {
    static constexpr const char* tagsName = "user.xdg.tags";
    static constexpr const char* commentName = "user.xdg.comment";

    // The attribute's bytes; nothing when the file has no such attribute or its file system keeps
    // none. Throws FileError when the file cannot be reached.
    static std::optional<std::string> value(const std::filesystem::path& file, const std::string& name);
    // Throws FileError (also when the file system keeps no user attributes).
    static void setValue(const std::filesystem::path& file, const std::string& name, std::string_view bytes);
    // Removing an attribute the file does not have is no error.
    static void removeValue(const std::filesystem::path& file, const std::string& name);

    // The file's tags in stored order; pieces are trimmed of spaces and empty ones dropped.
    static std::vector<std::string> tags(const std::filesystem::path& file);
    // Replaces the tags; an empty list removes the attribute. A tag holding a comma cannot be
    // stored in the list and is refused (tl::Error) before anything is written.
    static void setTags(const std::filesystem::path& file, const std::vector<std::string>& tags);

    // The file's comment, empty when it has none.
    static std::string comment(const std::filesystem::path& file);
    // Replaces the comment; empty text removes the attribute.
    static void setComment(const std::filesystem::path& file, const std::string& comment);

    // Copies every user attribute (tags, comment and the rest) of one open file to another. Best
    // effort: a file system that keeps none simply loses them, as the file manager's copy does.
    static void copyUserAttributes(int fromDescriptor, int toDescriptor);

    // Whether the file system holding this existing file keeps user attributes.
    static bool supportsUserAttributes(const std::filesystem::path& file);
};

}  // namespace tl
