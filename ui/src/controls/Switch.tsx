// An on/off switch: a checkbox a reader names a switch, drawn as a track and thumb (app.css). It
// owns Space, so Space turns it instead of starting playback; a click on its label turns it too.
import type { InputHTMLAttributes } from "react";

export interface SwitchProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "type" | "role" | "checked" | "onChange"> {
  checked: boolean;
  onChange(on: boolean): void;
  "data-testid"?: string;
}

export function Switch({ checked, onChange, ...rest }: SwitchProps) {
  return <input {...rest} type="checkbox" role="switch" data-owns-space="" checked={checked} onChange={(e) => onChange(e.target.checked)} />;
}
