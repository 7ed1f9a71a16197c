// Inside the plug-in: keeps the plug-in's live arrangement what the panel shows. After a change
// that alters what would sound (a Generate, notes, chords, mute, solo, instruments), once the
// changes have settled and no drag is open, the arrangement is installed again (cwLiveStart);
// when the harmony is cleared it is taken away (cwLiveStop). Nothing is sent for a change that
// leaves the arrangement as it was, nor for the arrangement the plug-in already plays (installing
// it again would cut the notes it holds while the host rolls). What the output plays is what the
// panel shows: a panel without a harmony takes away whatever the plug-in may hold, also an
// arrangement the host restored that the panel does not show.
import type { Project } from "../playback/projectTypes";
import { liveArrangementText } from "./liveArrangement";

export interface LiveSyncDeps {
  call(name: string, ...params: unknown[]): Promise<unknown>;
  project(): Project;
  subscribeProject(listener: () => void): () => void;
  gestureOpen(): boolean;
  subscribeGesture(listener: () => void): () => void;
  // What the plug-in is known to hold already: an arrangement's text, null for none, undefined
  // when it is not known.
  held?: string | null;
  // Told of each arrangement sent (null: the arrangement was taken away).
  onSent?(text: string | null): void;
  // How long changes must rest before the arrangement is sent again.
  settleMs?: number;
}

export interface LiveSync {
  stop(): void;
  // Sends what the panel shows now if the plug-in does not hold it, also during a drag (the page
  // is asked for everything it has); settles once the plug-in has taken it.
  flush(): Promise<unknown>;
}

export const LIVE_SETTLE_MS = 250;

export function startLiveSync(deps: LiveSyncDeps): LiveSync {
  const settleMs = deps.settleMs ?? LIVE_SETTLE_MS;
  // What the plug-in holds from this panel, as far as it is known.
  let sent: string | null | undefined = deps.held;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const sendNow = (): Promise<unknown> => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
    const text = liveArrangementText(deps.project());
    if (text === sent) return Promise.resolve();
    sent = text;
    deps.onSent?.(text);
    return (text === null ? deps.call("cwLiveStop") : deps.call("cwLiveStart", text)).catch(() => {});
  };
  const settled = () => {
    timer = undefined;
    if (deps.gestureOpen()) return; // the gesture's end sends
    void sendNow();
  };
  const schedule = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = setTimeout(settled, settleMs);
  };

  const unsubscribeProject = deps.subscribeProject(schedule);
  const unsubscribeGesture = deps.subscribeGesture(() => {
    if (!deps.gestureOpen()) schedule();
  });
  schedule();
  return {
    stop() {
      if (timer !== undefined) clearTimeout(timer);
      unsubscribeProject();
      unsubscribeGesture();
    },
    flush: sendNow,
  };
}
