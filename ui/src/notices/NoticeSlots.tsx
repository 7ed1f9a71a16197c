// The root's notice slots under the header, top to bottom.
import { useRef, type ReactNode } from "react";
import { useAppStore } from "../app/appStore";
import { readingTime, splitNoticeText } from "./readingTime";
import { NoticeCard } from "./NoticeCard";
import { usePresence } from "../dialogs/usePresence";
import { removeRecentProject } from "../autosave/recentProjects";
import { undo } from "../app/history";

// Keeps the last card for 130 ms after its slot empties, so the close can animate.
function Slot({ show, children, linger = true }: { show: boolean; children: ReactNode; linger?: boolean }) {
  const last = useRef<ReactNode>(children);
  if (show) last.current = children;
  const { shouldRender, isClosing } = usePresence(show, linger ? 130 : 0);
  if (!shouldRender) return null;
  return (
    <div className="banner-slot" data-closing={isClosing ? "true" : undefined}>
      {show ? children : last.current}
    </div>
  );
}

export function NoticeSlots() {
  const a = useAppStore();
  const set = useAppStore.setState;
  const error = a.error ? splitNoticeText(a.error) : null;
  return (
    <div className="app-notices">
      <Slot show={!!a.importReport}>
        {a.importReport && (
          <NoticeCard
            key={`${a.importReport.title}|${a.importReport.body}`}
            kind={a.importReport.lostNotes ? "loss" : "info"}
            title={a.importReport.title}
            body={a.importReport.body}
            dwellMs={a.importReport.lostNotes ? null : readingTime(a.importReport.title, a.importReport.body)}
            dismissLabel="Dismiss import report"
            onDismiss={() => set({ importReport: null })}
            testId="import-report"
          />
        )}
      </Slot>
      <Slot show={!!a.generateNudge}>
        {a.generateNudge && <NoticeCard key={a.generateNudge} kind="info" body={a.generateNudge} dismissLabel="Dismiss hint" onDismiss={() => set({ generateNudge: null })} testId="generate-nudge" />}
      </Slot>
      <Slot show={!!a.clearUndo}>
        {a.clearUndo && (
          <NoticeCard
            key={a.clearUndo}
            kind="info"
            body={a.clearUndo}
            dwellMs={Math.max(8000, readingTime(a.clearUndo))}
            action={{ label: "Undo", testId: "clear-undo-action", onClick: () => { set({ clearUndo: null }); undo(); } }}
            onDismiss={() => set({ clearUndo: null })}
            testId="clear-undo-notice"
          />
        )}
      </Slot>
      <Slot show={!!a.missingRecent} linger={false}>
        {a.missingRecent && (
          <NoticeCard
            key={a.missingRecent.path}
            kind="error"
            body={a.missingRecent.text}
            action={{
              label: "Remove from Open Recent",
              testId: "missing-recent-remove",
              onClick: () => {
                removeRecentProject(a.missingRecent!.path);
                set({ missingRecent: null });
              },
            }}
            onDismiss={() => set({ missingRecent: null })}
            testId="missing-recent-notice"
          />
        )}
      </Slot>
      <Slot show={!!error}>
        {error && <NoticeCard key={a.error!} kind="error" title={error.title} body={error.body} dismissLabel="Dismiss error" onDismiss={() => set({ error: null })} testId="error-notice" />}
      </Slot>
    </div>
  );
}
