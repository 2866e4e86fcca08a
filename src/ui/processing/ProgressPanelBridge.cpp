#include "ui/processing/ProgressPanelBridge.h"

#include "audio/processing/ProcessProgressPanel.h"
#include "ui/widgets/ProgressPanel.h"

namespace tl {

void installProcessProgressPanel() { ProcessProgressPanel::setShared(&ProgressPanel::shared()); }

}  // namespace tl
