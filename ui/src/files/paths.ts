// Plain string work on paths; the back end checks every path it is given. The back end runs on
// Linux, where only "/" parts folders: a "\" is a letter of a name ("AC\DC.lvx"), so no path is
// ever cut there.

export function withoutTrailingSlashes(path: string): string {
  return path.replace(/\/+$/, "");
}

export function joinPath(folder: string, name: string): string {
  return `${withoutTrailingSlashes(folder)}/${name}`;
}

// What comes after the last "/": the file's name ("" for a path that ends in "/").
export function lastPathPart(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

// The path up to and with its last "/" ("" for a bare name).
export function folderPrefix(path: string): string {
  return path.slice(0, path.lastIndexOf("/") + 1);
}

// The folder a path lies in, without the "/" after it ("/" for one at the root), or nothing for
// a bare name.
export function folderOfPath(path: string): string | undefined {
  const folder = folderPrefix(path);
  return folder === "" ? undefined : folder === "/" ? folder : folder.slice(0, -1);
}

// The second-to-last non-empty part of a path, or nothing.
export function parentFolderName(path: string): string | undefined {
  const parts = path.split("/").filter((p) => p.length > 0);
  return parts.length >= 2 ? parts[parts.length - 2] : undefined;
}

export function withoutLastExtension(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}

// "<base> 2<ext>" style candidates: splits at the last dot that is not the first character.
export function splitExtension(name: string): [string, string] {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ""];
}
