// Letting go of an output stream whose device may not let go of it: the release runs on a thread
// of its own, and the caller waits for it only a bounded time.
#pragma once
#include <chrono>
#include <functional>

namespace lumivox::audio {

// How long releasing a stream waits for its device. A server that has stopped or stalled answers
// no request, so closing its client never returns while it stays so.
inline constexpr std::chrono::milliseconds kStreamCloseWait{750};

// Runs `release` on a thread of its own and waits for it up to kStreamCloseWait. A device that has
// not let go by then keeps that thread, and all that `release` holds, for as long as it takes
// (for ever, for a server that is gone mid-drain), so that neither the program's end nor a
// rebuild waits on it. Without a thread, `release` runs here.
void release_stream(std::function<void()> release);

}  // namespace lumivox::audio
