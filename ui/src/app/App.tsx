import { useEffect, useState } from "react";
import { inDesktopShell, invoke, listen } from "../bridge/shell";
import { demoGenerationRequest } from "./demoRequest";
import { preloadScore, ScorePanel } from "../score/ScorePanel";
import { HelpLayer } from "../help/HelpLayer";
import { buildChordTimeline, modeOfScale, parseKeyName } from "../music";
import type { ViewProject } from "../score/view/NotationView";
import { publishAppEvent } from "../tutorial/appEvents";
import { TutorialProvider, useTutorialContext } from "../tutorial/TutorialProvider";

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

const MAJOR = [0, 2, 4, 5, 7, 9, 11];
const MINOR = [0, 2, 3, 5, 7, 8, 10];

// The sample request, carrying the melody, key and tempo of the arrangement on screen when there is one.
function generationRequest(seed: number, project: ViewProject | null): Record<string, unknown> {
  const request = demoGenerationRequest(seed);
  const melody = project?.tracks.find((t) => t.type === "melody");
  if (!project || !melody?.notes.length) return request;
  const tonic = parseKeyName(project.key);
  const minor = modeOfScale(project.scale) === "minor";
  const input = request.input as Record<string, unknown>;
  const melodyNotes = melody.notes.map((n, i) => ({ id: `m${i + 1}`, pitch: n.pitch, start: n.start, duration: n.duration, velocity: n.velocity ?? 0.8 }));
  return {
    ...request,
    phrases: [],
    input: {
      ...input,
      melodyNotes,
      melodyPitches: melodyNotes.map((n) => n.pitch),
      tempo: project.tempo,
      meter: `${project.timeSignature[0]}/${project.timeSignature[1]}`,
      ...(tonic >= 0 ? { tonic, isMinor: minor, scalePitchClasses: (minor ? MINOR : MAJOR).map((iv) => (tonic + iv) % 12) } : {}),
    },
  };
}

// The first screen: engine information and a Generate button wired through the bridge.
export function App() {
  const [arrangement, setArrangement] = useState<ViewProject | null>(null);
  const [showScore, setShowScore] = useState(false);
  return (
    <TutorialProvider
      hasNotes={!!arrangement?.tracks.some((t) => t.notes.length)}
      onLoadProject={(project) => {
        setArrangement(project);
        setShowScore(true);
      }}
      onFinish={(outcome) =>
        outcome === "clear" &&
        setArrangement((old) => (old ? { ...old, tracks: old.tracks.filter((t) => t.type === "melody").map((t) => ({ ...t, notes: [] })) } : old))
      }
      isMelodyVisible={() => {
        const workspace = document.querySelector("[data-tutorial=piano-roll-workspace]");
        if (workspace?.querySelector("[data-lv-ref]")) return true;
        // The score is still loading its code and fonts or drawing.
        return workspace && !workspace.querySelector("[data-testid=notation-score] svg") ? "loading" : false;
      }}
    >
      <Workspace arrangement={arrangement} setArrangement={setArrangement} showScore={showScore} setShowScore={setShowScore} />
    </TutorialProvider>
  );
}

function Workspace({
  arrangement,
  setArrangement,
  showScore,
  setShowScore,
}: {
  arrangement: ViewProject | null;
  setArrangement: (p: ViewProject | null) => void;
  showScore: boolean;
  setShowScore: (f: (on: boolean) => boolean) => void;
}) {
  const tutorial = useTutorialContext();
  const [info, setInfo] = useState<CoreInfo | null>(null);
  const [status, setStatus] = useState("Connecting to the engine…");
  const [result, setResult] = useState<string>("");
  const [openedFiles, setOpenedFiles] = useState<string[]>([]);

  useEffect(() => {
    const idle = window.setTimeout(preloadScore, 200);
    return () => window.clearTimeout(idle);
  }, []);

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
      const request = generationRequest(seed, arrangement);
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
        key: arrangement?.key ?? "C",
        scale: arrangement?.scale ?? "major",
        tracks: [
          { id: "melody", name: "Melody", type: "melody", notes: input.melodyNotes.map(({ pitch, start, duration, velocity }) => ({ pitch, start, duration, velocity })) },
          ...answer.output.voices.map((v, i) => ({ id: v.id, name: `Harmony ${i + 1}`, type: "harmony", notes: v.notes, chordTimeline })),
        ],
      });
      setStatus("Generated.");
      publishAppEvent({ type: "harmony.generate.succeeded" });
    } catch (e) {
      setStatus((e as Error).message);
      publishAppEvent({ type: "harmony.generate.failed", message: (e as Error).message });
    }
  };

  return (
    <main className="app-shell">
      <header className="app-header">
        <h1 className="app-title">Lumivox</h1>
        <HelpLayer onStatus={setStatus} onShowTutorial={tutorial.startTutorial} />
      </header>
      <p className="app-status" data-testid="status">
        {status}
      </p>
      {info && (
        <p className="app-engine" data-testid="engine-info">
          {info.crate} {info.version} (protocol {info.protocol})
        </p>
      )}
      <button className="app-generate" data-testid="generate" data-tutorial="generate-button" onClick={generate} disabled={!info}>
        Generate
      </button>
      {result && <p data-testid="generate-result">{result}</p>}
      {arrangement && (
        <button data-testid="open-score" onClick={() => setShowScore((on) => !on)}>
          {showScore ? "Hide score" : "Show score"}
        </button>
      )}
      <div className="app-workspace" data-tutorial="piano-roll-workspace">
        {arrangement && showScore && <ScorePanel project={arrangement} onStatus={setStatus} onProjectChange={setArrangement} />}
      </div>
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
