// Names of exported files and their titles.
export function fileBaseName(text: string | null | undefined): string {
  const base = (text ?? "").trim().replace(/[^A-Za-z0-9]+/g, "-").replace(/^-+|-+$/g, "").slice(0, 64);
  return base || "Lumivox";
}

export function exportTitle(text: string | null | undefined): string {
  return (text ?? "").trim().slice(0, 64) || "Lumivox";
}

// The folder a written path sits in, as the messages name it.
export function parentFolderName(path: string): string | null {
  const parts = path.split(/[\\/]/).filter(Boolean);
  return parts.length >= 2 ? parts[parts.length - 2] : null;
}
