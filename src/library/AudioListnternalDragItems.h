#pragma once
// The in-app drag payload: the serialised items of the Library sounds being dragged, in the order
// their pasteboard writers were made. The program's own drop targets (the sidebar's collections)
// take the classification from here instead of re-reading bare files; the drag's source and the
// drop target empty it when they are done, so it is empty between drags. One instance for the
// process; main thread only, no lock.
#include <filesystem>
#include <vector>

#include "library/AudioMLItemSerialized.h"

namespace tl {

class AudioListnternalDragItems {
public:
    static AudioListnternalDragItems& shared();

    std::vector<AudioMLItemSerialized> audioMLItemSerialized;

    // What a drop on a collection appends: the dragged items when a drag of the program's own made
    // any, otherwise the dropped files without a classification.
    std::vector<AudioMLItemSerialized> itemsForDrop(const std::vector<std::filesystem::path>& droppedFileURLs) const;

private:
    AudioListnternalDragItems() = default;
};

}  // namespace tl
