import { FilePlus, Folder, Music, Palette, Play, Settings as Gear, type LucideIcon } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { TitledDialog as Modal } from "../dialogs/TitledDialog";
import { tempoOnBlur, tempoWhileTyping } from "./tempoField";
import { UPDATES_OFF_TEXT } from "../updates/updates";
import { listedDevice } from "../native/listedDevice";
import { useMidiPorts } from "../native/useMidiPorts";
import { MIDI_SILENT_NOTE } from "../native/midiInput";
import "./settings-dialog.css";

// The settings the dialog shows, by their store names.
export interface DialogSettings {
  restoreSessionOnLaunch: boolean;
  confirmQuitWithUnsavedChanges: boolean;
  defaultTempo: number;
  defaultTimeSignature: [number, number];
  defaultSnapGrid: "1/4" | "1/8" | "1/16" | "off";
  defaultKey: string | null;
  defaultScale: string;
  defaultPreset: string;
  defaultVoiceCount: 1 | 2 | 3;
  defaultPlacement: "above" | "below" | "both";
  defaultInstrument: string;
  randomizeIncludesAdvancedShaping: boolean;
  chordLabelStyle: "names" | "numerals" | "both";
  chordShowBassNote: boolean;
  transportTimeDisplay: "bars" | "time";
  playheadFollowMode: "continuous" | "page";
  lightKeysDuringPlayback: boolean;
  hearNotesWhileEditing: boolean;
  playbackMetronome: boolean;
  recordMetronome: boolean;
  metronomeVolume: number;
  countInBars: 0 | 1 | 2;
  midiInputDeviceId: string | null;
  recordVelocityFromKeyboard: boolean;
  askBeforeReplacingNotes: boolean;
  pairNoteToKeep: "highest" | "loudest" | "first";
  dragDropSeparateTracks: boolean;
  defaultExportLocation: string | null;
  autoSave: boolean;
  autoSaveInterval: 1 | 2 | 5 | 10;
  projectFilesLocation: string | null;
  theme: "dark" | "light" | "system";
  uiScale: 90 | 100 | 110 | 125 | 150;
  animations: boolean;
  noteNaming: "follow-key" | "sharps" | "flats";
  noteLabels: "on" | "hover";
  transportShowSixteenths: boolean;
}

export interface SettingsAccess {
  values: DialogSettings;
  set: <K extends keyof DialogSettings>(key: K, value: DialogSettings[K]) => void;
  resetToDefaults: () => void;
}

export interface SettingsDialogProps {
  isOpen: boolean;
  onClose: () => void;
  settings: SettingsAccess;
  helpModeEnabled?: boolean;
  onToggleHelpMode?: () => void;
  contextualHelpEnabled?: boolean;
  onToggleContextualHelp?: () => void;
  onShowTutorialAgain?: () => void;
  onResetAllPreferences?: () => void;
  updateConsent?: "granted" | "declined" | null;
  onUpdateConsentChange?: (consent: "granted" | "declined") => void;
  // This copy cannot update itself: the row says so in place of the choice.
  updatesOff?: boolean;
  presets: { id: string; name: string }[];
  instruments: { id: string; name: string }[];
  scales: { id: string; name: string }[];
  desktop?: boolean;
  pickFolder?: (start: string | null) => Promise<string | null>;
  listMidiInputs?: () => Promise<{ id: string; name: string }[]>;
  onMidiDevicesChanged?: (listener: () => void) => () => void;
}

export const CATEGORIES = [
  ["general", "General"],
  ["new-projects", "New Projects"],
  ["harmony", "Harmony"],
  ["playback", "Playback & Recording"],
  ["files", "Files"],
  ["appearance", "Appearance"],
] as const;
const CATEGORY_ICONS: Record<(typeof CATEGORIES)[number][0], LucideIcon> = {
  general: Gear,
  "new-projects": FilePlus,
  harmony: Music,
  playback: Play,
  files: Folder,
  appearance: Palette,
};
type Category = (typeof CATEGORIES)[number][0];

const KEYS: [string, string][] = [
  ["C", "C"], ["G", "G"], ["D", "D"], ["A", "A"], ["E", "E"], ["B", "B"], ["F#", "F# / Gb"], ["C#", "C# / Db"], ["G#", "G# / Ab"], ["D#", "D# / Eb"], ["A#", "A# / Bb"], ["F", "F"],
];
const METERS = ["4/4", "3/4", "6/8", "2/4", "5/4", "12/8"];

// The chosen category stays while the page lives.
let lastCategory: Category = "general";

function Segmented<T extends string | number | boolean>(props: { label: string; value: T; choices: [T, string][]; onChange: (v: T) => void; testId?: string }) {
  return (
    <div role="group" aria-label={props.label} className="sd-seg" data-testid={props.testId}>
      {props.choices.map(([v, text]) => {
        const on = v === props.value;
        return (
          <button key={String(v)} type="button" aria-pressed={on} className={on ? (text === "Off" ? "sd-seg-on sd-seg-off" : "sd-seg-on") : undefined} onClick={() => props.onChange(v)}>
            {text}
          </button>
        );
      })}
    </div>
  );
}

function Row(props: { label: string; control: ReactNode; description?: string }) {
  return (
    <div className="sd-row">
      <div className="sd-row-main">
        <span className="sd-row-label">{props.label}</span>
        {props.control}
      </div>
      {props.description && <p className="sd-row-desc">{props.description}</p>}
    </div>
  );
}

function Section(props: { title: string; children: ReactNode[] }) {
  const rows = props.children.filter(Boolean);
  if (!rows.length) return null;
  return (
    <section className="sd-section">
      <h3>{props.title}</h3>
      <div className="sd-card">{rows}</div>
    </section>
  );
}

const onOff = (label: string, value: boolean, set: (v: boolean) => void) => <Segmented label={label} value={value} choices={[[true, "On"], [false, "Off"]]} onChange={set} />;

// Without a back end's list the playback section lists no keyboards.
const noPorts = () => Promise.resolve([]);
const noChanges = () => () => {};

export function SettingsDialog(props: SettingsDialogProps) {
  const [category, setCategory] = useState<Category>(lastCategory);
  const [confirmReset, setConfirmReset] = useState(false);
  const resetCancel = useRef<HTMLButtonElement>(null);
  const [tempoText, setTempoText] = useState(String(props.settings.values.defaultTempo));
  const s = props.settings.values;
  const set = props.settings.set;

  useEffect(() => setTempoText(String(s.defaultTempo)), [s.defaultTempo]);
  useEffect(() => {
    if (!props.isOpen) setConfirmReset(false);
  }, [props.isOpen]);
  const { ports, silent: midiSilent } = useMidiPorts(props.isOpen && category === "playback" && !!props.listMidiInputs, props.listMidiInputs ?? noPorts, props.onMidiDevicesChanged ?? noChanges);

  if (!props.isOpen) return null;
  const choose = (c: Category) => {
    lastCategory = c;
    setCategory(c);
  };
  const folderRow = (label: string, value: string | null, key: "defaultExportLocation" | "projectFilesLocation", description: string) =>
    props.desktop ? (
      <Row
        key={label}
        label={label}
        description={description}
        control={
          <span className="sd-folder">
            <span>{value ?? "Ask each time"}</span>
            <button type="button" onClick={async () => {
              const picked = await props.pickFolder?.(value);
              if (picked) set(key, picked);
            }}>
              Choose…
            </button>
            {value && (
              <button type="button" onClick={() => set(key, null)}>
                Clear
              </button>
            )}
          </span>
        }
      />
    ) : null;

  const pane: Record<Category, ReactNode> = {
    general: (
      <>
        <Section title="Startup & updates">
          {[
            <Row key="launch" label="On launch" control={<Segmented label="On launch behavior" value={s.restoreSessionOnLaunch} choices={[[false, "Start fresh"], [true, "Restore last session"]]} onChange={(v) => set("restoreSessionOnLaunch", v)} />} />,
            <Row key="quit" label="Ask before quitting" description="A reminder to save a file first. Your work comes back either way." control={<Segmented label="Ask before quitting with unsaved changes" value={s.confirmQuitWithUnsavedChanges} choices={[[true, "On"], [false, "Off"]]} onChange={(v) => set("confirmQuitWithUnsavedChanges", v)} />} />,
            props.updatesOff ? (
              <Row key="updates" label="Check for updates" description={UPDATES_OFF_TEXT} control={null} />
            ) : (
              <Row key="updates" label="Check for updates" description="Checks once a day. Nothing installs unless you choose to." control={<Segmented label="Check for updates automatically" value={props.updateConsent === "granted" ? "granted" : "declined"} choices={[["granted", "Automatically"], ["declined", "Never"]]} onChange={(v) => props.onUpdateConsentChange?.(v)} />} />
            ),
          ]}
        </Section>
        <Section title="Help">
          {[
            props.onToggleHelpMode && (
              <Row key="tips" label="Tooltips" description="Short explanations when you hover a control. Also in the Help menu." control={<Segmented label="Tooltips" value={!!props.helpModeEnabled} choices={[[true, "On"], [false, "Off"]]} onChange={(v) => v !== !!props.helpModeEnabled && props.onToggleHelpMode?.()} />} />
            ),
            props.onToggleContextualHelp && (
              <Row key="ctx" label="Contextual help" description="Markers next to controls that open the matching Help Center article." control={<Segmented label="Contextual help" value={!!props.contextualHelpEnabled} choices={[[true, "On"], [false, "Off"]]} onChange={(v) => v !== !!props.contextualHelpEnabled && props.onToggleContextualHelp?.()} />} />
            ),
            props.onShowTutorialAgain && (
              <Row key="tour" label="Guided tour" description="Starts the tour from the beginning. Also in the Help menu." control={<button type="button" data-testid="settings-show-tour" onClick={() => { props.onClose(); props.onShowTutorialAgain?.(); }}>Show it again</button>} />
            ),
          ]}
        </Section>
      </>
    ),
    "new-projects": (
      <>
        <Section title="Tempo & meter">
          {[
            <Row
              key="tempo"
              label="Tempo"
              control={
                <span>
                  <input
                    type="number"
                    min={20}
                    max={300}
                    step={1}
                    className="sd-tempo"
                    aria-label="Default tempo in beats per minute"
                    data-testid="default-tempo-input"
                    value={tempoText}
                    onChange={(e) => {
                      setTempoText(e.target.value);
                      const value = tempoWhileTyping(e.target.value);
                      if (value !== null) set("defaultTempo", value);
                    }}
                    onBlur={() => {
                      const value = tempoOnBlur(tempoText);
                      set("defaultTempo", value);
                      setTempoText(String(value));
                    }}
                  />{" "}
                  BPM
                </span>
              }
            />,
            <Row key="meter" label="Time signature" control={
              <select aria-label="Default time signature" data-testid="default-time-signature-select" value={s.defaultTimeSignature.join("/")} onChange={(e) => set("defaultTimeSignature", e.target.value.split("/").map(Number) as [number, number])}>
                {METERS.map((m) => <option key={m} value={m}>{m}</option>)}
              </select>
            } />,
            <Row key="snap" label="Snap grid" description="Where notes snap when you draw or move them in the piano roll." control={<Segmented label="Default snap grid" value={s.defaultSnapGrid} choices={[["1/4", "1/4"], ["1/8", "1/8"], ["1/16", "1/16"], ["off", "Off"]]} onChange={(v) => set("defaultSnapGrid", v)} />} />,
          ]}
        </Section>
        <Section title="Key">
          {[
            <Row key="key" label="Key" description={s.defaultKey ? "New projects start in this key, and detection leaves it alone." : "Detect reads it from the melody. Choose starts every project in one key."} control={<Segmented label="Key for new projects" value={s.defaultKey ? "choose" : "detect"} choices={[["detect", "Detect"], ["choose", "Choose"]]} onChange={(v) => set("defaultKey", v === "choose" ? s.defaultKey ?? "C" : null)} />} />,
            s.defaultKey && (
              <Row key="keysel" label="" control={
                <span className="sd-key">
                  <select aria-label="Default key" data-testid="default-key-select" value={s.defaultKey} onChange={(e) => set("defaultKey", e.target.value)}>
                    {KEYS.map(([id, label]) => <option key={id} value={id}>{label}</option>)}
                  </select>
                  <select aria-label="Default scale" data-testid="default-scale-select" value={s.defaultScale} onChange={(e) => set("defaultScale", e.target.value)}>
                    {props.scales.map((sc) => <option key={sc.id} value={sc.id}>{sc.name}</option>)}
                  </select>
                </span>
              } />
            ),
          ]}
        </Section>
      </>
    ),
    harmony: (
      <>
        <Section title="Starting harmony">
          {[
            <Row key="preset" label="Preset" control={
              <select aria-label="Default harmony preset" data-testid="default-preset-select" value={s.defaultPreset} onChange={(e) => set("defaultPreset", e.target.value)}>
                {props.presets.map((p) => <option key={p.id} value={p.id}>{p.name}</option>)}
              </select>
            } />,
            <Row key="voices" label="Voice count" control={<Segmented label="Default voice count" testId="default-voice-count" value={s.defaultVoiceCount} choices={[[1, "1"], [2, "2"], [3, "3"]]} onChange={(v) => {
              set("defaultVoiceCount", v);
              if (v === 1 && s.defaultPlacement === "both") set("defaultPlacement", "below");
            }} />} />,
            <Row key="placement" label="Placement" description="Where harmony voices sit relative to the melody." control={<Segmented label="Default placement" testId="default-placement" value={s.defaultPlacement} choices={s.defaultVoiceCount >= 2 ? [["above", "Above"], ["below", "Below"], ["both", "Both"]] : [["above", "Above"], ["below", "Below"]]} onChange={(v) => set("defaultPlacement", v)} />} />,
            <Row key="instrument" label="Instrument" description="The melody's starting sound. Change any track's sound from its button." control={
              <select aria-label="Default instrument" data-testid="default-instrument-select" value={s.defaultInstrument} onChange={(e) => set("defaultInstrument", e.target.value)}>
                {props.instruments.map((i) => <option key={i.id} value={i.id}>{i.name}</option>)}
              </select>
            } />,
          ]}
        </Section>
        <Section title="Dice">
          {[<Row key="dice" label="Include Advanced Shaping" description="When it's off, the dice changes only preset, voices and placement." control={onOff("Include Advanced Shaping in the dice", s.randomizeIncludesAdvancedShaping, (v) => set("randomizeIncludesAdvancedShaping", v))} />]}
        </Section>
        <Section title="Chord names">
          {[
            <Row key="labels" label="Chord labels" description="How the chord readout names chords: C, I, or C (I)." control={<Segmented label="Chord label style" value={s.chordLabelStyle} choices={[["names", "Friendly"], ["numerals", "Roman"], ["both", "Both"]]} onChange={(v) => set("chordLabelStyle", v)} />} />,
            <Row key="bass" label="Bass note" description={'Shows the lowest note when it isn\'t the root, like "C/E".'} control={<Segmented label="Bass note in chord names" value={s.chordShowBassNote} choices={[[false, "Off"], [true, "On"]]} onChange={(v) => set("chordShowBassNote", v)} />} />,
          ]}
        </Section>
      </>
    ),
    playback: (
      <>
        <Section title="Transport">
          {[
            <Row key="clock" label="Transport clock" description="Bars and beats (2.1.3) or clock time (0:04.5)." control={<Segmented label="Transport clock format" value={s.transportTimeDisplay} choices={[["bars", "Bars"], ["time", "Time"]]} onChange={(v) => set("transportTimeDisplay", v)} />} />,
            <Row key="follow" label="Follow the playhead" description="Smoothly keeps the playhead in view as it moves. By page leaves the grid still and turns a page at the right edge." control={<Segmented label="Follow the playhead" value={s.playheadFollowMode} choices={[["continuous", "Smoothly"], ["page", "By page"]]} onChange={(v) => set("playheadFollowMode", v)} />} />,
            <Row key="keys" label="Light up the keys as notes play" description="The piano keys show the color of each note while it sounds." control={onOff("Light up the keys as notes play", s.lightKeysDuringPlayback, (v) => set("lightKeysDuringPlayback", v))} />,
          ]}
        </Section>
        <Section title="Editing">
          {[<Row key="hear" label="Hear notes as you edit" description="Notes sound as you add, move or paint them. The piano keys always sound." control={onOff("Hear notes as you edit", s.hearNotesWhileEditing, (v) => set("hearNotesWhileEditing", v))} />]}
        </Section>
        <Section title="Metronome">
          {[
            <Row key="pm" label="During playback" control={onOff("Metronome during playback", s.playbackMetronome, (v) => set("playbackMetronome", v))} />,
            <Row key="rm" label="While recording" description="A click on each beat through the count-in and the take." control={onOff("Metronome while recording", s.recordMetronome, (v) => set("recordMetronome", v))} />,
            <Row key="vol" label="Volume" control={<span><input type="range" min={0} max={100} step={1} style={{ width: 140 }} aria-label="Metronome volume" data-testid="metronome-volume-slider" value={s.metronomeVolume} onChange={(e) => set("metronomeVolume", Number(e.target.value))} /> {s.metronomeVolume}%</span>} />,
            <Row key="count" label="Count-in" description="Bars of clicks before recording starts, so you can find the tempo." control={<Segmented label="Count-in bars" value={s.countInBars} choices={[[0, "Off"], [1, "1 bar"], [2, "2 bars"]]} onChange={(v) => set("countInBars", v)} />} />,
          ]}
        </Section>
        <Section title="MIDI input">
          {[
            <Row key="dev" label="Device" description={midiSilent ? MIDI_SILENT_NOTE : "The keyboard or controller Lumivox records from."} control={
              <select aria-label="MIDI input device" data-testid="midi-input-device-select" value={listedDevice(s.midiInputDeviceId, ports)} onChange={(e) => set("midiInputDeviceId", e.target.value || null)}>
                <option value="">{ports.length ? "Select a device…" : "No devices found"}</option>
                {ports.map((p) => <option key={p.id} value={p.id}>{p.name}</option>)}
              </select>
            } />,
            <Row key="vel" label="Use velocity from your keyboard" description="On keeps how hard you played. Off records every note at one strength." control={onOff("Use velocity from your keyboard", s.recordVelocityFromKeyboard, (v) => set("recordVelocityFromKeyboard", v))} />,
          ]}
        </Section>
      </>
    ),
    files: (
      <>
        <Section title="Importing">
          {[
            <Row key="drop" label="Dropping a file onto notes" description="Ask before a dropped or opened MIDI file replaces what's on the grid." control={<Segmented label="Dropping a file onto notes" value={s.askBeforeReplacingNotes} choices={[[true, "Ask first"], [false, "Just replace"]]} onChange={(v) => set("askBeforeReplacingNotes", v)} />} />,
            <Row key="pair" label="Importing two notes at once" description="When a melody you import has two notes that start together, Lumivox keeps one. Loudest keeps the one you played hardest, or the higher one if they're equally loud. Highest keeps the top note, the one a listener tends to follow. First keeps whichever sounded first." control={<Segmented label="Which note to keep when two start together" value={s.pairNoteToKeep} choices={[["highest", "Highest"], ["loudest", "Loudest"], ["first", "First"]]} onChange={(v) => set("pairNoteToKeep", v)} />} />,
          ]}
        </Section>
        <Section title="Exporting">
          {[
            <Row key="drag" label="Drag to DAW" description="Each voice on its own named track, or all on one. One file either way." control={<Segmented label="What a Drag to DAW drop lands as" value={s.dragDropSeparateTracks} choices={[[true, "Separate tracks"], [false, "One track"]]} onChange={(v) => set("dragDropSeparateTracks", v)} />} />,
            folderRow("Export folder", s.defaultExportLocation, "defaultExportLocation", "Where MIDI, PDF and MusicXML exports go by default."),
          ]}
        </Section>
        <Section title="Saving">
          {[
            <Row key="auto" label="Auto-save" description="Keeps a working copy as you go, in case the app closes unexpectedly." control={onOff("Enable auto-save", s.autoSave, (v) => set("autoSave", v))} />,
            s.autoSave && <Row key="int" label="Save interval" control={<Segmented label="Auto-save interval" value={s.autoSaveInterval} choices={[[1, "1m"], [2, "2m"], [5, "5m"], [10, "10m"]]} onChange={(v) => set("autoSaveInterval", v)} />} />,
            folderRow("Project folder", s.projectFilesLocation, "projectFilesLocation", "Where projects are saved. Leave it empty to use Documents/Lumivox."),
          ]}
        </Section>
      </>
    ),
    appearance: (
      <>
        <Section title="Look">
          {[
            <Row key="theme" label="Theme" description="System follows your computer's setting." control={<Segmented label="Color theme" value={s.theme} choices={[["dark", "Dark"], ["light", "Light"], ["system", "System"]]} onChange={(v) => set("theme", v)} />} />,
            <Row key="scale" label="Text and control size" description="Scales the whole window, like zooming a web page." control={<Segmented label="Text and control size" value={s.uiScale} choices={[[90, "90%"], [100, "100%"], [110, "110%"], [125, "125%"], [150, "150%"]]} onChange={(v) => set("uiScale", v)} />} />,
            <Row key="anim" label="Animations" control={onOff("Enable animations", s.animations, (v) => set("animations", v))} />,
          ]}
        </Section>
        <Section title="Labels">
          {[
            <Row key="naming" label="Note naming" description="Follow key spells notes the way the song's key does, like B♭ in F major." control={<Segmented label="Note naming" value={s.noteNaming} choices={[["follow-key", "Follow key"], ["sharps", "Sharps"], ["flats", "Flats"]]} onChange={(v) => set("noteNaming", v)} />} />,
            <Row key="nl" label="Note labels" description="Pitch names on the notes in the piano roll." control={<Segmented label="Note label display" value={s.noteLabels} choices={[["on", "On"], ["hover", "Hover only"]]} onChange={(v) => set("noteLabels", v)} />} />,
            <Row key="six" label="Sixteenths in the clock" description="Bar, beat and sixteenth (2.1.3), or just bar and beat (2.1)." control={onOff("Sixteenths in the clock", s.transportShowSixteenths, (v) => set("transportShowSixteenths", v))} />,
          ]}
        </Section>
      </>
    ),
  };

  return (
    <>
      <Modal title="Settings" onClose={props.onClose} testId="settings-dialog" hookIds={{ overlay: "settings-overlay", close: "settings-close", title: "settings-title" }} className="sd-dialog" showClose>
        <div className="sd-layout">
          <nav aria-label="Settings categories" className="sd-nav">
            {CATEGORIES.map(([id, label]) => {
              const Icon = CATEGORY_ICONS[id];
              return (
                <button key={id} type="button" aria-current={id === category ? "page" : undefined} onClick={() => choose(id)} data-testid={`settings-category-${id}`}>
                  <Icon size={15} aria-hidden="true" />
                  <span>{label}</span>
                </button>
              );
            })}
          </nav>
          <div className="sd-pane" data-testid="settings-panel">
            {pane[category]}
          </div>
        </div>
        <footer className="sd-footer">
          <button type="button" className="sd-quiet" onClick={() => setConfirmReset(true)} data-testid="settings-reset-defaults">
            Reset to Defaults
          </button>
        </footer>
      </Modal>
      {confirmReset && (
        <Modal title="Reset all settings?" onClose={() => setConfirmReset(false)} testId="settings-reset-dialog" hookIds={{ overlay: "settings-reset-overlay" }} className="sd-reset" maxWidth={400} initialFocusRef={resetCancel}>
          <p data-testid="settings-reset-body">Every setting goes back to its default, except Check for updates. Volume, looping and the guided tour reset too. Your projects aren't touched.</p>
          <div className="sd-footer">
            <button type="button" ref={resetCancel} onClick={() => setConfirmReset(false)} data-testid="settings-reset-cancel">
              Cancel
            </button>
            <button
              type="button"
              onClick={() => {
                setConfirmReset(false);
                (props.onResetAllPreferences ?? props.settings.resetToDefaults)();
              }}
              data-testid="settings-reset-confirm"
            >
              Reset
            </button>
          </div>
        </Modal>
      )}
    </>
  );
}
