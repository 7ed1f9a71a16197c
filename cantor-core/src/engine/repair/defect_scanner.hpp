// Defect scanner: grades generated voice lines against the melody and lists every voice-leading
// defect with its severity, weight, positions, voices and message, heaviest first. The
// bidirectional refinement scans before and after its passes and works on the hard defects.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/records/musical_records.hpp"

namespace cantor::engine {

enum class DefectKind : std::uint8_t {
    VoiceCrossing = 0,
    ParallelPerfect = 1,
    UnisonCollision = 2,
    SpacingViolation = 3,
    StrongBeatDissonance = 4,
    UnrecoveredLeap = 5,
    Lockstep = 6,
};

struct Defect {
    std::string severity;            // "hard" or "soft"
    std::vector<double> positions;   // positions concerned
    std::vector<double> voices;      // line numbers concerned; -1 stands for the melody
    std::string message;
    double weight = 0;
    DefectKind kind = DefectKind::VoiceCrossing;
};

struct DefectScanConfig {
    double maxAdjacentSpacing = 12;    // widest distance between adjacent lines but the lowest pair
    double maxLowestPairSpacing = 19;  // widest distance between the last two lines
    bool allowParallelPerfects = false;
    bool checkLockstep = true;
};

struct DefectScanResult {
    std::vector<Defect> defects;  // by weight, highest first, stable
    double hardCount = 0;
    double softCount = 0;
    bool hasHardViolations = false;
};

// Scans the lines (a line's place in the list is its voice number; entry i is position i, pitch 0
// or a missing entry meaning the line is silent there) against one melody pitch per position.
// A silent line never takes part in a crossing or a parallel.
DefectScanResult scan_defects(const std::vector<GeneratedVoice>& lines, const std::vector<double>& melodyPitches,
                              const DefectScanConfig& config);

// A number as defect messages write it (the shared message rule: "60", "60.5", "0").
std::string format_defect_number(double value);

}  // namespace cantor::engine
