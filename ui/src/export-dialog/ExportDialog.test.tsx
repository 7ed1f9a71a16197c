import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ASKED_EACH_FILE, ExportDialog, exportDialogView, NO_VOICE_HINT, type ExportChoices, type ExportDialogProps } from "./ExportDialog";

afterEach(cleanup);

const voices = [
  { id: "m", name: "Melody" },
  { id: "h", name: "Harmony 1" },
];

describe("export dialog view", () => {
  it.each([
    ["no voices, kind score", { exportKind: "score", exportScoreFormat: "pdf" }, [], true, [], "x", { showKindChooser: false, showVoiceHint: true, exportDisabled: true, title: "Export Sheet Music" }],
    ["MusicXML hides Print", { exportKind: "score", exportScoreFormat: "musicxml" }, voices, true, [], "x", { showPrint: false, exportDisabled: false }],
    ["every voice left out", { exportKind: "score", exportScoreFormat: "pdf" }, voices, true, ["m", "h"], "x", { showVoiceHint: true, exportDisabled: true, printDisabled: true }],
    ["a blank name", { exportKind: "midi", exportScoreFormat: "pdf" }, voices, true, [], "   ", { exportDisabled: true, title: "Export MIDI", showKindChooser: true }],
    ["no score action", { exportKind: "midi", exportScoreFormat: "pdf" }, voices, false, [], "x", { showKindChooser: false }],
  ] as const)("%s", (_what, choices, scoreVoices, hasScoreAction, excluded, name, expected) => {
    expect(exportDialogView({ choices: choices as ExportChoices, scoreVoices: [...scoreVoices], hasScoreAction, excluded: [...excluded], name })).toMatchObject(expected);
  });
});

function Harness(props: Partial<ExportDialogProps> & { onExportScore: ExportDialogProps["onExportScore"] }) {
  const [name, setName] = useState("Lumivox");
  const [choices, setChoices] = useState<ExportChoices>({ exportKind: "midi", exportScoreFormat: "pdf" });
  return (
    <ExportDialog
      isOpen
      exportName={name}
      onExportNameChange={setName}
      exportMode="separate-tracks"
      onExportModeChange={() => {}}
      harmonyOnly={false}
      onHarmonyOnlyChange={() => {}}
      choices={choices}
      onChoicesChange={(c) => setChoices((old) => ({ ...old, ...c }))}
      onClose={props.onClose ?? (() => {})}
      scoreVoices={voices}
      {...props}
    />
  );
}

describe("export dialog", () => {
  it("exports sheet music with the voices left out and closes", async () => {
    const onExportScore = vi.fn();
    const onClose = vi.fn();
    render(<Harness onExportScore={onExportScore} onClose={onClose} />);
    fireEvent.click(screen.getByTestId("export-kind-score"));
    expect(screen.getByText("Export Sheet Music")).toBeTruthy();
    expect(screen.getByTestId("export-print")).toBeTruthy();
    fireEvent.click(screen.getByTestId("export-format-musicxml"));
    expect(screen.queryByTestId("export-print")).toBeNull();
    fireEvent.click(screen.getByTestId("export-voice-h"));
    fireEvent.click(screen.getByTestId("export-submit"));
    await vi.waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(onExportScore).toHaveBeenCalledWith("musicxml", "Lumivox", ["h"], { directoryHandle: null, print: false });
  });

  it("does nothing for a blank name, even on Enter, and asks for a voice when all are left out", () => {
    const onExportScore = vi.fn();
    render(<Harness onExportScore={onExportScore} />);
    fireEvent.click(screen.getByTestId("export-kind-score"));
    fireEvent.change(screen.getByTestId("export-name"), { target: { value: "   " } });
    expect((screen.getByTestId("export-submit") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.submit(screen.getByTestId("export-name").closest("form")!);
    expect(onExportScore).not.toHaveBeenCalled();
    fireEvent.change(screen.getByTestId("export-name"), { target: { value: "Song" } });
    fireEvent.click(screen.getByTestId("export-voice-m"));
    fireEvent.click(screen.getByTestId("export-voice-h"));
    expect(screen.getByTestId("export-voice-hint").textContent).toBe(NO_VOICE_HINT);
    expect((screen.getByTestId("export-print") as HTMLButtonElement).disabled).toBe(true);
  });

  it.each([
    ["a letter under 100,000 accents keeps what the export reads of it", "a" + "\u0301".repeat(100_000), "a" + "\u0301".repeat(31)],
    ["a long name of letters is kept whole", "Waltz ".repeat(40), "Waltz ".repeat(40)],
  ])("the name field: %s", async (_name, typed, kept) => {
    const onExportScore = vi.fn();
    render(<Harness onExportScore={onExportScore} choices={{ exportKind: "score", exportScoreFormat: "musicxml" }} />);
    fireEvent.change(screen.getByTestId("export-name"), { target: { value: typed } });
    expect((screen.getByTestId("export-name") as HTMLInputElement).value).toBe(kept);
    fireEvent.click(screen.getByTestId("export-submit"));
    await vi.waitFor(() => expect(onExportScore).toHaveBeenCalledWith("musicxml", kept, [], { directoryHandle: null, print: false }));
  });

  const pickNothing = async (): Promise<string | null> => null;
  it.each([
    ["the desktop shows its folder and picks another", false, "/home/u/Exports", "/home/u/Exports", true, true],
    ["without a folder of its own the desktop names Downloads", false, null, "Downloads folder", true, false],
    ["a host that asks in its save dialog names no folder", true, "/home/u/Exports", ASKED_EACH_FILE, false, false],
  ])("the location: %s", (_name, savesThroughDialog, location, shown, browse, lit) => {
    render(<Harness onExportScore={undefined} desktop pickDesktopFolder={pickNothing} defaultExportLocation={location} savesThroughDialog={savesThroughDialog} />);
    expect([screen.getByTestId("export-location").textContent, !!screen.queryByTestId("export-browse"), !!document.querySelector(".xd-hint")]).toEqual([shown, browse, false]);
    // The folder icon takes the success colour once there is a folder to write into.
    expect(screen.getByTestId("export-location-icon").classList.contains("xd-folder-icon--chosen")).toBe(lit);
  });

  it("renders voice names as text", () => {
    render(<Harness onExportScore={vi.fn()} scoreVoices={[{ id: "x", name: "<img src=x onerror=alert(1)>" }]} choices={{ exportKind: "score", exportScoreFormat: "pdf" }} />);
    expect(document.querySelector("img")).toBeNull();
    expect(screen.getByText("<img src=x onerror=alert(1)>")).toBeTruthy();
  });
});
