import { holdersText, parseReleaseNotes, updateDecision, CHECK_INTERVAL_MS } from "./updates";
import { installLabel } from "./UpdateDialogs";

describe("updates", () => {
  it("names the programs holding the plug-in", () => {
    expect(holdersText([{ app: "Host A", process: "a", pid: 1 }, { app: "Host A", process: "a", pid: 2 }, { process: "hostb.exe", pid: 3 }])).toBe("Host A and hostb.exe");
    expect(holdersText([])).toBe("your DAW");
    expect(holdersText([{ process: "a", pid: 1 }, { process: "b", pid: 2 }, { process: "c", pid: 3 }])).toBe("a, b and c");
  });

  it("reads release notes", () => {
    expect(parseReleaseNotes("## Lumivox 1.0.9\n- New: Piano roll zoom\r\n**Fixed** · Export names\n---\nLumivox v1.2\nplain line")).toEqual([
      { label: "New", text: "Piano roll zoom" },
      { label: "Fixed", text: "Export names" },
      { text: "plain line" },
    ]);
  });

  const now = 10 * CHECK_INTERVAL_MS;
  it.each([
    [{ launchCount: 1, consent: "unasked", lastCheckAtMs: null }, true, undefined],
    [{ launchCount: 2, consent: "unasked", lastCheckAtMs: null }, true, "ask"],
    [{ launchCount: 9, consent: "declined", lastCheckAtMs: null }, true, undefined],
    [{ launchCount: 9, consent: "granted", lastCheckAtMs: null }, true, "check"],
    [{ launchCount: 9, consent: "granted", lastCheckAtMs: now - CHECK_INTERVAL_MS + 1 }, true, undefined],
    [{ launchCount: 9, consent: "granted", lastCheckAtMs: now - CHECK_INTERVAL_MS }, true, "check"],
    [{ launchCount: 9, consent: "granted", lastCheckAtMs: now + 5 }, true, undefined],
    [{ launchCount: 9, consent: "granted", lastCheckAtMs: null }, false, undefined],
  ] as const)("decides %j", (store, enabled, decision) => expect(updateDecision(store, now, enabled)).toBe(decision));

  it("labels the install button", () => {
    expect([installLabel(true, { received: 1, total: 0 }, false), installLabel(true, null, false), installLabel(false, null, true), installLabel(false, null, false)]).toEqual(["Downloading…", "Checking…", "Try again", "Install…"]);
  });
});
