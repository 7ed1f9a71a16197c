// The two help preferences kept beside the settings store in their own keys.
import { readKey, writeKey } from "./safeStorage";

const TOOLTIPS_KEY = "cw-help-mode-v1";
const CONTEXTUAL_KEY = "cw-contextual-help-v1";

export function readTooltipsOn(): boolean {
  return readKey(TOOLTIPS_KEY) !== "off";
}

export function readContextualHelpOn(): boolean {
  return readKey(CONTEXTUAL_KEY) === "on";
}

export function storeTooltipsOn(on: boolean): void {
  writeKey(TOOLTIPS_KEY, on ? "on" : "off");
}

export function storeContextualHelpOn(on: boolean): void {
  writeKey(CONTEXTUAL_KEY, on ? "on" : "off");
}
