// The in-page event bus: generation, export, drag and panel events; the tutorial listens.

export interface AppEvent {
  type: string;
  [field: string]: unknown;
}
export type TimedAppEvent = Readonly<AppEvent & { timestampMs: number }>;
type Subscriber = (event: TimedAppEvent) => void;

const subscribers: Subscriber[] = [];

export function publishAppEvent(event: AppEvent): void {
  const timed = Object.freeze({ ...event, timestampMs: Date.now() });
  // One failing listener must not keep the event from the others.
  for (const s of [...subscribers]) {
    try {
      s(timed);
    } catch (error) {
      console.warn("[app-events]", error);
    }
  }
}

export function subscribeAppEvents(subscriber: Subscriber): () => void {
  subscribers.push(subscriber);
  return () => {
    const i = subscribers.indexOf(subscriber);
    if (i >= 0) subscribers.splice(i, 1);
  };
}
