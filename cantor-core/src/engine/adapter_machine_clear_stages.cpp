/*
 * Translates role names into codes and bounds into per-voice flags, and searches lists of findings
 * by code. The stage functions at the end read none of their arguments: each returns a fixed
 * empty, zero or false result, so a caller gets the same answer for every input.
 */
#include "engine/adapter_machine_clear_stages.hpp"

#include <algorithm>

namespace cantor::engine {

// A null role and an unlisted name both yield 1, so the result stays within 0 to 3. The match is
// exact: "Bass" with a capital gives 1, not 3.
std::uint8_t four_part_role_code(const std::string* role) {
    if (!role) return 1;
    if (*role == "soprano") return 0;
    if (*role == "tenor") return 2;
    if (*role == "bass") return 3;
    return 1;
}

// The flag at index i belongs to voice i, and the result has exactly count entries. Bytes holding
// 0 or 1 are used instead of vector<bool>, whose elements are packed bits.
std::vector<std::uint8_t> lower_voice_flags(const AdapterBounds& bounds, std::size_t count) {
    std::vector<std::uint8_t> flags;
    flags.reserve(count);
    for (std::size_t i = 0; i < count; ++i) flags.push_back(voice_is_below(bounds, static_cast<double>(i)) ? 1 : 0);
    return flags;
}

// Warnings count here as well; an empty list gives false.
bool has_finding(const std::vector<StageFinding>& findings, const std::string& code) {
    return std::any_of(findings.begin(), findings.end(), [&](const StageFinding& f) { return f.code == code; });
}

// A warning with the same code does not hide a blocking one, because the search goes on until a
// single finding meets both conditions.
bool has_blocking_finding(const std::vector<StageFinding>& findings, const std::string& code) {
    return std::any_of(findings.begin(), findings.end(),
                       [&](const StageFinding& f) { return f.code == code && !f.warning_only; });
}

// The checks themselves belong to the repair subsystem; until they are wired these stages see no
// findings and no sounding slices.
std::vector<SoundingSlice> sounding_slices(const std::vector<Voice>&, const std::vector<Note>&, const std::string*,
                                           const std::vector<std::uint8_t>&) {
    return {};
}

ProbeResult machine_clear_probe(const std::vector<Voice>&, std::size_t, const std::vector<Note>&, const std::string*,
                                const std::vector<double>*, double, double, const AdapterBounds&) {
    return {};
}

ProbeResult smooth_pop_pair_machine_clear(const std::vector<Voice>&, std::size_t, const std::vector<Note>&,
                                          const std::string*, const std::vector<double>*, double, double,
                                          const AdapterBounds&) {
    return {};
}

std::vector<StageFinding> crowding_report_stage(const std::vector<Voice>&, std::size_t, const std::vector<Note>&,
                                                const std::string*, const std::string*, std::uint8_t,
                                                const AdapterBounds&) {
    return {};
}

std::size_t spacing_doubling_blocking_count(const std::vector<Voice>&, std::size_t, const std::vector<Note>&,
                                            const std::string*, std::optional<double>, std::uint8_t,
                                            const AdapterBounds&) {
    return 0;
}

bool four_part_overlap_found(const std::vector<Voice>&, std::size_t, const std::vector<Note>&, const std::string*,
                             std::optional<double>, std::uint8_t, const AdapterBounds&) {
    return false;
}

bool low_clash_gate(const std::vector<Voice>&, std::size_t, std::optional<double>, const std::vector<Note>&,
                    const AdapterBounds&, const std::string*, const std::string*) {
    return false;
}

}  // namespace cantor::engine
