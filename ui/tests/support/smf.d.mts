// Standard MIDI Files written byte by byte for tests.
export function vlq(n: number): number[];
export function smf(tracks: number[][][], options?: { division?: number; format?: number }): Uint8Array;
export function tempoEvent(microsecondsPerBeat: number, delta?: number): number[];
export function nameEvent(text: string, delta?: number): number[];
export function noteOn(pitch: number, delta?: number, velocity?: number, channel?: number): number[];
export function noteOff(pitch: number, delta?: number, channel?: number): number[];
export function programChange(program: number, delta?: number, channel?: number): number[];
export function endOfTrack(delta?: number): number[];
export function line(notes: [pitch: number, startTicks: number, durationTicks: number][]): number[][];
export function sixteenths(count: number): Uint8Array;
export function oneTrack(events: Uint8Array): Uint8Array;
