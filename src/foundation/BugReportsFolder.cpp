#include "foundation/BugReportsFolder.h"

#include "foundation/ProgramFolders.h"
#include "platform/FileIO.h"

namespace tl {

std::filesystem::path BugReport::reportsFolder() {
    const auto folder = documentsBase() / "Tonalith/Bug Reports";
    makeFolders(folder);
    return folder;
}

}  // namespace tl
