#pragma once
// The four colour maps that turn a normalised intensity into a colour: the spectrogram renderer
// and the application's spectral views read them. Each map is built once, on first use, from any
// thread; afterwards it is read-only and shared.
#include <array>
#include <cstdint>
#include <vector>

#include <QColor>

namespace px {

// One row: red, green, blue, each 0 … 1. Row 0 is the colour of the lowest intensity.
using ColorMapRow = std::array<float, 3>;
using ColorMap = std::vector<ColorMapRow>;

// matplotlib's published 256-entry tables.
const ColorMap& plasma();
const ColorMap& magma();
const ColorMap& viridis();
// matplotlib's "jet" segments sampled at 250 evenly spaced points.
const ColorMap& jet();

// Selects a map by its integer value; the application's stored setting defaults to jet.
enum SpectrogramAppearenceTheme : int64_t {
    SpectrogramAppearenceThemePlasma = 0,
    SpectrogramAppearenceThemeMagma = 1,
    SpectrogramAppearenceThemeViridis = 2,
    SpectrogramAppearenceThemeJet = 3,
};

// The maps in theme order: plasma, magma, viridis, jet. Built once.
const std::vector<const ColorMap*>& spectrogramColorMaps();

// The map of a theme; a value outside 0 … 3 falls back to plasma rather than reading past the list.
const ColorMap& colorMapForTheme(int64_t theme);

// The row an intensity selects: clamped to 0 … 1 (a value that is not a number counts as 0), then
// trunc(float(rows − 1) × v), at most rows − 1.
size_t colorMapRowIndex(const ColorMap& map, double intensity);

// The row's colour with alpha 1.
QColor colorForIntensity(double intensity, int64_t theme);

}  // namespace px
