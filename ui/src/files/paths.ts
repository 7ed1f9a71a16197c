// Plain string work on paths; the back end checks every path it is given.

export function joinPath(folder: string, name: string): string {
  return `${folder.replace(/[/\\]+$/, "")}/${name}`;
}

export function lastPathPart(path: string): string {
  return path.split(/[/\\]/).pop() ?? "";
}

// The second-to-last non-empty part of a path, or nothing.
export function parentFolderName(path: string): string | undefined {
  const parts = path.split(/[/\\]/).filter((p) => p.length > 0);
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
