#pragma once
// Work of the Library list that runs beside everything else at a lower priority (prefetches of
// stored analyses, description passes): one thread per task, ended when the work returns. The
// work must hold the Library view only weakly and reach it only through onMain.
#include <functional>

namespace tl {

void startUtilityTask(std::function<void()> work);

}  // namespace tl
