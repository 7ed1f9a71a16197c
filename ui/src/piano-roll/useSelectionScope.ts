// The selection follows the editing scope: references to tracks that left it are dropped, and a
// selected track that no longer exists gives way to the first track.
import { useEffect } from "react";
import type { RollCore } from "./rollCore";
import type { RollSlice } from "./viewState";

export function useSelectionScope(core: RollCore, state: RollSlice): void {
  const { v } = core;
  const { store } = core.live.props;

  useEffect(() => {
    const ids = new Set([state.selectedTrackId, ...state.auxSelectedTrackIds]);
    const kept = v.selection.filter((r) => ids.has(r.trackId));
    if (kept.length !== v.selection.length) core.setSelection(kept);
  }, [state.selectedTrackId, state.auxSelectedTrackIds, core, v]);

  useEffect(() => {
    const st = store.getState();
    const tracks = st.project.tracks;
    if (tracks.length && !tracks.some((t) => t.id === st.selectedTrackId)) st.setSelectedTrackId(tracks[0].id);
  }, [store, state.trackIds, state.selectedTrackId]);
}
