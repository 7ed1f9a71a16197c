import { appKeyAction, oneBarForward } from "./keyboard";

const key = (k: string, mods: Partial<Record<"ctrlKey" | "metaKey" | "altKey" | "shiftKey", boolean>> = {}, code = "") => ({ key: k, code, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...mods });

describe("keyboard", () => {
  it("] at 2.0 s in 3/4 at 120 BPM moves to 3.5 s; an invalid meter counts as 4/4", () => {
    expect(oneBarForward(2, 120, [3, 4])).toBe(3.5);
    expect(oneBarForward(0, 60, [0, 4])).toBe(4);
  });

  it.each([
    [key(".", { ctrlKey: true, altKey: true }), false, "toggle-theme"],
    [key("z", { ctrlKey: true }), false, "undo"],
    [key("Z", { ctrlKey: true, shiftKey: true }), false, "redo"],
    [key("y", { metaKey: true }), false, "redo"],
    [key("1", { ctrlKey: true }), false, "grid"],
    [key("2", { ctrlKey: true }), false, "score"],
    [key("/", { ctrlKey: true }), false, "shortcuts"],
    [key(",", { ctrlKey: true }), false, "settings"],
    [key("S", { ctrlKey: true, shiftKey: true }), false, "save-as"],
    [key("s", { ctrlKey: true }), false, "save"],
    [key("o", { ctrlKey: true }), false, "open"],
    [key("N", { ctrlKey: true, shiftKey: true }), false, "start-fresh"],
    [key("g"), false, "generate"],
    [key("g"), true, undefined],
    [key("z", { ctrlKey: true }), true, undefined],
    [key(".", { ctrlKey: true, altKey: true }), true, "toggle-theme"],
    [key("n", { ctrlKey: true }), false, undefined],
  ] as const)("%j while typing=%s gives %s", (e, typing, action) => expect(appKeyAction(e, typing)).toBe(action));
});
