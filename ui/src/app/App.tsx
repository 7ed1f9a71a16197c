import { useEffect, useState } from "react";
import { inDesktopShell, invoke, listen } from "../bridge/shell";
import { demoGenerationRequest } from "./demoRequest";
import { ScorePanel } from "../score/ScorePanel";
import { HelpLayer } from "../help/HelpLayer";
import { buildChordTimeline } from "../music";
import type { ViewProject } from "../score/view/NotationView";

interface CoreInfo {
  crate: string;
  version: string;
  protocol: number;
}

interface AnswerNote {
  pitch: number;
  start: number;
  duration: number;
  velocity?: number;
}

interface GenerateAnswer {
  output: {
    voices: { id: string; notes: AnswerNote[] }[];
    chordRoots?: number[];
    chordQualities?: string[];
    chordPitchClassesByPosition?: number[][];
  };
  route: string;
  draws: number | null;
}

// The first screen: engine information and a Generate button wired through the bridge.
export function App() {
  const [info, setInfo] = useState<CoreInfo | null>(null);
  const [status, setStatus] = useState("Connecting to the engine…");
  const [result, setResult] = useState<string>("");
  const [openedFiles, setOpenedFiles] = useState<string[]>([]);
  const [arrangement, setArrangement] = useState<ViewProject | null>(null);
  const [showScore, setShowScore] = useState(false);

  useEffect(() => {
    if (!inDesktopShell()) {
      setStatus("Open Lumivox in the desktop application to generate harmony.");
      return;
    }
    invoke<CoreInfo>("cantor_core_info")
      .then((i) => {
        setInfo(i);
        setStatus("Ready.");
      })
      .catch((e: Error) => setStatus(`The engine did not answer: ${e.message}`));
    const fetchOpened = () =>
      invoke<string[]>("take_opened_files")
        .then((paths) => paths.length && setOpenedFiles((old) => [...old, ...paths]))
        .catch(() => {});
    fetchOpened();
    return listen("lvx:opened-files", fetchOpened);
  }, []);

  const generate = async () => {
    setStatus("Generating…");
    try {
      const seed = (Math.random() * 2 ** 32) >>> 0;
      const request = demoGenerationRequest(seed);
      const answer = await invoke<GenerateAnswer>("plan_generate_full", { request });
      setResult(`${answer.output.voices.length} voices by ${answer.route}`);
      const input = request.input as { melodyNotes: AnswerNote[]; tempo?: number; meter?: string };
      const chordTimeline = buildChordTimeline({
        melodyNotes: input.melodyNotes,
        chordRoots: answer.output.chordRoots ?? [],
        chordQualities: answer.output.chordQualities,
        chordPitchClassesByPosition: answer.output.chordPitchClassesByPosition,
      });
      const meter = /^(\d+)\/(\d+)$/.exec(input.meter ?? "4/4");
      setArrangement({
        tempo: input.tempo ?? 120,
        timeSignature: meter ? [Number(meter[1]), Number(meter[2])] : [4, 4],
        key: "C",
        scale: "major",
        tracks: [
          { id: "melody", name: "Melody", type: "melody", notes: input.melodyNotes.map(({ pitch, start, duration, velocity }) => ({ pitch, start, duration, velocity })) },
          ...answer.output.voices.map((v, i) => ({ id: v.id, name: `Harmony ${i + 1}`, type: "harmony", notes: v.notes, chordTimeline })),
        ],
      });
      setStatus("Generated.");
    } catch (e) {
      setStatus((e as Error).message);
    }
  };

  return (
    <main className="app-shell">
      <header className="app-header">
        <h1 className="app-title">Lumivox</h1>
        <HelpLayer onStatus={setStatus} />
      </header>
      <p className="app-status" data-testid="status">
        {status}
      </p>
      {info && (
        <p className="app-engine" data-testid="engine-info">
          {info.crate} {info.version} (protocol {info.protocol})
        </p>
      )}
      <button className="app-generate" data-testid="generate" onClick={generate} disabled={!info}>
        Generate
      </button>
      {result && <p data-testid="generate-result">{result}</p>}
      {arrangement && (
        <button data-testid="open-score" onClick={() => setShowScore((on) => !on)}>
          {showScore ? "Hide score" : "Show score"}
        </button>
      )}
      {arrangement && showScore && (
        <ScorePanel project={arrangement} onStatus={setStatus} onProjectChange={setArrangement} />
      )}
      {openedFiles.length > 0 && (
        <ul data-testid="opened-files">
          {openedFiles.map((p) => (
            <li key={p}>{p}</li>
          ))}
        </ul>
      )}
    </main>
  );
}
