#pragma once
// The nine scopes of the Library's preview pane and the rules that choose, remember and lay them
// out: two views drawn by the quick preview (waveform, spectrogram) and seven analysis pictures.
// Plain values and arithmetic, no interface objects, so the rules are tested without a display.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tl {

inline constexpr int kPreviewScopeCount = 9;
inline constexpr int kSpectrogramScope = 1;
// The volume slider's full scale: the player's volume is the slider's value over this.
inline constexpr double kPreviewVolumeScale = 1000000.0;
// The spectrogram's vertical zoom factor stays within these.
inline constexpr uint64_t kMinVerticalZoom = 1;
inline constexpr uint64_t kMaxVerticalZoom = 10;

// The scope names in menu order: "Waveform", "Spectrogram", "Chroma", "Loudness", "Stereo",
// "Balance", "Field", "Squeezed", "Waterfall".
const std::array<const char*, kPreviewScopeCount>& previewScopeNames();

// Any index clamped into 0...8.
int clampPreviewMode(int64_t mode);
// The picture a scope shows (previewMode − 2), or none for the two quick-preview scopes.
std::optional<int> pictureModeForScope(int mode);
// The scope a stored "Library.scope" text names; absent, empty or unknown gives the spectrogram.
int previewModeForStoredScope(const std::optional<std::string>& stored);
// The first scope whose name equals `name` ignoring letter case.
std::optional<int> previewModeNamed(const std::string& name);
// "waveformDisplayStyle" for a quick-preview scope: 1 for the waveform, 0 for the spectrogram.
int64_t displayStyleForScope(int mode);

// The play-controls strip as the scope pop-up's layout sees it; x positions from the strip's left
// edge, widths in points.
struct ScopeStripGeometry {
    double rightLimitEdge = 0;  // the time counter's left edge, or the strip's right edge
    bool pianoRollShown = false;
    bool hasSliderAndIcon = true;
    double segmentedLeft = 0;  // the legacy display-style control's left edge
    double iconWidth = 0;
    double iconX = 0;          // now, used as the anchor when the nib values are missing
    std::optional<double> sliderNibWidth;
    std::optional<double> speakerNibX;
};

struct ScopeStripLayout {
    std::optional<double> sliderWidth;  // none: left as it is
    std::optional<double> iconX;
    double popUpX = 0;
    double popUpWidth = 0;
    bool popUpHidden = false;
};

// Where the slider, the speaker icon and the pop-up go: the slider gives up width (never below 70
// points) so that the pop-up fits left of the limit; the pop-up is 72 to 120 points wide and
// hidden while a MIDI file's piano roll is shown.
ScopeStripLayout layoutScopeStrip(const ScopeStripGeometry& strip);

// One step of the spectrogram's vertical zoom, kept within 1...10.
uint64_t steppedVerticalZoom(uint64_t factor, int step);

}  // namespace tl
