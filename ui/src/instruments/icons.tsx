// The instrument icons: thirteen line drawings on a 200 by 200 view box in the current text colour.
// Five are image files; the other eight are small enough to embed.
import acousticGuitar from "./icons/acoustic-guitar-icon.svg";
import grandPiano from "./icons/grand-piano-icon.svg";
import saxophone from "./icons/saxophone-icon.svg";
import trumpet from "./icons/trumpet-icon.svg";
import violin from "./icons/violin-icon.svg";
import { instrumentInfo } from "../playback/instruments";

const svg = (body: string) =>
  "data:image/svg+xml," +
  encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 200" fill="none" stroke="currentColor" ' +
      'stroke-width="9" stroke-linecap="round" stroke-linejoin="round">' +
      body +
      "</svg>",
  );

const EMBEDDED: Record<string, string> = {
  // A keyboard on a stand.
  organ: svg(
    '<rect x="25" y="58" width="150" height="52" rx="6"/><path d="M25 84h150M50 84v26M75 84v26M100 84v26M125 84v26M150 84v26"/>' +
      '<path d="M50 110l-16 70M150 110l16 70M44 150h112"/>',
  ),
  "electric-guitar": svg(
    '<path d="M72 118l18-18h20l10-20 16 10-10 30 14 20c10 22-10 50-40 45-30-5-44-36-28-67z"/>' +
      '<path d="M122 92l44-68M158 16l16 14M86 134h28M80 150h28"/>',
  ),
  "electric-bass": svg(
    '<path d="M54 142c-6-26 20-42 40-32l16-10 10 16-8 12c14 22 0 50-30 48-20-2-26-20-28-34z"/>' +
      '<path d="M108 108l68-90M168 12l16 12M74 150h24"/>',
  ),
  cello: svg(
    '<path d="M100 56c-30 0-42 14-42 33 0 12 9 17 9 26s-14 17-14 36c0 24 22 36 47 36s47-12 47-36c0-19-14-27-14-36s9-14 9-26c0-19-12-33-42-33z"/>' +
      '<path d="M85 114v30M115 114v30M100 56V22M100 187v10"/><circle cx="100" cy="15" r="7"/>',
  ),
  harp: svg(
    '<path d="M45 185V35C80 15 120 55 160 40L60 185H45z"/><path d="M70 32v138M90 33v108M110 38v74M130 44v40"/>',
  ),
  "french-horn": svg(
    '<circle cx="88" cy="104" r="50"/><circle cx="88" cy="104" r="28"/><path d="M126 72l30-30 28-14-12 28-30 30M38 104H18"/>',
  ),
  flute: svg(
    '<g transform="rotate(-30 100 100)"><rect x="12" y="91" width="176" height="18" rx="6"/>' +
      '<circle cx="48" cy="100" r="3"/><circle cx="92" cy="100" r="3"/><circle cx="112" cy="100" r="3"/>' +
      '<circle cx="132" cy="100" r="3"/><circle cx="152" cy="100" r="3"/></g>',
  ),
  clarinet: svg(
    '<path d="M92 24h16v136l16 26H76l16-26z"/><path d="M95 24l5-12 5 12"/>' +
      '<circle cx="100" cy="62" r="4"/><circle cx="100" cy="88" r="4"/><circle cx="100" cy="114" r="4"/>',
  ),
};

const FILES: Record<string, string> = {
  "grand-piano": grandPiano,
  "acoustic-guitar": acousticGuitar,
  violin,
  trumpet,
  saxophone,
};

// The icon image of an instrument id, or nothing for an id without an icon.
export function instrumentIconUrl(instrument: string | undefined): string | undefined {
  const icon = instrumentInfo(instrument)?.icon;
  return icon === undefined ? undefined : (FILES[icon] ?? EMBEDDED[icon]);
}

export function InstrumentIcon(props: { instrument: string | undefined }) {
  const url = instrumentIconUrl(props.instrument);
  return url ? <img className="instrument-icon" src={url} width={20} height={20} alt="" /> : null;
}
