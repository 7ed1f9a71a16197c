// A short melody in C major for the first screen's Generate button: eight quarter notes and the
// settings the interface sends by default.
export function demoGenerationRequest(seed: number): Record<string, unknown> {
  const pitches = [60, 62, 64, 65, 67, 65, 64, 60];
  return {
    input: {
      melody: pitches.map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 })),
      preset: "basic-triads",
      voices: 3,
      tempo: 120,
      timeSignature: [4, 4],
      key: "C",
      scale: "major",
    },
    phrases: [],
    phraseDetection: { method: "none", confidence: 0, modelLoaded: false },
    seed,
  };
}
