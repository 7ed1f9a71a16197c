// Credits shown in the open-source notices: the components the desktop build bundles and the
// packages the page is built from (the list is read from the lock file at build time).
import lock from "../../package-lock.json";

export interface Credit {
  label: string;
  license: string;
  summary: string;
  links: { label: string; href: string }[];
  licenseText?: string;
}

const components: Credit[] = [
  { label: "FluidSynth", license: "LGPL-2.1-or-later", summary: "The SoundFont synthesiser that plays every note.", links: [{ label: "fluidsynth.org", href: "https://www.fluidsynth.org/" }] },
  { label: "libsndfile", license: "LGPL-2.1-or-later", summary: "Reads the samples of SoundFonts.", links: [{ label: "libsndfile", href: "https://libsndfile.github.io/libsndfile/" }] },
  { label: "zlib", license: "Zlib", summary: "Compression.", links: [{ label: "zlib.net", href: "https://zlib.net/" }] },
  { label: "Lucide", license: "ISC", summary: "Interface icons.", links: [{ label: "lucide.dev", href: "https://lucide.dev/" }] },
  { label: "DejaVu Sans", license: "Bitstream-Vera", summary: "Prints score titles beyond Latin letters in the PDF.", links: [{ label: "dejavu-fonts.github.io", href: "https://dejavu-fonts.github.io/" }] },
  { label: "Droid Sans Fallback", license: "Apache-2.0", summary: "Prints Chinese, Japanese and Korean score titles in the PDF.", links: [] },
  { label: "Symbola", license: "Free for any use", summary: "Prints emoji and musical symbols in score titles in the PDF.", links: [] },
  { label: "Rock Corpus", license: "CC BY 4.0", summary: "Chord statistics behind the chord prior.", links: [] },
];

interface LockFile {
  packages?: Record<string, { version?: string; license?: string; dev?: boolean }>;
}

const dependencies = Object.entries((lock as LockFile).packages ?? {})
  .filter(([path, p]) => path.startsWith("node_modules/") && !p.dev)
  .map(([path, p]) => ({ name: path.slice("node_modules/".length), version: p.version ?? "", license: p.license ?? "" }));

export const credits = { components, dependencies };
