#include "px/PXSliceMarkers.h"

#include <algorithm>

namespace px {

std::shared_ptr<PXSliceMarker> PXSliceMarker::marker()
{
    return std::make_shared<PXSliceMarker>();
}

void PXSliceMarker::copyFieldsInto(PXSliceMarker& other) const
{
    other.position_ = position_;
    other.isBar_ = isBar_;
    other.isLoopStart_ = isLoopStart_;
    other.isLoopEnd_ = isLoopEnd_;
    other.label_ = label_;
    other.lockState_ = lockState_;
    other.contextNumber_ = contextNumber_;
}

std::shared_ptr<PXSliceMarker> PXSliceMarker::copy() const
{
    auto result = marker();
    copyFieldsInto(*result);
    return result;
}

std::shared_ptr<PXSliceMarkerRange> PXSliceMarkerRange::markerRange()
{
    return std::make_shared<PXSliceMarkerRange>();
}

std::shared_ptr<PXSliceMarker> PXSliceMarkerRange::copy() const
{
    auto result = markerRange();
    copyFieldsInto(*result);
    return result;
}

namespace {

bool isFlaggedLoopMarker(const PXSliceMarker& marker)
{
    return marker.isLoopStart() || marker.isLoopEnd();
}

}  // namespace

PXSliceMarkers PXSliceMarkers::sliceMarkersWithSliceMarkers(const PXSliceMarkers& source)
{
    return copySlices(source, 0, 0xFFFFFFFFu, false, true);
}

PXSliceMarkers PXSliceMarkers::copySlices(const PXSliceMarkers& source, uint32_t start, uint32_t end,
                                          bool subtractStart, bool includeLoops)
{
    PXSliceMarkers result;
    for (const auto& marker : source.slices_) {
        const uint32_t position = marker->markerPosition();
        if (position < start || position > end)
            continue;
        if (isFlaggedLoopMarker(*marker) && !includeLoops)
            continue;
        auto copied = marker->copy();
        if (subtractStart)
            copied->setMarkerPosition(position - start);
        result.addSlice(std::move(copied));
    }
    if (includeLoops) {
        result.setLoopStart(source.loopStart());
        result.setLoopEnd(source.loopEnd());
        result.setLoopRegionState(source.loopRegionState());
    }
    return result;
}

int PXSliceMarkers::compare(const PXSliceMarker& a, const PXSliceMarker& b)
{
    if (a.markerPosition() < b.markerPosition())
        return -1;
    if (a.markerPosition() > b.markerPosition())
        return 1;
    return 0;
}

PXSliceMarkers::Marker PXSliceMarkers::sliceAtIndex(uint32_t index) const
{
    return index < slices_.size() ? slices_[index] : nullptr;
}

PXSliceMarkers::Marker PXSliceMarkers::currentSliceObject() const
{
    if (currentSlice_ < 0)
        return nullptr;
    return sliceAtIndex(static_cast<uint32_t>(currentSlice_));
}

uint32_t PXSliceMarkers::currentSliceValue() const
{
    const auto marker = currentSliceObject();
    return marker ? marker->markerPosition() : 0;
}

void PXSliceMarkers::setCurrentSliceValue(uint32_t position)
{
    if (const auto marker = currentSliceObject())
        marker->setMarkerPosition(position);
}

void PXSliceMarkers::nextSlice()
{
    if (slices_.empty())
        return;
    if (currentSlice_ < 0) {
        currentSlice_ = 0;
        return;
    }
    ++currentSlice_;
    if (currentSlice_ >= count())
        currentSlice_ = 0;
}

void PXSliceMarkers::previousSlice()
{
    if (slices_.empty())
        return;
    const auto last = static_cast<int32_t>(slices_.size() - 1);
    if (currentSlice_ <= 0)
        currentSlice_ = last;
    else
        currentSlice_ = std::min(currentSlice_ - 1, last);
}

uint32_t PXSliceMarkers::shortestSlice() const
{
    uint32_t shortest = 0xFFFFFFFFu;
    for (size_t i = 0; i + 1 < slices_.size(); ++i) {
        // Unsigned on purpose: an unsorted set wraps to a large gap.
        const uint32_t gap = slices_[i + 1]->markerPosition() - slices_[i]->markerPosition();
        shortest = std::min(shortest, gap);
    }
    return shortest;
}

void PXSliceMarkers::toggleLockOnCurrentSlice()
{
    if (currentSlice_ >= 0)
        toggleLockOnCurrentSliceAtIndex(static_cast<uint32_t>(currentSlice_));
}

void PXSliceMarkers::toggleLockOnCurrentSliceAtIndex(uint32_t index)
{
    if (const auto marker = sliceAtIndex(index))
        marker->setLockState(!marker->lockState());
}

void PXSliceMarkers::addSlice(Marker marker)
{
    if (!marker)
        return;
    if (marker->isLoopStart())
        loopStart_ = marker;
    else if (marker->isLoopEnd())
        loopEnd_ = marker;
    slices_.push_back(std::move(marker));
}

void PXSliceMarkers::addSlices(const PXSliceMarkers& markers, uint32_t plusOffset)
{
    // Snapshot first: the set may be asked to add its own markers.
    const std::vector<Marker> source = markers.slices_;
    for (const auto& marker : source) {
        auto copied = marker->copy();
        copied->setMarkerPosition(marker->markerPosition() + plusOffset);
        addSlice(std::move(copied));
    }
}

void PXSliceMarkers::removeCurrentSlice()
{
    if (currentSlice_ >= 0)
        removeSliceAtIndex(static_cast<uint32_t>(currentSlice_));
}

void PXSliceMarkers::removeMarker(const Marker& marker)
{
    slices_.erase(std::remove(slices_.begin(), slices_.end(), marker), slices_.end());
}

void PXSliceMarkers::removeSliceAtIndex(uint32_t index)
{
    if (index >= slices_.size())
        return;
    const int32_t loopStartAt = loopStartIndex();
    const int32_t loopEndAt = loopEndIndex();
    const auto removed = slices_[index];
    slices_.erase(slices_.begin() + index);
    const auto at = static_cast<int32_t>(index);
    if (at == loopStartAt) {
        if (loopEnd_)
            removeMarker(loopEnd_);
        loopStart_.reset();
        loopEnd_.reset();
    } else if (at == loopEndAt) {
        if (loopStart_)
            removeMarker(loopStart_);
        loopStart_.reset();
        loopEnd_.reset();
    }
}

void PXSliceMarkers::removeSlicesBetweenStart(uint32_t start, uint32_t end)
{
    for (;;) {
        int64_t highest = -1;
        for (size_t i = 0; i < slices_.size(); ++i) {
            const uint32_t position = slices_[i]->markerPosition();
            if (position >= start && position <= end)
                highest = static_cast<int64_t>(i);
        }
        if (highest < 0)
            break;
        removeSliceAtIndex(static_cast<uint32_t>(highest));
    }
    for (const auto& marker : slices_) {
        if (marker->markerPosition() > end)
            marker->setMarkerPosition(marker->markerPosition() - (end - start));
    }
}

void PXSliceMarkers::shiftRightFrom(uint32_t position, uint32_t amount)
{
    for (const auto& marker : slices_) {
        if (marker->markerPosition() >= position)
            marker->setMarkerPosition(marker->markerPosition() + amount);
    }
}

void PXSliceMarkers::setLoopStart(uint32_t position)
{
    if (loopStart_)
        loopStart_->setMarkerPosition(position);
}

void PXSliceMarkers::setLoopEnd(uint32_t position)
{
    if (loopEnd_)
        loopEnd_->setMarkerPosition(position);
}

int32_t PXSliceMarkers::indexOf(const Marker& marker) const
{
    if (!marker)
        return -1;
    const auto found = std::find(slices_.begin(), slices_.end(), marker);
    return found == slices_.end() ? -1 : static_cast<int32_t>(found - slices_.begin());
}

void PXSliceMarkers::sort()
{
    std::vector<Marker> others;
    others.reserve(slices_.size());
    bool hadLoopStart = false;
    bool hadLoopEnd = false;
    for (const auto& marker : slices_) {
        if (loopStart_ && marker == loopStart_)
            hadLoopStart = true;
        else if (loopEnd_ && marker == loopEnd_)
            hadLoopEnd = true;
        else
            others.push_back(marker);
    }
    std::stable_sort(others.begin(), others.end(),
                     [](const Marker& a, const Marker& b) { return compare(*a, *b) < 0; });
    if (hadLoopStart)
        others.push_back(loopStart_);
    if (hadLoopEnd)
        others.push_back(loopEnd_);
    slices_ = std::move(others);
}

void PXSliceMarkers::sortAndRemoveDuplicates()
{
    sort();
    std::vector<Marker> duplicates;
    for (size_t i = 1; i < slices_.size(); ++i) {
        const auto& marker = slices_[i];
        if (!isFlaggedLoopMarker(*marker) && marker->markerPosition() == slices_[i - 1]->markerPosition())
            duplicates.push_back(marker);
    }
    for (const auto& marker : duplicates)
        removeMarker(marker);
}

uint32_t PXSliceMarkers::findNextSlicePositionLeftFrom(uint32_t position, uint32_t limit) const
{
    const bool loopRegion = hasLoopRegion();
    if (loopRegion && loopRegionEnabled_ && loopStart() <= position && position <= loopEnd())
        return loopStart();
    uint32_t found = limit;
    for (const auto& marker : slices_) {
        if (loopRegion && isFlaggedLoopMarker(*marker))
            continue;
        const uint32_t q = marker->markerPosition();
        if (limit <= q && q < position)
            found = q;
    }
    return found;
}

uint32_t PXSliceMarkers::findNextSlicePositionRightFrom(uint32_t position, uint32_t limit) const
{
    const bool loopRegion = hasLoopRegion();
    if (loopRegion && loopRegionEnabled_ && loopStart() <= position && position <= loopEnd())
        return loopEnd();
    uint32_t found = limit;
    for (auto it = slices_.rbegin(); it != slices_.rend(); ++it) {
        const auto& marker = *it;
        if (loopRegion && isFlaggedLoopMarker(*marker))
            continue;
        const uint32_t q = marker->markerPosition();
        if (position < q && q <= limit)
            found = q;
    }
    return found;
}

void PXSliceMarkers::cleanUpAndRemoveBeyondRangeStart(int64_t start, int64_t end)
{
    if (hasLoopRegion() && !loopRegionEnabled_) {
        const int32_t at = loopStartIndex();
        if (at >= 0)
            removeSliceAtIndex(static_cast<uint32_t>(at));
    }
    for (size_t i = 0; i < slices_.size();) {
        const int64_t position = slices_[i]->markerPosition();
        if (position < start || position > end)
            removeSliceAtIndex(static_cast<uint32_t>(i));
        else
            ++i;
    }
    if (start != 0) {
        for (const auto& marker : slices_)
            marker->setMarkerPosition(static_cast<uint32_t>(marker->markerPosition() - start));
    }
}

PXSliceMarkers PXSliceMarkerRanges::createSliceRangesFromSlices(const PXSliceMarkers& markers,
                                                                uint32_t totalLength)
{
    std::vector<Marker> plain;
    for (const auto& marker : markers.array()) {
        if (!isFlaggedLoopMarker(*marker))
            plain.push_back(marker);
    }
    PXSliceMarkers result;
    if (plain.empty())
        return result;

    auto range = PXSliceMarkerRange::markerRange();
    range->setMarkerPosition(0);
    range->setLength(plain.front()->markerPosition());
    range->setContextNumber(0);
    result.addSlice(range);
    for (size_t i = 1; i <= plain.size(); ++i) {
        const auto& from = plain[i - 1];
        const uint32_t to = i < plain.size() ? plain[i]->markerPosition() : totalLength;
        range = PXSliceMarkerRange::markerRange();
        range->setMarkerPosition(from->markerPosition());
        range->setLength(to - from->markerPosition());
        range->setLockState(from->lockState());
        range->setContextNumber(i);
        result.addSlice(range);
    }
    return result;
}

}  // namespace px
