// The audio thread's block work allocates nothing: every allocation made while processBlock runs
// on this thread is counted, through operator new and the C allocator (FluidSynth's).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "processor_harness.hpp"

namespace {

// Kept per thread, so that what other threads allocate meanwhile is not counted. Its constant
// initial value needs no start-up code, which matters because malloc can be called before main.
thread_local bool t_counting = false;
std::atomic<long> g_allocations{0};

// Runs inside the allocators, so it must not allocate: that would lead back here without end.
void note_allocation() {
    if (t_counting) g_allocations.fetch_add(1);
}

}  // namespace

// std::malloc below is the replacement in this file, so one `new` counts twice while counting is
// on. That does no harm where the expected count is 0. A size of 0 is raised to 1 because
// malloc(0) may give null, which operator new must not return.
void* operator new(std::size_t size) {
    note_allocation();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// Memory from the operators above comes from malloc, so free is its match. Releases are not
// counted.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

// The C library's own entry points. The replacements below call these, since calling malloc by its
// usual name would recurse.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void* malloc(std::size_t size) {
    note_allocation();
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
    note_allocation();
    return __libc_calloc(count, size);
}
// Counts each call, also one that could resize the block where it stands.
extern "C" void* realloc(void* p, std::size_t size) {
    note_allocation();
    return __libc_realloc(p, size);
}

namespace lumivox::plugin {
namespace {

// Runs `blocks` blocks with `input` in the first, counting what processBlock (or, `bypassed`,
// processBlockBypassed) allocates.
long allocations_in(LumivoxProcessor& p, int blocks, int n, const std::vector<testing::Message>& input = {},
                    bool bypassed = false) {
    juce::AudioBuffer<float> audio(2, n);
    juce::MidiBuffer midi;
    // Reserved before counting starts, so that events which processBlock adds fit without the
    // buffer growing; clear() empties it and keeps the storage.
    midi.ensureSize(16384);
    long total = 0;
    for (int b = 0; b < blocks; ++b) {
        audio.clear();
        midi.clear();
        if (b == 0) {
            for (const auto& m : input) {
                const juce::uint8 bytes[3] = {static_cast<juce::uint8>(m.bytes[0]), static_cast<juce::uint8>(m.bytes[1]),
                                              static_cast<juce::uint8>(m.bytes[2])};
                midi.addEvent(bytes, 3, m.sample);
            }
        }
        // Reset after the input is in place, and the flag encloses nothing but the call, so
        // filling the buffers does not count.
        g_allocations = 0;
        t_counting = true;
        if (bypassed) {
            p.processBlockBypassed(audio, midi);
        } else {
            p.processBlock(audio, midi);
        }
        t_counting = false;
        total += g_allocations.load();
    }
    return total;
}

// The loop's 4 beats are 96000 samples at the reader's default tempo and a rate of 48000, so a run
// of 200 blocks of 512, 102400 samples, is longer than one pass.
constexpr const char* kSixParts = R"({"perPartChannels":true,"loop":true,"loopLengthBeats":4,"clickOriginBeats":0,"notes":[
    {"pitch":60,"durationBeats":1,"voice":0},{"pitch":64,"startBeats":0.5,"durationBeats":1,"voice":1},
    {"pitch":67,"startBeats":1,"durationBeats":2,"voice":2},{"pitch":48,"durationBeats":4,"voice":3},
    {"pitch":72,"startBeats":2,"durationBeats":0.5,"voice":4},{"pitch":55,"startBeats":3,"durationBeats":1,"voice":5}]})";

TEST(AudioThread, BlocksAllocateNothingInAnyKindOfPlayback) {
    // The counter sees both allocators.
    g_allocations = 0;
    t_counting = true;
    // The volatile pointer keeps the compiler from dropping a malloc whose result is merely freed.
    void* volatile c_block = std::malloc(32);
    juce::MemoryBlock cpp_block(64);
    t_counting = false;
    std::free(c_block);
    // Fatal, because with a counter that sees nothing every check for 0 below would pass.
    ASSERT_GE(g_allocations.load(), 2);

    for (bool soundfont : {true, false}) {
        auto p = testing::prepared(48000, 512, soundfont);
        testing::ScriptedPlayHead head;
        p->setPlayHead(&head);
        p->set_metronome(2, 0.5);
        p->set_armed(true);
        p->set_part_program(1, 40);
        p->set_part_mix(2, 100, 30, 50, 10);
        p->set_preview_arrangement(kSixParts);
        p->set_live_arrangement(kSixParts);
        head.set(true, 0.0);
        EXPECT_EQ(allocations_in(*p, 200, 512, {{0, {0x90, 60, 100}}, {10, {0x80, 60, 0}}}), 0) << soundfont;
        // The key pressed here is not released, so the blocks after the bypass start with it held.
        EXPECT_EQ(allocations_in(*p, 50, 512, {{0, {0x90, 62, 100}}}, true), 0) << "bypassed, soundfont " << soundfont;
        EXPECT_EQ(allocations_in(*p, 50, 512), 0) << "on again, soundfont " << soundfont;
        head.set(false, 2.0);
        EXPECT_EQ(allocations_in(*p, 50, 512), 0) << "after the host stops, soundfont " << soundfont;
        // Keys held while it stands are struck again in the take as it rolls, and at each jump of
        // the position (a play head that stays at one beat jumps back every block).
        EXPECT_EQ(allocations_in(*p, 2, 512, {{0, {0x90, 64, 100}}, {5, {0x90, 65, 100}}}), 0) << soundfont;
        head.set(true, 8.0);
        EXPECT_EQ(allocations_in(*p, 20, 512), 0) << "rolling with keys held, soundfont " << soundfont;
        head.set(false, 2.0);
        p->stop_preview();
        EXPECT_EQ(allocations_in(*p, 50, 512), 0) << "the synthesiser's tail, soundfont " << soundfont;
        // Makes the processor run without a host position before its own clock starts. It also
        // drops the pointer to `head`, which is destroyed before the processor at the end of the
        // pass.
        p->setPlayHead(nullptr);
        p->start_clock(100, -4, 3, 4);
        // Inserts the extra member right after the opening brace, so the same notes are used with
        // midiOut set.
        p->set_preview_arrangement(std::string(kSixParts).replace(1, 0, "\"midiOut\":true,"));
        EXPECT_EQ(allocations_in(*p, 200, 512, {{3, {0x90, 60, 100}}}), 0) << "own clock, soundfont " << soundfont;
    }
}

}  // namespace
}  // namespace lumivox::plugin
