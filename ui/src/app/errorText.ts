// One way of turning a thrown value into a sentence for the user, and the tagged console warning.

export function errorText(error: unknown, fallback = "An unknown error occurred"): string {
  if (error instanceof Error) return error.message || fallback;
  if (typeof error === "string") return error;
  if (error && typeof error === "object" && "message" in error) {
    const m = (error as { message: unknown }).message;
    if (m !== undefined && m !== null) return String(m);
  }
  return fallback;
}

export function warnTagged(tag: string, error: unknown): void {
  console.warn(`[${tag}]`, errorText(error));
}
