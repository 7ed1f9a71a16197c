import { afterEach, describe, expect, it } from "vitest";
import { answerInPage, answerPageDialog, savedFileName, unsavedNameReason, usePageDialog } from "./pageDialogs";

afterEach(() => answerPageDialog(null));

describe("the page's save dialog", () => {
  it.each([
    ["a bare name takes the extension", "Song", "Song.lvx"],
    ["an extension in other letters is kept", "Song.LVX", "Song.LVX"],
    ["spaces around the name go", "  My Song  ", "My Song.lvx"],
    ["another extension is not taken for this one", "tune.mid", "tune.mid.lvx"],
    ["an empty name names nothing", "   ", null],
    ["a slash would leave the folder", "../Song", null],
    ["a backslash is a letter of the name, not a folder", "AC\\DC", "AC\\DC.lvx"],
    ["dots alone are no file", "..", null],
    ["the extension alone would be a hidden file", ".LVX", null],
    ["so would any name with a dot in front", ".song", null],
  ])("%s", (_name, typed, want) => {
    expect(savedFileName(typed, ".lvx")).toBe(want);
  });

  it.each([
    ["the extension alone", ".lvx", "“.lvx” alone names no file. Type a name before it, such as “Song.lvx”."],
    ["a name with a dot in front", ".song", "A name that starts with a dot saves a hidden file, which Open does not list. Type the name without the dot in front."],
    ["a path", "a/b", "Type a name for the file, without slashes."],
    ["a name", "Song", null],
  ])("a save refused for %s says why", (_name, typed, reason) => {
    expect(unsavedNameReason(typed, ".lvx")).toBe(reason);
  });
});

describe("dialog commands answered in the page", () => {
  const request = () => usePageDialog.getState().request;

  it("a save asks for a name in the folder of the default path and answers the chosen path", async () => {
    const answer = answerInPage("dialog_save", { defaultPath: "/home/u/Documents/Lumivox/Untitled Project.lvx", filters: [{ name: "Lumivox Project", extensions: ["lvx"] }] });
    expect(request()).toEqual({ kind: "save", title: "Save", folder: "/home/u/Documents/Lumivox", name: "Untitled Project.lvx", extension: ".lvx" });
    answerPageDialog("/home/u/Documents/Lumivox/Song.lvx");
    await expect(answer).resolves.toBe("/home/u/Documents/Lumivox/Song.lvx");
    expect(request()).toBeNull();
  });

  it.each([
    ["a chosen folder comes back as a list of one", "/home/u/Music", ["/home/u/Music"]],
    ["a cancelled one as nothing", null, null],
  ])("%s", async (_name, chosen, want) => {
    const answer = answerInPage("dialog_open", { directory: true, multiple: false, defaultPath: "/home/u/Downloads" });
    expect(request()).toEqual({ kind: "folder", title: "Choose a Folder", path: "/home/u/Downloads" });
    answerPageDialog(chosen);
    await expect(answer).resolves.toEqual(want);
  });

  it("files are not opened through it: the browser's picker does that", async () => {
    await expect(answerInPage("dialog_open", { directory: false })).resolves.toBeNull();
    expect(request()).toBeNull();
  });

  it("a question carries its labels, and a new dialog answers the open one as cancelled", async () => {
    const first = answerInPage("dialog_ask", { message: "Export anyway?", title: "Some voices will not be exported", okLabel: "Export anyway", cancelLabel: "Cancel", kind: "warning" });
    expect(request()).toEqual({ kind: "ask", title: "Some voices will not be exported", message: "Export anyway?", okLabel: "Export anyway", cancelLabel: "Cancel", tone: "warning" });
    const second = answerInPage("dialog_message", { message: "Done." });
    await expect(first).resolves.toBe(false);
    expect(request()).toEqual({ kind: "message", title: "Lumivox", message: "Done.", tone: "info" });
    answerPageDialog(null);
    await expect(second).resolves.toBeNull();
  });
});
