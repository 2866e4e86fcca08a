#include "ml/MelTriangles.h"

#include <algorithm>
#include <cmath>

namespace tl::ml {

float htkMel(float frequency) { return 1127.0f * std::log(1.0f + frequency / 700.0f); }

MelTriangles melTriangles(float minFrequency, float maxFrequency, size_t bands,
                          const std::vector<double>& binFrequencies, bool silenceFirstBin) {
    const size_t bins = binFrequencies.size();
    const float lowMel = htkMel(minFrequency);
    const float highMel = htkMel(maxFrequency);
    const float step = (highMel - lowMel) / float(bands + 1);
    // Step by step in single precision, as the models were trained.
    std::vector<float> edges(bands + 2);
    for (size_t j = 0; j < edges.size(); ++j) edges[j] = lowMel + float(j) * step;
    std::vector<float> binMel(bins);
    for (size_t i = 0; i < bins; ++i) binMel[i] = htkMel(float(binFrequencies[i]));

    MelTriangles triangles;
    triangles.weights.assign(bands, std::vector<float>(bins, 0.0f));
    triangles.ranges.assign(bands, {0, 0});
    for (size_t b = 0; b < bands; ++b) {
        const float lo = edges[b], centre = edges[b + 1], hi = edges[b + 2];
        auto& f = triangles.weights[b];
        for (size_t i = 0; i < bins; ++i) {
            const float rising = (binMel[i] - lo) / (centre - lo);
            const float falling = (hi - binMel[i]) / (hi - centre);
            const float v = std::isnan(rising) ? falling : std::min(rising, falling);
            f[i] = std::isnan(v) ? 0.0f : std::max(0.0f, v);
        }
        if (silenceFirstBin && bins > 0) f[0] = 0.0f;
        size_t first = 0;
        while (first < bins && f[first] == 0.0f) ++first;
        size_t end = bins;
        while (end > first && f[end - 1] == 0.0f) --end;
        triangles.ranges[b] = {first, end};
    }
    return triangles;
}

}  // namespace tl::ml
