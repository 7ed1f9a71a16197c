// The recently opened project files: at most 8, most recent first, each path once.
import { readKey, writeKey } from "../settings/safeStorage";
import { lastPathPart, parentFolderName, withoutLastExtension } from "../files/paths";

export const RECENT_KEY = "lv-recent-projects-v1";
const LIMIT = 8;

export interface RecentProject {
  path: string;
}

let cache: RecentProject[] | null = null;
const subscribers = new Set<(list: RecentProject[]) => void>();

function load(): RecentProject[] {
  try {
    const parsed = JSON.parse(readKey(RECENT_KEY) ?? "[]");
    if (!Array.isArray(parsed)) return [];
    return parsed
      .filter((e) => e && typeof e === "object" && typeof e.path === "string")
      .slice(0, LIMIT)
      .map((e) => ({ path: e.path as string }));
  } catch {
    return [];
  }
}

export function recentProjects(): RecentProject[] {
  if (!cache) cache = load();
  return cache;
}

function replace(list: RecentProject[]): void {
  cache = list;
  writeKey(RECENT_KEY, JSON.stringify(list));
  for (const s of [...subscribers]) s(list);
}

export function addRecentProject(path: string): void {
  replace([{ path }, ...recentProjects().filter((e) => e.path !== path)].slice(0, LIMIT));
}

export function removeRecentProject(path: string): void {
  replace(recentProjects().filter((e) => e.path !== path));
}

export function clearRecentProjects(): void {
  replace([]);
}

export function subscribeRecentProjects(listener: (list: RecentProject[]) => void): () => void {
  subscribers.add(listener);
  return () => subscribers.delete(listener);
}

export function recentProjectLabels(list: RecentProject[]): string[] {
  const names = list.map((e) => withoutLastExtension(lastPathPart(e.path)));
  return names.map((name, i) => {
    const parent = parentFolderName(list[i].path);
    return names.filter((n) => n === name).length >= 2 && parent ? `${name} (${parent})` : name;
  });
}

// For tests: forget the in-memory list.
export function resetRecentProjectsForTests(): void {
  cache = null;
  subscribers.clear();
}
