#pragma once
// The windows the CSV export of the Library list shows over its view: the save panel, the file
// manager's reveal and the warning when the file could not be written. Main thread only.
#include "library/Exporter.h"

class QWidget;

namespace tl {

Exporter::Interface listExportPanels(QWidget* parent);

}  // namespace tl
