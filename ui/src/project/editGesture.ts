// The gesture bracket that holds history capture back while a drag or compound edit runs, and the
// pending undo label for actions whose effect a comparison cannot name.

let open = 0;
const listeners = new Set<() => void>();

export function beginEditGesture(): void {
  open += 1;
  if (open === 1) for (const l of [...listeners]) l();
}

export function endEditGesture(): void {
  if (open === 0) return;
  open -= 1;
  if (open === 0) for (const l of [...listeners]) l();
}

export function isEditGestureOpen(): boolean {
  return open > 0;
}

export function subscribeEditGesture(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

let pending: { label: string; at: number } | null = null;

export function setPendingUndoLabel(label: string, now = Date.now()): void {
  pending = { label, at: now };
}

export function takePendingUndoLabel(now = Date.now()): string | undefined {
  const p = pending;
  pending = null;
  return p && now - p.at <= 2000 ? p.label : undefined;
}
