#include "library/PreviewScopes.h"

#include <algorithm>
#include <cctype>

namespace tl {

namespace {
bool equalIgnoringCase(const std::string& a, const char* b) {
    const std::string other(b);
    if (a.size() != other.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(other[i])))
            return false;
    }
    return true;
}
}  // namespace

const std::array<const char*, kPreviewScopeCount>& previewScopeNames() {
    static const std::array<const char*, kPreviewScopeCount> names = {
        "Waveform", "Spectrogram", "Chroma", "Loudness", "Stereo", "Balance", "Field", "Squeezed", "Waterfall"};
    return names;
}

int clampPreviewMode(int64_t mode) { return static_cast<int>(std::clamp<int64_t>(mode, 0, kPreviewScopeCount - 1)); }

std::optional<int> pictureModeForScope(int mode) {
    mode = clampPreviewMode(mode);
    if (mode < 2) return std::nullopt;
    return mode - 2;
}

int previewModeForStoredScope(const std::optional<std::string>& stored) {
    if (!stored) return kSpectrogramScope;
    const auto& names = previewScopeNames();
    for (int i = 0; i < kPreviewScopeCount; ++i) {
        if (*stored == names[i]) return i;
    }
    return kSpectrogramScope;
}

std::optional<int> previewModeNamed(const std::string& name) {
    const auto& names = previewScopeNames();
    for (int i = 0; i < kPreviewScopeCount; ++i) {
        if (equalIgnoringCase(name, names[i])) return i;
    }
    return std::nullopt;
}

int64_t displayStyleForScope(int mode) { return clampPreviewMode(mode) == 0 ? 1 : 0; }

ScopeStripLayout layoutScopeStrip(const ScopeStripGeometry& strip) {
    ScopeStripLayout out;
    double anchor = strip.hasSliderAndIcon ? strip.iconX + strip.iconWidth : strip.segmentedLeft - 8;
    const double limit = strip.rightLimitEdge - 8;
    if (strip.hasSliderAndIcon && strip.sliderNibWidth && strip.speakerNibX) {
        double squeeze = 0;
        if (!strip.pianoRollShown) {
            // How far a 118-point pop-up, 8 points right of the icon at its nib place, would reach
            // past the limit; the slider keeps at least 70 points.
            squeeze = std::min(strip.iconWidth + *strip.speakerNibX + 8 - limit + 118, *strip.sliderNibWidth - 70);
            squeeze = std::max(squeeze, 0.0);
        }
        out.sliderWidth = *strip.sliderNibWidth - squeeze;
        out.iconX = *strip.speakerNibX - squeeze;
        anchor = *out.iconX + strip.iconWidth;
    }
    out.popUpX = anchor + 8;
    out.popUpWidth = std::max(std::min(limit - (anchor + 8), 120.0), 72.0);
    out.popUpHidden = strip.pianoRollShown;
    return out;
}

uint64_t steppedVerticalZoom(uint64_t factor, int step) {
    const int64_t next = static_cast<int64_t>(factor) + step;
    return static_cast<uint64_t>(std::clamp<int64_t>(next, kMinVerticalZoom, kMaxVerticalZoom));
}

}  // namespace tl
