// The engine's environment switches (names beginning with CW_): each is read from the process
// environment once, at its first query, and cached for the life of the process (thread-safe;
// later queries are one load). No switch value is ever an error: unusable values fall back.
// Readers query a switch where they use it, every time, rather than copying it into requests.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace cantor::engine {

// ---- Reading rules (pure; the queries below apply them to the environment) ----

// A variable as the environment holds it: absent, present but not valid UTF-8, or text.
struct EnvironmentValue {
    enum class State { absent, not_unicode, text };
    State state = State::absent;
    std::string text;
};

// Looks a variable up by its exact name.
EnvironmentValue read_environment(const char* name);

// On/off switch: set only for exactly "1".
bool on_off_switch_value(const EnvironmentValue& value);

// Default-on switch: false only for exactly "0".
bool default_on_switch_value(const EnvironmentValue& value);

// Rule A: empty after trimming gives 0; unparsable, infinite or NaN gives the default.
// Rule B: empty or unparsable gives the default; any parsed value is used, infinities included.
enum class NumberRule { finite_only, plain };
double number_switch_value(const EnvironmentValue& value, double default_value, NumberRule rule);

// Decimal number after trimming Unicode white space at both ends: optional sign, digits with an
// optional point and exponent, or inf / infinity / nan in any case; the whole text must be used.
// Correctly rounded. Nothing when the text is empty or does not read so.
std::optional<double> parse_switch_number(std::string_view text);

// ---- The switches ----

bool cw_no_ending_resolve();
bool cw_no_resolution();
double cw_resolution_weight();           // rule A, 3.0
double cw_resolution_interior_weight();  // rule A, 0.5
bool cw_no_mih();
double cw_mih_weight();                  // rule A, 4.0
bool cw_no_bvii();
double cw_bvii_min_beat();               // rule B, 0.5
bool cw_no_dorian_iv();
double cw_dorian_iv_min_beat();          // rule B, 0.5
double cw_dorian_iv_min_dur();           // rule B, 0.75
bool cw_no_minor_v();
double cw_minor_v_min_beat();            // rule B, 0.5
bool cw_no_metrical_onset();
double cw_metrical_onset_weight();       // rule B, 7.0
bool cw_pt_hold();
double cw_pt_hold_weight();              // rule B, 12.0
bool cw_no_final_note_chord();
bool cw_no_close_tier2_third();
bool cw_no_closeness();
bool cw_no_quartal_3v_above_stack();
bool cw_no_close_parallel_break();
bool cw_close_3v_third();                // default on; "0" turns it off
bool cw_no_close_adapter_rehollow();
bool cw_no_thirds_2v_below_strict();
bool cw_sixths_fifth_rescue();
bool cw_no_melody_transparency();
bool cw_no_contour_revoice();
bool cw_no_crowding();
bool cw_no_crowding_lone_skip();
bool cw_no_chord_coverage();
bool cw_no_root_bass();
bool cw_peak_yield();
bool cw_no_bass_guard();
bool cw_no_lil_respread();
bool cw_no_interval_ending_home();
bool cw_no_legato_repeat_trim();
bool cw_no_guard_reads();  // the style-rules guard keeps none of its reads: the same answers, slower

}  // namespace cantor::engine
