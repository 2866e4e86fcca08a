#pragma once
// A sound's slice markers: positions in sample frames that cut it into slices, optionally with a
// loop region bounded by a loop-start and a loop-end marker. The header readers fill a set from
// AIFF MARK, WAV smpl and Apple Loop transient data; the DSP routines cut audio at the markers.
// Markers are shared objects: the loop references point at members of the array and removal is
// by identity. A set belongs to one thread at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace px {

class PXSliceMarker {
public:
    static std::shared_ptr<PXSliceMarker> marker();
    virtual ~PXSliceMarker() = default;

    uint32_t markerPosition() const { return static_cast<uint32_t>(position_); }
    void setMarkerPosition(uint32_t position) { position_ = position; }
    bool isBar() const { return isBar_; }
    void setBar(bool bar) { isBar_ = bar; }
    bool lockState() const { return lockState_; }
    void setLockState(bool locked) { lockState_ = locked; }
    const std::string& label() const { return label_; }
    void setLabel(std::string label) { label_ = std::move(label); }
    bool isLoopStart() const { return isLoopStart_; }
    void setIsLoopStart(bool flag) { isLoopStart_ = flag; }
    bool isLoopEnd() const { return isLoopEnd_; }
    void setIsLoopEnd(bool flag) { isLoopEnd_ = flag; }
    uint64_t contextNumber() const { return contextNumber_; }
    void setContextNumber(uint64_t number) { contextNumber_ = number; }

    // A new marker of the same class with position, bar, loop flags, label, lock state and
    // context number; a range's length is not copied.
    virtual std::shared_ptr<PXSliceMarker> copy() const;

protected:
    void copyFieldsInto(PXSliceMarker& other) const;

private:
    uint64_t position_ = 0;  // sample frames
    uint64_t contextNumber_ = 0;
    bool isBar_ = false;
    bool lockState_ = false;
    bool isLoopStart_ = false;
    bool isLoopEnd_ = false;
    std::string label_;
};

// One slice as a marker with a length in frames.
class PXSliceMarkerRange : public PXSliceMarker {
public:
    static std::shared_ptr<PXSliceMarkerRange> markerRange();

    uint32_t length() const { return length_; }
    void setLength(uint32_t length) { length_ = length; }

    std::shared_ptr<PXSliceMarker> copy() const override;

private:
    uint32_t length_ = 0;
};

class PXSliceMarkers {
public:
    using Marker = std::shared_ptr<PXSliceMarker>;

    PXSliceMarkers() = default;
    virtual ~PXSliceMarkers() = default;
    // Copies would share marker objects with the original; use sliceMarkersWithSliceMarkers.
    PXSliceMarkers(const PXSliceMarkers&) = delete;
    PXSliceMarkers& operator=(const PXSliceMarkers&) = delete;
    PXSliceMarkers(PXSliceMarkers&&) = default;
    PXSliceMarkers& operator=(PXSliceMarkers&&) = default;

    // A full copy with new marker objects, loop region included.
    static PXSliceMarkers sliceMarkersWithSliceMarkers(const PXSliceMarkers& source);
    // Copies of the markers within [start, end], optionally moved left by start, loop markers
    // only when asked (then the loop positions and state follow the source).
    static PXSliceMarkers copySlices(const PXSliceMarkers& source, uint32_t start, uint32_t end,
                                     bool subtractStart, bool includeLoops);
    // -1, 0 or 1 by ascending position.
    static int compare(const PXSliceMarker& a, const PXSliceMarker& b);

    int64_t count() const { return static_cast<int64_t>(slices_.size()); }
    const std::vector<Marker>& array() const { return slices_; }
    // Nothing when the index is outside the set.
    Marker sliceAtIndex(uint32_t index) const;

    int32_t currentSlice() const { return currentSlice_; }
    void setCurrentSlice(int32_t index) { currentSlice_ = index; }
    Marker currentSliceObject() const;
    uint32_t currentSliceValue() const;
    void setCurrentSliceValue(uint32_t position);
    void nextSlice();
    void previousSlice();

    // Smallest gap between consecutive markers (as u32), 0xFFFFFFFF with fewer than two.
    uint32_t shortestSlice() const;

    void toggleLockOnCurrentSlice();
    void toggleLockOnCurrentSliceAtIndex(uint32_t index);

    // Appends without sorting; a marker flagged loop start (else loop end) becomes that loop marker.
    void addSlice(Marker marker);
    void addSlices(const PXSliceMarkers& markers, uint32_t plusOffset);

    void removeCurrentSlice();
    // Removing one loop boundary removes the whole loop region.
    void removeSliceAtIndex(uint32_t index);
    // Removes the markers within [start, end] and closes the gap.
    void removeSlicesBetweenStart(uint32_t start, uint32_t end);
    void shiftRightFrom(uint32_t position, uint32_t amount);

    bool hasLoopRegion() const { return loopStart_ && loopEnd_; }
    Marker loopStartObject() const { return loopStart_; }
    Marker loopEndObject() const { return loopEnd_; }
    int32_t loopStartIndex() const { return indexOf(loopStart_); }
    int32_t loopEndIndex() const { return indexOf(loopEnd_); }
    uint32_t loopStart() const { return loopStart_ ? loopStart_->markerPosition() : 0; }
    void setLoopStart(uint32_t position);
    uint32_t loopEnd() const { return loopEnd_ ? loopEnd_->markerPosition() : 0; }
    void setLoopEnd(uint32_t position);
    bool loopRegionState() const { return loopRegionEnabled_; }
    void setLoopRegionState(bool enabled) { loopRegionEnabled_ = enabled; }

    // Ascending positions, the loop-start and then the loop-end marker last.
    void sort();
    // Sorts, then drops later non-loop markers at a position already taken.
    void sortAndRemoveDuplicates();

    // The nearest marker position left of (right of) `position`, not passing `limit`; inside an
    // enabled loop region the loop boundary; `limit` when there is none.
    uint32_t findNextSlicePositionLeftFrom(uint32_t position, uint32_t limit) const;
    uint32_t findNextSlicePositionRightFrom(uint32_t position, uint32_t limit) const;

    // Keeps the markers within [start, end] and makes them relative to start; a switched-off
    // loop region is dropped first.
    void cleanUpAndRemoveBeyondRangeStart(int64_t start, int64_t end);

private:
    int32_t indexOf(const Marker& marker) const;
    void removeMarker(const Marker& marker);

    std::vector<Marker> slices_;
    Marker loopStart_;
    Marker loopEnd_;
    int32_t currentSlice_ = -1;
    bool loopRegionEnabled_ = false;
};

class PXSliceMarkerRanges : public PXSliceMarkers {
public:
    // One range before the first non-loop marker and one from each marker to the next (the last
    // to totalLength), numbered by their context numbers; an empty set without markers.
    static PXSliceMarkers createSliceRangesFromSlices(const PXSliceMarkers& markers, uint32_t totalLength);
};

}  // namespace px
