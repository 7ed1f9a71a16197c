// Help content compiled into the interface: sections, written articles and preset articles.
import profiles from "../data/style-profiles.json";

export type HelpBlock =
  | { kind: "heading"; text: string }
  | { kind: "paragraph"; text: string; emphasis?: boolean }
  | { kind: "callout"; title: string; text: string }
  | { kind: "bullets"; items: string[] }
  | { kind: "moduleGrid"; title?: string; items: { title: string; text: string; meta?: string }[] }
  | { kind: "comparison"; title?: string; variant?: "connected"; items: { label?: string; title?: string; text: string }[] }
  | { kind: "visualGuide"; variant: "workflow-loop" | "placement" | "voice-density" | "transport-readout"; title: string; caption: string };

export interface HelpArticle {
  id: string;
  sectionId: string;
  title: string;
  eyebrow: string;
  summary: string;
  keywords: string[];
  blocks: HelpBlock[];
  relatedArticleIds: string[];
}

export interface HelpSection {
  id: string;
  title: string;
  summary: string;
  articleIds: string[];
}

export interface PresetHelp {
  groupId: string;
  bestFor: string;
  plainEnglish: string;
  musicalIdea: string;
  listenFor: string;
  tryWhen: string;
  controls: string;
  howItAdapts: string;
  watchFor: string;
  musicianNotes: string[];
  tags: string[];
  keywords: string[];
  relatedPresets: string[];
}

export interface PresetHelpGroup {
  id: string;
  title: string;
  summary: string;
  cue: string;
  presetIds: string[];
}

export const isMac = () => typeof navigator !== "undefined" && navigator.userAgent.includes("Mac");
export const modKey = () => (isMac() ? "Cmd" : "Ctrl");

export const PRESET_GROUPS: PresetHelpGroup[] = [
  { id: "interval-harmony", title: "Interval Harmony", summary: "Close, wide, and power-interval support that follows the melody clearly.", cue: "Best when you want the melody to stay in front.", presetIds: ["simple-harmony-3rds", "simple-harmony-6ths", "simple-harmony-octaves-fifths"] },
  { id: "chord-support", title: "Chord Support", summary: "Fuller harmonic beds for lift, warmth, and section-building.", cue: "Best when the section needs a stronger harmonic floor.", presetIds: ["basic-triads", "smooth-pop-chords", "gospel-voicings"] },
  { id: "movement-line-writing", title: "Movement & Line Writing", summary: "Independent lines, part-writing, and tight vocal-style blend.", cue: "Best when the harmony should feel arranged rather than simply stacked.", presetIds: ["four-part-satb", "counterpoint", "close-harmony"] },
  { id: "color-foundation", title: "Color & Foundation", summary: "Open textures, modern color, and grounding bass support.", cue: "Best when the arrangement needs atmosphere, space, or weight.", presetIds: ["open-harmony-3rds", "quartal-voicings", "pedal-bass"] },
];

export const PRESET_ORDER = [
  "simple-harmony-3rds", "simple-harmony-6ths", "simple-harmony-octaves-fifths", "open-harmony-3rds", "basic-triads", "four-part-satb",
  "smooth-pop-chords", "counterpoint", "quartal-voicings", "close-harmony", "gospel-voicings", "pedal-bass",
];

const groupOf = (id: string) => PRESET_GROUPS.find((g) => g.presetIds.includes(id))!.id;

function preset(id: string, bestFor: string, plainEnglish: string, tags: string[], related: string[], extra: Partial<PresetHelp> = {}): PresetHelp {
  return {
    groupId: groupOf(id),
    bestFor,
    plainEnglish,
    musicalIdea: extra.musicalIdea ?? "Each harmony note is chosen against the chord under the melody, so the line stays in the key.",
    listenFor: extra.listenFor ?? "How closely the harmony follows the melody's rhythm.",
    tryWhen: extra.tryWhen ?? "The melody is settled and you want support that does not compete with it.",
    controls: extra.controls ?? "Voices and Placement decide how many parts there are and where they sit.",
    howItAdapts: extra.howItAdapts ?? "At cadences and leaps it picks the nearest note that still fits the chord.",
    watchFor: extra.watchFor ?? "Very fast melodies can make any harmony feel busy; try fewer voices.",
    musicianNotes: extra.musicianNotes ?? ["Works best with a clean, single-line melody."],
    tags,
    keywords: extra.keywords ?? [],
    relatedPresets: related,
  };
}

export const PRESET_HELP: Record<string, PresetHelp> = {
  "simple-harmony-3rds": preset("simple-harmony-3rds", "Clean folk, pop, and country-style support.", "Adds a close harmony line a diatonic third above or below the melody.", ["Parallel 3rds", "Close duet", "Safe start"], ["simple-harmony-6ths", "open-harmony-3rds", "close-harmony"]),
  "simple-harmony-6ths": preset("simple-harmony-6ths", "Sweet, open duets.", "Adds a line a sixth away from the melody.", ["Parallel 6ths", "Duet"], ["simple-harmony-3rds", "open-harmony-3rds"]),
  "simple-harmony-octaves-fifths": preset("simple-harmony-octaves-fifths", "Rock and anthem doubling.", "Doubles the melody in octaves and fifths for weight.", ["Power", "Doubling"], ["pedal-bass", "basic-triads"]),
  "open-harmony-3rds": preset("open-harmony-3rds", "Airy pads behind a lead.", "Spreads thirds an octave apart so the texture breathes.", ["Open voicing", "Spacious"], ["simple-harmony-3rds", "quartal-voicings"]),
  "basic-triads": preset("basic-triads", "A full chord bed under any melody.", "Writes plain three-note chords that follow the harmony.", ["Triads", "Chords"], ["smooth-pop-chords", "four-part-satb"]),
  "four-part-satb": preset("four-part-satb", "Choir and hymn textures.", "Writes soprano, alto, tenor and bass parts with classic voice leading.", ["SATB", "Choir", "Voice leading"], ["counterpoint", "basic-triads"]),
  "smooth-pop-chords": preset("smooth-pop-chords", "Modern pop beds.", "Keeps common tones and moves inner voices by step.", ["Pop", "Smooth"], ["basic-triads", "gospel-voicings"]),
  counterpoint: preset("counterpoint", "Independent lines that answer the melody.", "Writes a second melody that moves against the first.", ["Counterpoint", "Independent line"], ["four-part-satb", "close-harmony"]),
  "quartal-voicings": preset("quartal-voicings", "Modern, open colour.", "Stacks fourths instead of thirds.", ["Fourths", "Modern"], ["open-harmony-3rds", "pedal-bass"]),
  "close-harmony": preset("close-harmony", "Tight vocal-group blend.", "Keeps every part within an octave of the melody.", ["Close harmony", "Vocal"], ["simple-harmony-3rds", "four-part-satb"]),
  "gospel-voicings": preset("gospel-voicings", "Rich, warm gospel colour.", "Adds sevenths and extensions in gospel-style voicings.", ["Gospel", "Extensions"], ["smooth-pop-chords", "basic-triads"]),
  "pedal-bass": preset("pedal-bass", "A grounding drone.", "Holds a bass note under the melody while the harmony moves above it.", ["Pedal", "Drone", "Bass"], ["simple-harmony-octaves-fifths", "quartal-voicings"]),
};

const styleName = (id: string) => (profiles as Record<string, { name?: string }>)[id]?.name ?? id;

function presetArticle(id: string): HelpArticle {
  const p = PRESET_HELP[id];
  return {
    id: `preset-${id}`,
    sectionId: "harmony-presets",
    title: styleName(id),
    eyebrow: "Harmony Preset",
    summary: p.bestFor,
    keywords: [styleName(id), p.bestFor, p.plainEnglish, p.musicalIdea, p.listenFor, p.tryWhen, p.controls, p.howItAdapts, p.watchFor, ...p.tags, ...p.keywords],
    blocks: [
      { kind: "paragraph", text: p.bestFor, emphasis: true },
      { kind: "comparison", title: "The idea", variant: "connected", items: [{ text: p.plainEnglish }, { text: p.musicalIdea }] },
      {
        kind: "moduleGrid",
        title: "Using this preset",
        items: [
          { title: "Listen for", text: p.listenFor },
          { title: "Use when", text: p.tryWhen },
          { title: "Controls", text: p.controls },
          { title: "How it adapts", text: p.howItAdapts },
        ],
      },
      { kind: "heading", text: "Notes" },
      { kind: "bullets", items: p.musicianNotes },
      { kind: "callout", title: "Watch for", text: p.watchFor },
    ],
    relatedArticleIds: ["preset-overview", ...p.relatedPresets.map((r) => `preset-${r}`)],
  };
}

const a = (id: string, title: string, eyebrow: string, sectionId: string, summary: string, blocks: HelpBlock[], keywords: string[] = [], related: string[] = []): HelpArticle => ({
  id,
  sectionId,
  title,
  eyebrow,
  summary,
  keywords,
  blocks,
  relatedArticleIds: related,
});

export const TEST_SOUND_HINT =
  "Not hearing anything? If the top of the window says Loading sounds…, give it a moment. Otherwise Help menu → Test Sound plays a quick note so you can confirm your audio output.";

export function writtenArticles(): HelpArticle[] {
  const mod = modKey();
  return [
    a("what-lumivox-is", "Creating With Lumivox", "Overview", "getting-started", "Lumivox writes harmony for a melody you play, import or draw.", [
      { kind: "paragraph", text: "Bring a melody, choose a preset, and Lumivox writes the harmony parts around it. You can edit every note afterwards." },
      { kind: "visualGuide", variant: "workflow-loop", title: "The loop", caption: "Melody, preset, MIDI, export: go round as often as you like." },
    ], ["overview", "start", "harmony"], ["build-first-harmony"]),
    a("build-first-harmony", "Getting Started", "Guided Path", "getting-started", "From a melody to your first harmony in a few steps.", [
      { kind: "bullets", items: ["Play, import or draw a melody.", "Pick a preset and the number of voices.", "Press Generate, then listen and edit."] },
      { kind: "callout", title: "Two things worth knowing", text: `Generate can be pressed again for a new take; undo brings the last one back. ${TEST_SOUND_HINT}` },
    ], ["generate", "first", "start"], ["preset-overview", "voices-control"]),
    a("import-midi-basics", "Import MIDI", "Melody Input", "midi-projects", "Bring a melody in from a MIDI file.", [
      { kind: "paragraph", text: "Open a Standard MIDI File or drop it on the grid. Lumivox keeps one line and detects the key." },
    ], ["midi", "import", "file"], ["export-midi-basics"]),
    a("preset-overview", "Harmony Presets Explained", "Presets", "harmony-presets", "Each preset is a way of writing harmony; pick the one that fits the song.", [
      { kind: "paragraph", text: "Presets are grouped by what they do for the arrangement." },
    ], ["preset", "style"], []),
    ...PRESET_ORDER.map(presetArticle),
    a("placement-control", "Placement", "Above, Below, or Both", "harmony-controls", "Where the harmony voices sit relative to the melody.", [
      { kind: "visualGuide", variant: "placement", title: "Placement", caption: "Above, below or around the melody." },
    ], ["above", "below", "both"], ["voices-control"]),
    a("voices-control", "Voices", "Thickness & Density", "harmony-controls", "How many harmony parts are written.", [
      { kind: "visualGuide", variant: "voice-density", title: "Voices", caption: "More voices make a fuller sound." },
    ], ["voices", "parts", "density"], ["placement-control"]),
    a("replace-add-layer", "Replace Vs Add Layer", "Harmony Layering", "harmony-controls", "Replace the harmony with each pass, or add a new layer.", [
      { kind: "paragraph", text: "Replace swaps the old harmony for the new one; Add Layer keeps both." },
    ], ["layer", "replace"], []),
    a("key-scale-lock", "Key, Scale, and Scale Lock", "Tonal Center", "harmony-controls", "The key the harmony is written in, and how Scale Lock keeps edits in it.", [
      { kind: "paragraph", text: "Lumivox detects the key from the melody; you can choose another one at any time." },
    ], ["key", "scale", "lock", "detect"], []),
    a("advanced-shaping", "Advanced Shaping", "Fine-Tuning", "harmony-controls", "Spread, closeness and activity of the harmony.", [
      { kind: "paragraph", text: "These sliders change how the chosen preset writes its parts." },
    ], ["shaping", "spread"], []),
    a("snap-grid-loop", "Snap, Grid, and Loop Range", "Editing Flow", "midi-projects", "Where notes snap, and how to loop a passage.", [
      { kind: "paragraph", text: "Notes snap to the grid as you draw or move them. Drag in the ruler to set a loop range." },
    ], ["snap", "grid", "loop"], []),
    a("why-did-lumivox-do-that", "Why Did Lumivox Do That?", "Adaptive Behavior", "harmony-controls", "The harmony adapts to range, cadences and the melody's leaps.", [
      { kind: "paragraph", text: "When a note would leave its range or clash with the melody, the nearest fitting note is used instead." },
    ], ["adapt", "why", "orientation", "satb"], []),
    a("transport-playback", "Transport and Playback", "Playback", "workspace-tools", "Play, stop, loop, tempo and meter.", [
      { kind: "visualGuide", variant: "transport-readout", title: "Position", caption: "Bar, beat and sixteenth." },
      { kind: "paragraph", text: "Beside the position, the transport bar shows the tempo, the meter and the chord at the playhead, in the piano roll and in the score alike. When the window is narrow, the tempo and meter move into the bar's … menu." },
    ], ["play", "tempo", "transport"], ["chord-alternatives"]),
    a("piano-roll-editing", "Piano Roll Editing", "MIDI Workspace", "workspace-tools", "Draw, move, resize and paint notes.", [
      { kind: "paragraph", text: `Click to add a note, drag to move it, and hold ${mod} to add to the selection.` },
    ], ["piano roll", "edit", "paint"], []),
    a("sheet-music", "Sheet Music", "Read, Correct, Print", "workspace-tools", "The arrangement written out on a grand staff.", [
      { kind: "paragraph", text: "The score shows the same notes as the grid. Select notes to change their length, pitch, articulation or dynamic, and export the page as PDF or MusicXML." },
      { kind: "callout", title: "What the page does not do yet", text: "No lyrics or chord symbols, no tuplets beyond triplets, no key or time changes inside a piece, and no MusicXML import. It is a place to read, correct and print what Lumivox wrote." },
    ], ["score", "notation", "pdf", "musicxml", "print"], ["export-midi-basics"]),
    a("track-controls", "Track Controls", "Tracks", "workspace-tools", "Mute, solo, rename and colour the tracks.", [
      { kind: "paragraph", text: "Each voice is a track; solo one to hear it alone." },
    ], ["track", "mute", "solo"], []),
    a("chord-alternatives", "Chord Readout and Picker", "Chords", "workspace-tools", "See the chord at the playhead and swap it for another.", [
      { kind: "paragraph", text: "The chord at the playhead is shown in the transport bar, after the meter, under the caption Chord, in the piano roll and in the score alike. For a single counter-melody or drone line it names the interval between the melody and the harmony instead, captioned Interval." },
      { kind: "paragraph", text: "Click the chord name to see alternatives; hold a row to hear it, click to use it. Original puts back the notes as they were generated. Right-click the chord name to reset every changed chord in one undo step." },
      { kind: "callout", title: "Why the list is sometimes short", text: "You're only offered chords your current voices can actually play. With two harmony parts, and the melody already singing the root, a four-note chord can't sound complete, so it's left out. More voices, more options." },
    ], ["chord", "alternative", "readout", "playhead", "interval"], ["transport-playback"]),
    a("recording-midi", "Recording a Melody", "Recording", "workspace-tools", "Record from a MIDI keyboard with a count-in.", [
      { kind: "paragraph", text: "Choose a MIDI input in Settings, then press record." },
    ], ["record", "keyboard", "midi"], []),
    a("clearing-your-work", "Clearing and Starting Over", "Starting Over", "workspace-tools", "Clear the harmony, or everything.", [
      { kind: "paragraph", text: "Clearing can be undone." },
    ], ["clear", "reset"], []),
    a("export-midi-basics", "Export MIDI", "Exporting To Your DAW", "midi-projects", "Write the arrangement as a MIDI file.", [
      { kind: "paragraph", text: "Choose separate tracks, one track, or one file per voice." },
    ], ["export", "midi", "daw"], ["drag-midi-to-daw"]),
    a("drag-midi-to-daw", "Drag MIDI To A DAW", "Fast Workflow", "midi-projects", "Drag the arrangement straight into your DAW.", [
      { kind: "paragraph", text: "Drag from the MIDI drag area into a DAW's track list." },
    ], ["drag", "daw"], []),
    a("settings-overview", "Settings & Preferences", "Preferences", "settings-preferences", "Theme, animations, new-project defaults, and saving.", [
      { kind: "paragraph", text: `Open Settings with ${mod}+,.` },
    ], ["settings", "preferences", "theme"], []),
    a("project-save-vs-midi", "Project Files Vs MIDI Files", "Save Vs Export", "midi-projects", "A project keeps everything; a MIDI file keeps only the notes.", [
      { kind: "comparison", items: [{ label: "Project", text: "Notes, settings and chords, to carry on later." }, { label: "MIDI", text: "Just the notes, for other programs." }] },
    ], ["save", "project", "lvx"], []),
    a("keyboard-shortcuts", "Keyboard Shortcuts", "Shortcuts", "keyboard-shortcuts", "Shortcuts for playback, editing, and navigation.", [
      { kind: "paragraph", text: "Press ? anytime to show this reference." },
    ], ["shortcut", "keys"], []),
    a("tips-better-harmonies", "Tips for Better Harmonies", "Cleaner Input", "tips-faq", "Cleaner melodies give cleaner harmonies.", [
      { kind: "bullets", items: ["Keep the melody to one note at a time.", "Quantise loose timing before generating."] },
    ], ["tips", "better"], []),
    a("open-source-licenses", "Open Source Licenses", "Attribution", "tips-faq", "The open-source software and data Lumivox builds on.", [
      { kind: "paragraph", text: "The notation uses the Bravura font under the SIL Open Font License." },
    ], ["license", "open source"], []),
  ];
}

export const HELP_SECTIONS: HelpSection[] = [
  { id: "getting-started", title: "Getting Started", summary: "Start with a melody and add harmony.", articleIds: ["what-lumivox-is", "build-first-harmony"] },
  { id: "harmony-presets", title: "Harmony Presets", summary: "Choose the type of harmony to generate.", articleIds: ["preset-overview", ...PRESET_ORDER.map((p) => `preset-${p}`)] },
  { id: "harmony-controls", title: "Harmony Controls", summary: "Set where harmony notes go, how many parts are created, and how new passes are handled.", articleIds: ["placement-control", "voices-control", "replace-add-layer", "key-scale-lock", "advanced-shaping", "why-did-lumivox-do-that"] },
  { id: "workspace-tools", title: "Workspace Tools", summary: "Playback, editing, track, and workspace controls.", articleIds: ["transport-playback", "piano-roll-editing", "sheet-music", "chord-alternatives", "recording-midi", "track-controls", "clearing-your-work"] },
  { id: "midi-projects", title: "MIDI & Projects", summary: "Import melodies, save projects, export MIDI, and move music into your DAW.", articleIds: ["import-midi-basics", "snap-grid-loop", "export-midi-basics", "drag-midi-to-daw", "project-save-vs-midi"] },
  { id: "settings-preferences", title: "Settings & Preferences", summary: "Theme, animations, new-project defaults, and how your work is saved.", articleIds: ["settings-overview"] },
  { id: "keyboard-shortcuts", title: "Keyboard Shortcuts", summary: "Shortcuts for playback, editing, and navigation.", articleIds: ["keyboard-shortcuts"] },
  { id: "tips-faq", title: "Tips & FAQ", summary: "Practical tips for cleaner input melodies and better harmonies.", articleIds: ["tips-better-harmonies", "open-source-licenses"] },
];

export function getHelpArticle(id: string): HelpArticle {
  const found = writtenArticles().find((x) => x.id === id);
  if (!found) throw new Error(`Unknown help article: ${id}`);
  return found;
}

export const blockTargetId = (articleId: string, index: number) => `help-target-${articleId}-block-${index}`;

export function blockText(block: HelpBlock): string[] {
  switch (block.kind) {
    case "heading":
      return [block.text];
    case "paragraph":
      return [block.text];
    case "callout":
      return [block.title, block.text];
    case "bullets":
      return block.items;
    case "moduleGrid":
      return [block.title ?? "", ...block.items.flatMap((i) => [i.title, i.text, i.meta ?? ""])].filter(Boolean);
    case "comparison":
      return [block.title ?? "", ...block.items.flatMap((i) => [i.label ?? "", i.title ?? "", i.text])].filter(Boolean);
    case "visualGuide":
      return [block.title, block.caption, block.variant];
  }
}
