#include "tracks/AssemblyLog.h"

#include "platform/Log.h"

namespace tl {

AssemblyLog& AssemblyLog::shared() {
    static auto* log = new AssemblyLog;  // lives as long as the process
    return *log;
}

void AssemblyLog::appendTrack(AssemblyTrack track) { tracks.push_back(std::move(track)); }

void AssemblyLog::postNotice(const std::string& text) {
    log("Tracks", text);
    notice = text;
}

}  // namespace tl
