#include "px/TLUtilities.h"

#include <unistd.h>

#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/Error.h"
#include "platform/ExtendedAttributes.h"
#include "platform/FileIO.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/RegularFile.h"

namespace px {

namespace fs = std::filesystem;

namespace {

constexpr size_t kFinderInfoSize = 32;

uint32_t readCode(const std::string& bytes, size_t at)
{
    return uint32_t{static_cast<uint8_t>(bytes[at])} << 24 | uint32_t{static_cast<uint8_t>(bytes[at + 1])} << 16 |
           uint32_t{static_cast<uint8_t>(bytes[at + 2])} << 8 | uint32_t{static_cast<uint8_t>(bytes[at + 3])};
}

void writeCode(std::string& bytes, size_t at, uint32_t code)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(code >> (24 - 8 * i));
}

bool exists(const std::string& path)
{
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

}  // namespace

float TLUtilities::mapRange(float value, float leftMin, float leftMax)
{
    return (value - leftMin) / (leftMax - leftMin);
}

std::string TLUtilities::escapeSpacesWithSlashes(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == ' ')
            out += '\\';
        out += c;
    }
    return out;
}

void TLUtilities::print4CharCode(uint32_t code)
{
    char bytes[5] = {};
    std::memcpy(bytes, &code, 4);
    tl::logLine(std::string(bytes, strnlen(bytes, 4)));
}

int16_t TLUtilities::setTypeCreatorToFormat(const std::string& path, uint32_t type)
{
    if (path.empty() || !exists(path))
        return -43;
    try {
        std::string info = tl::ExtendedAttributes::value(path, finderInfoAttribute).value_or(std::string());
        info.resize(std::max(info.size(), kFinderInfoSize), '\0');
        writeCode(info, 0, type);
        writeCode(info, 4, creatorCode);
        tl::ExtendedAttributes::setValue(path, finderInfoAttribute, info);
    } catch (const tl::Error&) {
        return -36;
    }
    return 0;
}

TLUtilities::TypeAndCreator TLUtilities::fileTypeAndCreator(const std::string& path)
{
    TypeAndCreator codes;
    if (path.empty())
        return codes;
    try {
        const auto info = tl::ExtendedAttributes::value(path, finderInfoAttribute);
        if (info && info->size() >= 8) {
            codes.type = readCode(*info, 0);
            codes.creator = readCode(*info, 4);
        }
    } catch (const tl::Error&) {
        // An unreachable file simply has no codes.
    }
    return codes;
}

uint32_t TLUtilities::getFileType(const std::string& path)
{
    if (path.empty() || !exists(path))
        return static_cast<uint32_t>(-50);
    return fileTypeAndCreator(path).type;
}

std::string TLUtilities::userLibraryApplicationSupportFolder()
{
    const fs::path folder = tl::folders::applicationSupport();
    tl::makeFolders(folder);
    return folder.string();
}

std::string TLUtilities::getDesktop()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty())
        return desktop.toStdString();
    return (tl::folders::home() / "Desktop").string();
}

std::string TLUtilities::getITunesLibrary()
{
    return (tl::folders::home() / "Music/iTunes/iTunes Music Library.xml").string();
}

bool TLUtilities::fileHasTag(const std::string& path, uint32_t tag, uint32_t offset)
{
    const tl::FileDescriptor file = tl::openRegularFile(path);
    if (!file)
        return false;
    uint32_t value = 0;
    const ssize_t got = ::pread(file.get(), &value, sizeof value, offset);
    return got == static_cast<ssize_t>(sizeof value) && value == tag;
}

std::string TLUtilities::autoSerializeName(const std::string& path, bool excludeOriginalName)
{
    if (path.empty())
        return path;
    const fs::path original(path);
    std::string extension = original.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    const std::string base = extension.empty() ? path : path.substr(0, path.size() - extension.size() - 1);
    auto numbered = [&](long number) {
        char digits[32];
        std::snprintf(digits, sizeof digits, " %04ld", number);
        return extension.empty() ? base + digits : base + digits + "." + extension;
    };
    long number = excludeOriginalName ? 1 : 0;
    std::string candidate = number == 0 ? path : numbered(number);
    while (exists(candidate))
        candidate = numbered(++number);
    return candidate;
}

}  // namespace px
