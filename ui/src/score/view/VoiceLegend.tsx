// The key to the voice colours: a dot in each shown track's colour beside its name. The notes
// themselves say their voice to a screen reader, so the legend is for the eye only.
import { trackColorVar } from "../../piano-roll/trackColors";
import type { Track as ColorTrack } from "../../playback/projectTypes";
import { shortName } from "../../text/characters";
import type { ViewTrack } from "./NotationView";

export function VoiceLegend({ shown, projectTracks }: { shown: ViewTrack[]; projectTracks: ViewTrack[] }) {
  const tracks = projectTracks as unknown as ColorTrack[];
  return (
    <ul className="nv-legend" aria-hidden="true" data-testid="notation-legend">
      {shown.map((t) => (
        <li key={t.id} className="nv-legend-item" data-track-id={t.id}>
          <span className="nv-legend-dot" style={{ background: trackColorVar(t as unknown as ColorTrack, tracks) }} />
          <span className="nv-legend-name">{shortName(t.name)}</span>
        </li>
      ))}
    </ul>
  );
}
