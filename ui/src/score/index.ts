// Score engraving: quantiser, staves, bars and the drawing.
export * from "./types";
export * from "./quantize";
export * from "./staves";
export * from "./prepare";
export * from "./fonts";
export * from "./edits";
