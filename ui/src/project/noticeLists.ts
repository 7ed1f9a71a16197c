// How the notices of a load list what they name: "a, b and c", and past a few names the rest
// counted ("a, b, c and 19,997 more"), each name cut and set apart as a title sets it
// (`nameInText`), so a notice stays short and in order whatever the file holds.

// A count as the notices write it: 19997 reads "19,997".
export const counted = (n: number) => n.toLocaleString("en-US");

// "a, b and c" (or "a, b or c").
export function listed(items: readonly string[], last: "and" | "or"): string {
  return items.length > 1 ? `${items.slice(0, -1).join(", ")} ${last} ${items[items.length - 1]}` : items[0];
}

// How many names a notice gives before it counts the rest.
export const NAMED_IN_A_NOTICE = 3;

// The first few items by name and the rest counted.
export function fewNamed(items: readonly string[]): string {
  if (items.length <= NAMED_IN_A_NOTICE) return listed(items, "and");
  return listed([...items.slice(0, NAMED_IN_A_NOTICE), `${counted(items.length - NAMED_IN_A_NOTICE)} more`], "and");
}
