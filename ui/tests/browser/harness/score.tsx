// A page that shows the notation view of a made-up arrangement, for timing the score:
// `?notes=N&voices=V&meter=3/4&beats=B` gives a melody of N notes to beat B and V voices under it.
import { createRoot } from "react-dom/client";
import NotationView, { type ViewProject } from "../../../src/score/view/NotationView";

const params = new URLSearchParams(location.search);
const count = Number(params.get("notes") ?? 1000);
const voices = Number(params.get("voices") ?? 6);
const [num, den] = (params.get("meter") ?? "4/4").split("/").map(Number);
// Held notes, dotted ones and quick ones, stretched so that the tune ends at `beats` (2,000 by default).
const rhythm = [1, 0.5, 0.5, 2, 1, 1.5, 0.5, 3, 2, 4, 1, 3];
const stretch = Number(params.get("beats") ?? 2000) / ((count / rhythm.length) * 20);
const melody = [];
for (let i = 0, at = 0; i < count; i++) {
  const d = rhythm[i % rhythm.length] * stretch;
  melody.push({ pitch: 67 + ((i * 5) % 12), start: at, duration: d, velocity: 0.8 });
  at += d;
}
const project: ViewProject = {
  tempo: 120,
  timeSignature: [num, den],
  key: "G",
  scale: "major",
  tracks: [
    { id: "melody", type: "melody", name: "Melody", notes: melody },
    ...Array.from({ length: voices }, (_, v) => ({
      id: `h${v}`,
      type: "harmony",
      name: `Harmony ${v + 1}`,
      notes: melody.map((n) => ({ ...n, pitch: n.pitch - 3 - 4 * v - (v >= 3 ? 5 : 0) })),
    })),
  ],
};
const started = performance.now();
(window as unknown as { __started: number }).__started = started;
createRoot(document.getElementById("root")!).render(<NotationView project={project} editable />);
