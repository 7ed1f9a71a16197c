// The in-page event bus: generation, export, drag and panel events, which the tour listens to.
export interface AppEvent {
  type: string;
  [field: string]: unknown;
}

export type StampedAppEvent = Readonly<AppEvent & { timestampMs: number }>;
type Listener = (event: StampedAppEvent) => void;

const listeners: Listener[] = [];

export function publishAppEvent(event: AppEvent): void {
  const stamped = Object.freeze({ ...event, timestampMs: Date.now() });
  for (const listener of [...listeners]) {
    try {
      listener(stamped);
    } catch (error) {
      console.warn("[app-events]", error);
    }
  }
}

export function subscribeAppEvents(listener: Listener): () => void {
  listeners.push(listener);
  return () => {
    const at = listeners.indexOf(listener);
    if (at >= 0) listeners.splice(at, 1);
  };
}
