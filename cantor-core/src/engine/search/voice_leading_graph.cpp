/*
 * Measures how far apart two chords lie and packs layers of voicings into less memory. A packed
 * layer holds the pitches of its voicings end to end in one array, and the remaining fields once
 * per distinct combination, called a shape. Packing gives each voicing a shape index and a pitch
 * offset; unpacking joins the two again, bit for bit.
 */
#include "engine/search/voice_leading_graph.hpp"

#include <algorithm>
#include <cmath>
#include <bit>
#include <limits>

#include "engine/base/engine_error.hpp"

namespace cantor::engine {

namespace {
// False when a NaN is present: the distance is then NaN, which makes every path through it lose.
bool sort_pitches(std::vector<double>& v) {
    // This has to run before the sort, since NaN breaks the ordering std::sort relies on.
    for (double x : v) {
        if (std::isnan(x)) return false;
    }
    std::sort(v.begin(), v.end());
    return true;
}
}  // namespace

// Pairs the pitches by rank after sorting and adds 12 for each unpaired one. {60, 64, 67} against
// {65, 59} gives |60-59| + |64-65| + 12 = 14. The scratch vectors are overwritten, so a caller can
// reuse their storage across calls.
double voice_leading_distance(const std::vector<double>& a, const std::vector<double>& b,
                              std::vector<double>& scratch_a, std::vector<double>& scratch_b) {
    if (a.empty() || b.empty()) return 0.0;
    scratch_a.assign(a.begin(), a.end());
    scratch_b.assign(b.begin(), b.end());
    if (!sort_pitches(scratch_a) || !sort_pitches(scratch_b)) return std::nan("");
    const std::size_t k = std::min(scratch_a.size(), scratch_b.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < k; ++i) sum += std::fabs(scratch_a[i] - scratch_b[i]);
    // Converted before subtracting, because the unsigned sizes would wrap when b is the larger.
    const double missing = std::fabs(static_cast<double>(a.size()) - static_cast<double>(b.size()));
    return sum + 12.0 * missing;
}

double voice_leading_distance(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> sa, sb;
    return voice_leading_distance(a, b, sa, sb);
}

VoiceLeadingGraph build_voice_leading_graph(std::vector<std::vector<Voicing>> candidates) {
    return VoiceLeadingGraph{std::move(candidates)};
}

namespace {
// Bit for bit, so that a signed zero or a NaN comes back as it went in.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Pitches are left out on purpose: voicings that differ only there share a shape.
bool same_shape(const Voicing& a, const Voicing& b) {
    // The numbers first: they tell most shapes apart, and cheaper than the texts.
    const bool sameRoot = a.root.has_value() == b.root.has_value() && (!a.root || same_bits(*a.root, *b.root));
    return sameRoot && same_bits(a.inversion, b.inversion) && same_bits(a.position, b.position) && a.chord == b.chord &&
           a.quality == b.quality && a.source == b.source && a.substituteFor == b.substituteFor;
}
}  // namespace

void PackedVoicingLayers::push_layer(const std::vector<Voicing>& layer) {
    Layer packed;
    packed.shapeOf.reserve(layer.size());
    packed.pitchStart.reserve(layer.size() + 1);
    std::size_t total = 0;
    for (const Voicing& v : layer) total += v.pitches.size();
    packed.pitches.reserve(total);
    for (const Voicing& v : layer) {
        std::size_t shape = 0;
        while (shape < packed.shapes.size() && !same_shape(packed.shapes[shape], v)) ++shape;
        if (shape == packed.shapes.size()) {
            // Indices are stored in 16 bits, so 65535 is the last that fits.
            if (shape > std::numeric_limits<std::uint16_t>::max()) {
                invariant_failed("PackedVoicingLayers: more voicing shapes in a layer than it counts");
            }
            Voicing fields = v;
            fields.pitches.clear();
            fields.pitches.shrink_to_fit();
            packed.shapes.push_back(std::move(fields));
        }
        packed.shapeOf.push_back(static_cast<std::uint16_t>(shape));
        packed.pitchStart.push_back(static_cast<std::uint32_t>(packed.pitches.size()));
        packed.pitches.insert(packed.pitches.end(), v.pitches.begin(), v.pitches.end());
    }
    // The closing offset lets the last voicing find its end like the others: sizes 3 and 2 give 0,
    // 3, 5.
    packed.pitchStart.push_back(static_cast<std::uint32_t>(packed.pitches.size()));
    packed.shapes.shrink_to_fit();
    layers_.push_back(std::move(packed));
}

// Copies field by field so that out.pitches keeps its buffer. A field added to Voicing needs a
// line here and in same_shape, or it is lost in packing.
void PackedVoicingLayers::unpack_voicing(std::size_t layer, std::size_t index, Voicing& out) const {
    const Layer& packed = layers_[layer];
    const Voicing& fields = packed.shapes[packed.shapeOf[index]];
    out.root = fields.root;
    out.chord = fields.chord;
    out.quality = fields.quality;
    out.source = fields.source;
    out.substituteFor = fields.substituteFor;
    out.position = fields.position;
    out.inversion = fields.inversion;
    out.pitches.assign(packed.pitches.begin() + packed.pitchStart[index],
                       packed.pitches.begin() + packed.pitchStart[index + 1]);
}

// Elements already in out are reused, their old contents overwritten.
void PackedVoicingLayers::unpack_layer(std::size_t layer, std::vector<Voicing>& out) const {
    out.resize(layer_size(layer));
    for (std::size_t j = 0; j < out.size(); ++j) unpack_voicing(layer, j, out[j]);
}

}  // namespace cantor::engine
