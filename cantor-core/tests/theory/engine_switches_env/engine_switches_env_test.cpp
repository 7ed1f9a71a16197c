// Each test here runs in its own process with its own environment (see engine_switches.cmake):
// the switches are read once per process, so values cannot be varied inside one process.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/theory/engine_switches.hpp"

namespace {

using namespace cantor::engine;

TEST(SwitchProcess, NothingSetGivesDefaults) {
    // Needs an environment with none of these variables set. A failure inside the loop does not
    // say which switch was on.
    for (bool on : {cw_no_ending_resolve(), cw_no_resolution(), cw_no_mih(), cw_no_bvii(), cw_no_dorian_iv(),
                    cw_no_minor_v(), cw_no_metrical_onset(), cw_pt_hold(), cw_no_final_note_chord(),
                    cw_no_close_tier2_third(), cw_no_closeness(), cw_no_quartal_3v_above_stack(),
                    cw_no_close_parallel_break(), cw_no_close_adapter_rehollow(), cw_no_thirds_2v_below_strict(),
                    cw_sixths_fifth_rescue(), cw_no_melody_transparency(), cw_no_contour_revoice(), cw_no_crowding(),
                    cw_no_crowding_lone_skip(), cw_no_chord_coverage(), cw_no_root_bass(), cw_peak_yield(),
                    cw_no_bass_guard(), cw_no_lil_respread(), cw_no_interval_ending_home(),
                    cw_no_legato_repeat_trim(), cw_no_guard_reads()}) {
        EXPECT_FALSE(on);
    }
    // This switch works the other way round from those above: it is on unless the environment
    // turns it off.
    EXPECT_TRUE(cw_close_3v_third());
    EXPECT_EQ(cw_resolution_weight(), 3.0);
    EXPECT_EQ(cw_resolution_interior_weight(), 0.5);
    EXPECT_EQ(cw_mih_weight(), 4.0);
    EXPECT_EQ(cw_bvii_min_beat(), 0.5);
    EXPECT_EQ(cw_dorian_iv_min_beat(), 0.5);
    EXPECT_EQ(cw_dorian_iv_min_dur(), 0.75);
    EXPECT_EQ(cw_minor_v_min_beat(), 0.5);
    EXPECT_EQ(cw_metrical_onset_weight(), 7.0);
    EXPECT_EQ(cw_pt_hold_weight(), 12.0);
}

// Environment: CW_NO_BASS_GUARD=1 CW_NO_CROWDING=true CW_NO_ROOT_BASS=" 1" CW_PEAK_YIELD=01
// CW_CLOSE_3V_THIRD=0 CW_RESOLUTION_WEIGHT=" 2.5 " CW_MIH_WEIGHT=NaN CW_RESOLUTION_INTERIOR_WEIGHT=""
// CW_PT_HOLD_WEIGHT=inf CW_METRICAL_ONSET_WEIGHT=1e2 CW_DORIAN_IV_MIN_DUR=.5 CW_DORIAN_IV_MIN_BEAT=0x10
// CW_BVII_MIN_BEAT=-3 CW_MINOR_V_MIN_BEAT=abc CW_NO_CHORD_COVERAGE="1<LF>"
TEST(SwitchProcess, SetValuesFollowTheirRules) {
    // A flag goes on for exactly "1". The near misses below, "true", " 1", "01" and "1" with a
    // line feed, all leave it off.
    EXPECT_TRUE(cw_no_bass_guard());
    EXPECT_FALSE(cw_no_crowding());
    EXPECT_FALSE(cw_no_root_bass());
    EXPECT_FALSE(cw_peak_yield());
    EXPECT_FALSE(cw_no_chord_coverage());
    EXPECT_FALSE(cw_close_3v_third());
    // Blanks around a number are ignored.
    EXPECT_EQ(cw_resolution_weight(), 2.5);
    EXPECT_EQ(cw_mih_weight(), 4.0);
    EXPECT_EQ(cw_resolution_interior_weight(), 0.0);
    // Infinity is accepted for this weight, but the resolution weight falls back to its default of
    // 3 when given "inf", so the number rules differ from switch to switch.
    EXPECT_EQ(cw_pt_hold_weight(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(cw_metrical_onset_weight(), 100.0);
    EXPECT_EQ(cw_dorian_iv_min_dur(), 0.5);
    // Hexadecimal text is not read as 16; like "abc" below, it gives the default of 0.5.
    EXPECT_EQ(cw_dorian_iv_min_beat(), 0.5);
    // Negative numbers are taken as they are, with no clamp at zero.
    EXPECT_EQ(cw_bvii_min_beat(), -3.0);
    EXPECT_EQ(cw_minor_v_min_beat(), 0.5);
}

// Environment: CW_CLOSE_3V_THIRD=false CW_RESOLUTION_WEIGHT=inf CW_PT_HOLD_WEIGHT=""
// CW_DORIAN_IV_MIN_DUR=5. CW_SIXTHS_FIFTH_RESCUE=1
TEST(SwitchProcess, MoreValues) {
    // "false" does not turn this switch off, whereas "0" does.
    EXPECT_TRUE(cw_close_3v_third());
    EXPECT_EQ(cw_resolution_weight(), 3.0);
    EXPECT_EQ(cw_pt_hold_weight(), 12.0);
    EXPECT_EQ(cw_dorian_iv_min_dur(), 5.0);
    EXPECT_TRUE(cw_sixths_fifth_rescue());
}

// A value that is not valid UTF-8 counts as absent; set here because CTest passes text only.
TEST(SwitchProcess, NonUnicodeValueGivesTheDefault) {
    // The variables must be set before the first query, as that query fixes the value for the
    // process. The byte 0xff never occurs in UTF-8, and 0xc3 opens a two-byte character that is
    // not finished here.
    ASSERT_EQ(setenv("CW_NO_ROOT_BASS", "1\xff", 1), 0);
    ASSERT_EQ(setenv("CW_CLOSE_3V_THIRD", "\xc3", 1), 0);
    ASSERT_EQ(setenv("CW_RESOLUTION_WEIGHT", "\xff", 1), 0);
    EXPECT_FALSE(cw_no_root_bass());
    EXPECT_TRUE(cw_close_3v_third());
    EXPECT_EQ(cw_resolution_weight(), 3.0);
}

TEST(SwitchProcess, ReadOnceAndLaterChangesAreIgnored) {
    ASSERT_EQ(setenv("CW_NO_CROWDING", "1", 1), 0);
    ASSERT_EQ(setenv("CW_MIH_WEIGHT", "9", 1), 0);
    // These first queries do the reading, so they must come between the two rounds of changes;
    // without them the later values would be the ones read.
    EXPECT_TRUE(cw_no_crowding());
    EXPECT_EQ(cw_mih_weight(), 9.0);
    ASSERT_EQ(setenv("CW_NO_CROWDING", "0", 1), 0);
    ASSERT_EQ(unsetenv("CW_MIH_WEIGHT"), 0);
    EXPECT_TRUE(cw_no_crowding());
    EXPECT_EQ(cw_mih_weight(), 9.0);
}

TEST(SwitchProcess, ConcurrentFirstQueriesAgree) {
    // The environment is set before any thread starts, because setenv may not run alongside code
    // that reads the environment.
    ASSERT_EQ(setenv("CW_METRICAL_ONSET_WEIGHT", "6.25", 1), 0);
    ASSERT_EQ(setenv("CW_NO_LIL_RESPREAD", "1", 1), 0);
    std::vector<double> weights(16);
    // Holds char and not bool, since vector<bool> packs its elements into shared bytes and writes
    // from different threads would race.
    std::vector<char> flags(16);
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
        // The index is captured by value because the loop goes on changing it. Each thread writes
        // only its own elements, and both vectors already have their full size, so nothing moves
        // under the threads.
        threads.emplace_back([i, &weights, &flags] {
            weights[i] = cw_metrical_onset_weight();
            flags[i] = cw_no_lil_respread() ? 1 : 0;
        });
    }
    // Joining comes before the checks, so that the threads' writes are complete and visible when
    // they are read.
    for (auto& t : threads) t.join();
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(weights[i], 6.25);
        EXPECT_EQ(flags[i], 1);
    }
}

}  // namespace
