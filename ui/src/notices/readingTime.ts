// How long a message stays, and how an error text splits into a title and a body.

export function readingTime(...texts: (string | null | undefined)[]): number {
  const words = texts.reduce((n, t) => n + (t ? t.split(/\s+/).filter(Boolean).length : 0), 0);
  return Math.min(20000, 5000 + 300 * words);
}

export function splitNoticeText(text: string): { title?: string; body: string } {
  const m = /^([^:\r\n]{3,40}):\s+([\s\S]+)$/.exec(text.trim());
  return m ? { title: m[1], body: m[2] } : { body: text };
}
