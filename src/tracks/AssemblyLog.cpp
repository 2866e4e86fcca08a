#include "tracks/AssemblyLog.h"

namespace tl {

AssemblyLog& AssemblyLog::shared() {
    static auto* log = new AssemblyLog;  // lives as long as the process
    return *log;
}

}  // namespace tl
