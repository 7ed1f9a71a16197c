// The workspace's dialogs and notices: replacing notes, saving changes, quitting, About, the
// session toasts, the update prompt, Export and the page's own file dialogs.
import { clearRecoveryData } from "../autosave/autosave";
import { QuitDialog, ReplaceNotesDialog, SaveChangesDialog } from "../dialogs/ConfirmDialogs";
import { PageDialog } from "../files/PageDialog";
import { SessionToasts } from "../notices/SessionToasts";
import { ProjectExportDialog } from "../score/ScorePanel";
import { settings } from "../settings/settingsStore";
import { AboutDialog, UpdatePrompt } from "../updates/UpdateDialogs";
import * as actions from "./actions";
import { useAppStore } from "./appStore";
import { quitStep } from "./closing";
import { answerReplace, answerSaveChanges } from "./dialogRequests";
import { isMacUserAgent } from "./platform";
import type { UpdateFlow } from "./useUpdateFlow";

export function WorkspaceDialogs({ updates }: { updates: UpdateFlow }) {
  const app = useAppStore();
  const { update, setUpdate } = updates;
  return (
    <>
      <ReplaceNotesDialog request={app.replaceRequest} onResolve={answerReplace} />
      <SaveChangesDialog
        projectName={app.saveChangesName}
        isMac={isMacUserAgent()}
        onSave={() => answerSaveChanges("save", false)}
        onDiscard={() => answerSaveChanges("discard")}
        onCancel={() => answerSaveChanges("cancel")}
      />
      <QuitDialog
        isOpen={app.quitOpen}
        onCancel={() => useAppStore.setState({ quitOpen: false })}
        onSave={async (dontAsk) => {
          if (dontAsk) settings().setConfirmQuitWithUnsavedChanges(false);
          if (await actions.saveProject()) {
            useAppStore.setState({ quitOpen: false });
            await quitStep();
          }
        }}
        onQuit={async (dontAsk) => {
          if (dontAsk) settings().setConfirmQuitWithUnsavedChanges(false);
          useAppStore.setState({ quitOpen: false });
          await quitStep();
        }}
      />
      <AboutDialog
        isOpen={app.aboutOpen}
        onClose={() => useAppStore.setState({ aboutOpen: false })}
        onUpdateAvailable={(u) => {
          useAppStore.setState({ aboutOpen: false });
          setUpdate({ mode: "available", update: u });
        }}
      />
      <SessionToasts
        onStartFresh={() => void actions.startFresh()}
        onRecoveryStartFresh={async () => {
          if (!(await actions.confirmUnsavedWork())) return;
          clearRecoveryData();
          actions.startFreshNow();
          useAppStore.setState({ recoveryToast: null });
        }}
      />
      {update && (
        <UpdatePrompt
          mode={update.mode}
          version={update.update?.version}
          notes={update.update?.notes}
          onAllow={updates.allowUpdates}
          onDecline={updates.declineUpdates}
          onInstall={updates.startInstall}
          onDismiss={() => setUpdate(null)}
          installing={updates.installing}
          blockedBy={updates.blockedBy}
          progress={updates.progress}
        />
      )}
      <ProjectExportDialog />
      <PageDialog />
    </>
  );
}
