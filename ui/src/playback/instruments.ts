// The instrument catalogue: ids, display names, categories and General MIDI programs.

export interface InstrumentInfo {
  id: string;
  name: string;
  program: number;
  icon: string;
}

export interface InstrumentCategory {
  id: string;
  name: string;
  instruments: InstrumentInfo[];
}

const i = (id: string, name: string, program: number, icon: string): InstrumentInfo => ({ id, name, program, icon });

export const INSTRUMENT_CATEGORIES: InstrumentCategory[] = [
  {
    id: "keyboard",
    name: "Keyboard",
    instruments: [
      i("piano", "Piano", 0, "grand-piano"),
      i("bright-piano", "Bright Piano", 1, "grand-piano"),
      i("upright-piano", "Upright Piano", 2, "grand-piano"),
      i("electric-piano", "Electric Piano", 4, "grand-piano"),
      i("celesta", "Celesta", 8, "grand-piano"),
      i("vibraphone", "Vibraphone", 11, "grand-piano"),
    ],
  },
  {
    id: "organ",
    name: "Organ",
    instruments: [
      i("organ", "Rock Organ", 18, "organ"),
      i("drawbar-organ", "Drawbar Organ", 16, "organ"),
      i("pipe-organ", "Pipe Organ", 19, "organ"),
    ],
  },
  {
    id: "guitar",
    name: "Guitar",
    instruments: [
      i("acoustic-guitar", "Classical Guitar", 24, "acoustic-guitar"),
      i("electric-guitar", "Electric Guitar", 27, "electric-guitar"),
      i("overdriven-guitar", "Punk Crunch", 29, "electric-guitar"),
      i("distorted-guitar", "Alt-Rock Drive", 30, "electric-guitar"),
    ],
  },
  { id: "bass", name: "Bass", instruments: [i("electric-bass", "Electric Bass", 33, "electric-bass")] },
  {
    id: "strings",
    name: "Strings",
    instruments: [
      i("violin", "Violin", 40, "violin"),
      i("cello", "Cello", 42, "cello"),
      i("harp", "Harp", 46, "harp"),
      i("synth-strings", "Synth Strings", 50, "violin"),
    ],
  },
  {
    id: "brass",
    name: "Brass",
    instruments: [i("trumpet", "Trumpet", 56, "trumpet"), i("french-horn", "French Horn", 60, "french-horn")],
  },
  {
    id: "woodwinds",
    name: "Woodwinds",
    instruments: [
      i("flute", "Flute", 73, "flute"),
      i("clarinet", "Clarinet", 71, "clarinet"),
      i("saxophone", "Saxophone", 65, "saxophone"),
    ],
  },
  {
    id: "synth",
    name: "Synth",
    instruments: [i("saw-lead", "Saw Lead", 81, "organ"), i("square-lead", "Square Lead", 80, "organ")],
  },
];

export const INSTRUMENTS: InstrumentInfo[] = INSTRUMENT_CATEGORIES.flatMap((c) => c.instruments);

const byId = new Map(INSTRUMENTS.map((x) => [x.id, x]));

export function instrumentInfo(id: string | undefined): InstrumentInfo | undefined {
  return id === undefined ? undefined : byId.get(id);
}

// The General MIDI program of an instrument id; 0 for an id without an entry.
export function instrumentProgram(id: string | undefined): number {
  return instrumentInfo(id)?.program ?? 0;
}

// The catalogue's instrument for a General MIDI program: the same program, else the nearest one of
// its family of eight (all flutes and pipes play the flute), else the piano.
export function instrumentForProgram(program: number): string {
  const exact = INSTRUMENTS.find((x) => x.program === program);
  if (exact) return exact.id;
  const family = INSTRUMENTS.filter((x) => Math.floor(x.program / 8) === Math.floor(program / 8));
  if (!family.length) return "piano";
  return family.reduce((best, x) => (Math.abs(x.program - program) < Math.abs(best.program - program) ? x : best)).id;
}

export { midiVelocity } from "../midi/midiExport";
