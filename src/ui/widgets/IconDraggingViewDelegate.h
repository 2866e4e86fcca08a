#pragma once
// What the icon dragging view drags: supplied by its delegate (the Library list controller) when
// the drag begins. Main thread.
#include <memory>

class QMimeData;

namespace tl {

class IconDraggingViewDelegate {
public:
    virtual ~IconDraggingViewDelegate() = default;
    // What to drag, or nothing when there is nothing to drag.
    virtual std::unique_ptr<QMimeData> draggingItem() = 0;
};

}  // namespace tl
