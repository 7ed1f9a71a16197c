// The update prompt's state and steps: asking for consent, checking, installing (quitting for
// the installer, with a question first when there is unsaved work), and the outcomes.
import { useState } from "react";
import { invoke } from "../bridge/shell";
import { checkForUpdate, UPDATES_OFF_TEXT, useUpdateConsent, type PluginHolder, type Update } from "../updates/updates";
import { appState, useAppStore } from "./appStore";
import { workIsUnsaved } from "./baseline";
import { quitStep } from "./closing";
import { MAKER_SITE } from "./maker";

export interface UpdateOffer {
  mode: "ask" | "available";
  update?: Update;
}

export function useUpdateFlow() {
  const [update, setUpdate] = useState<UpdateOffer | null>(null);
  const [installing, setInstalling] = useState(false);
  const [blockedBy, setBlockedBy] = useState<PluginHolder[] | undefined>();
  const [progress, setProgress] = useState<{ received: number; total: number } | null>(null);

  const startInstall = async () => {
    if (!update?.update) return;
    setInstalling(true);
    setBlockedBy(undefined);
    setProgress(null);
    try {
      const r = await update.update.install({
        onProgress: (received, total) => setProgress({ received, total }),
        confirmQuit: async () => {
          if (!workIsUnsaved()) return true;
          const yes = await invoke<boolean>("dialog_ask", {
            title: "Quit to install the update?",
            message: "Lumivox has to close so the installer can replace it. This project has changes you have not saved to a file.",
            kind: "warning",
            okLabel: "Quit and install",
            cancelLabel: "Cancel",
          }).catch(() => false);
          if (yes) useAppStore.setState({ quitting: true });
          return yes === true;
        },
      });
      setInstalling(false);
      setProgress(null);
      if (r.status === "blocked") setBlockedBy(r.holders);
      else if (r.status === "cancelled") {
        setUpdate(null);
        appState().showStatus("Update cancelled. Nothing on your computer was changed.");
      } else {
        await quitStep();
      }
    } catch {
      setInstalling(false);
      setProgress(null);
      setUpdate(null);
      appState().showError(`The update could not be installed. You can download the latest version from ${MAKER_SITE}.`);
    }
  };

  const allowUpdates = async () => {
    useUpdateConsent.getState().setConsent("granted");
    setUpdate(null);
    useUpdateConsent.getState().recordCheck(new Date());
    const r = await checkForUpdate();
    if (r.status === "available") setUpdate({ mode: "available", update: r.update });
    else if (r.status === "error") appState().showStatus("Could not check for updates just now. Lumivox will try again tomorrow.");
    else if (r.status === "off") appState().showStatus(UPDATES_OFF_TEXT);
    else appState().showStatus("Lumivox is up to date.");
  };

  const declineUpdates = () => {
    useUpdateConsent.getState().setConsent("declined");
    setUpdate(null);
  };

  return { update, setUpdate, installing, blockedBy, progress, startInstall, allowUpdates, declineUpdates };
}

export type UpdateFlow = ReturnType<typeof useUpdateFlow>;
