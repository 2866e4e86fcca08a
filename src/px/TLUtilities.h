#pragma once
// Small helpers of the framework: range mapping, four-character codes, the classic type and
// creator codes of a file, header sniffing at an offset, the program's standard folders and
// numbered file names. Type and creator codes live in the file's "user.com.apple.FinderInfo"
// extended attribute (the 32-byte Finder information record: type at 0, creator at 4, each
// first character first). Any thread.
#include <cstdint>
#include <string>

namespace px {

class TLUtilities {
public:
    static constexpr const char* finderInfoAttribute = "user.com.apple.FinderInfo";
    static constexpr uint32_t creatorCode = 0x51524C44;  // "QRLD"

    // (value − min) ÷ (max − min).
    static float mapRange(float value, float leftMin, float leftMax);
    static std::string escapeSpacesWithSlashes(const std::string& text);
    // Logs the code's four bytes in memory order.
    static void print4CharCode(uint32_t code);

    // Sets the file's type to the code and its creator to "QRLD". 0, or -43 when the file does
    // not exist, -36 when its attributes cannot be written.
    static int16_t setTypeCreatorToFormat(const std::string& path, uint32_t type);
    // The file's type code (0 when it has none), or -50 as u32 when the file cannot be examined.
    static uint32_t getFileType(const std::string& path);
    // The type and creator codes, 0 each when the file has none or cannot be examined.
    struct TypeAndCreator {
        uint32_t type = 0;
        uint32_t creator = 0;
    };
    static TypeAndCreator fileTypeAndCreator(const std::string& path);

    // The program's own data folder (~/.local/share/Tonalith), created with its parents.
    static std::string userLibraryApplicationSupportFolder();
    // The user's desktop folder (XDG_DESKTOP_DIR, else ~/Desktop).
    static std::string getDesktop();
    static std::string getITunesLibrary();

    // The four bytes at the offset, read as a u32 in the machine's byte order, equal the tag.
    static bool fileHasTag(const std::string& path, uint32_t tag, uint32_t offset);

    // The path, or when a file is there (or the name is excluded) "base 0001.ext", "base 0002.ext"
    // … up to the first free name.
    static std::string autoSerializeName(const std::string& path, bool excludeOriginalName);
};

}  // namespace px
