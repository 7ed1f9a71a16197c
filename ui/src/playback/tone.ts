// Tone.js as the web-audio engine uses it. Tone's index makes its default context as soon as it is
// imported, clocked by a worker made from a blob, which the page's content policy refuses (and
// reports as an error). The parts are imported one by one instead, and Tone is given a context
// clocked by timers before anything asks for one.
import { getContext, setContext, start } from "tone/build/esm/core/Global.js";
import { Context } from "tone/build/esm/core/context/Context.js";
import { ToneAudioBuffer } from "tone/build/esm/core/context/ToneAudioBuffer.js";

export { MembraneSynth } from "tone/build/esm/instrument/MembraneSynth.js";
export { PolySynth } from "tone/build/esm/instrument/PolySynth.js";
export { Sampler } from "tone/build/esm/instrument/Sampler.js";
export { Synth } from "tone/build/esm/instrument/Synth.js";
export type { BaseContext } from "tone/build/esm/core/context/BaseContext.js";

setContext(new Context({ clockSource: "timeout" }));

export { getContext, start };
export const now = () => getContext().now();
export const getTransport = () => getContext().transport;
export const getDestination = () => getContext().destination;
export const loaded = () => ToneAudioBuffer.loaded();
