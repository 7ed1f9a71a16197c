// Music naming vocabulary: chord symbols, numerals, intervals, note spelling and chord timelines.
export * from "./types";
export * from "./spelling";
export * from "./chords";
export * from "./timeline";
export * from "./alternatives";
export * from "./useNoteSpelling";
