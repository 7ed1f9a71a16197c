// The page's own save, folder, question and message dialogs (see pageDialogs.ts), in the app's
// modal frame. Paths are checked by the back end, which keeps to the home folder.
import { useEffect, useRef, useState, type FormEvent, type ReactNode } from "react";
import { invoke } from "../bridge/shell";
import { Modal } from "../dialogs/Modal";
import { answerPageDialog, OPEN_ELSEWHERE, savedFileName, savedPath, unsavedNameReason, usePageDialog, type PageDialogRequest } from "./pageDialogs";
import { lastPathPart, splitExtension, withoutLastExtension } from "./paths";
import { isolated } from "../text/characters";
import { useAppStore } from "../app/appStore";

function Frame({ title, onCancel, onSubmit, children, actions }: { title: string; onCancel: () => void; onSubmit: (e: FormEvent) => void; children: ReactNode; actions: ReactNode }) {
  return (
    <Modal isOpen onClose={onCancel} ariaLabelledBy="page-dialog-title" maxWidth={460} showClose={false} testId="page-dialog">
      <form className="dialog-body page-dialog" onSubmit={onSubmit}>
        <h2 id="page-dialog-title">{title}</h2>
        {children}
        <div className="replace-notes-actions">{actions}</div>
      </form>
    </Modal>
  );
}

function Buttons({ ok, onCancel, cancel = "Cancel" }: { ok: string; onCancel?: () => void; cancel?: string }) {
  return (
    <>
      {onCancel && (
        <button type="button" className="lc-btn-secondary" onClick={onCancel} data-testid="page-dialog-cancel">
          {cancel}
        </button>
      )}
      <button type="submit" className="lc-btn-primary" data-testid="page-dialog-ok">
        {ok}
      </button>
    </>
  );
}

function SaveForm({ request }: { request: Extract<PageDialogRequest, { kind: "save" }> }) {
  const [name, setName] = useState(request.name);
  const [problem, setProblem] = useState<string | null>(null);
  const [replacing, setReplacing] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.select(), []);
  const cancel = () => answerPageDialog(null);
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const path = savedPath(request.folder, name, request.extension);
    if (!path) return setProblem(unsavedNameReason(name, request.extension));
    if (replacing === path) return answerPageDialog(path);
    const taken = await invoke<boolean>("fs_exists", { path }).catch(() => false);
    if (taken) {
      setReplacing(path);
      return setProblem(`“${isolated(lastPathPart(path))}” already exists. Replace it?`);
    }
    answerPageDialog(path);
  };
  // The name is set apart from the hint's words, and its extension reads after it.
  const file = savedFileName(name, request.extension);
  return (
    <Frame title={request.title} onCancel={cancel} onSubmit={submit} actions={<Buttons ok={replacing ? "Replace" : "Save"} onCancel={cancel} />}>
      <label className="page-dialog-field">
        <span>Name</span>
        <input
          ref={input}
          value={name}
          onChange={(e) => {
            setName(e.target.value);
            setProblem(null);
            setReplacing(null);
          }}
          data-testid="page-dialog-name"
          aria-label="File name"
        />
      </label>
      <p className="page-dialog-where">
        Saved in <span data-testid="page-dialog-folder">{isolated(request.folder)}</span>
        {file ? ` as ${isolated(splitExtension(file)[0])}${splitExtension(file)[1]}` : ""}
      </p>
      {problem && (
        <p className="page-dialog-problem" role="alert">
          {problem}
        </p>
      )}
    </Frame>
  );
}

function FolderForm({ request }: { request: Extract<PageDialogRequest, { kind: "folder" }> }) {
  const [path, setPath] = useState(request.path);
  const [problem, setProblem] = useState<string | null>(null);
  const [places, setPlaces] = useState<{ label: string; path: string }[]>([]);
  useEffect(() => {
    let live = true;
    Promise.all([invoke<string>("path_downloads_dir").catch(() => null), invoke<string>("path_documents_dir").catch(() => null)]).then(([downloads, documents]) => {
      const found = [
        { label: "Downloads", path: downloads },
        { label: "Documents", path: documents },
      ].filter((p): p is { label: string; path: string } => !!p.path);
      if (live) setPlaces(found);
    });
    return () => {
      live = false;
    };
  }, []);
  const cancel = () => answerPageDialog(null);
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const chosen = path.trim().replace(/(.)\/+$/, "$1");
    if (!chosen.startsWith("/")) return setProblem("Type the folder's full path, starting with /.");
    try {
      if (await invoke<boolean>("fs_exists", { path: chosen })) return answerPageDialog(chosen);
      setProblem("There is no folder at this path.");
    } catch {
      setProblem("Choose a folder inside your home folder.");
    }
  };
  return (
    <Frame title={request.title} onCancel={cancel} onSubmit={submit} actions={<Buttons ok="Choose" onCancel={cancel} />}>
      <label className="page-dialog-field">
        <span>Folder</span>
        <input
          value={path}
          onChange={(e) => {
            setPath(e.target.value);
            setProblem(null);
          }}
          data-testid="page-dialog-path"
          aria-label="Folder path"
        />
      </label>
      {places.length > 0 && (
        <div className="page-dialog-places" role="group" aria-label="Places">
          {places.map((p) => (
            <button key={p.label} type="button" className="lc-btn-secondary" onClick={() => setPath(p.path)}>
              {p.label}
            </button>
          ))}
        </div>
      )}
      {problem && (
        <p className="page-dialog-problem" role="alert">
          {problem}
        </p>
      )}
    </Frame>
  );
}

// When a listed project was last saved, as the user's clock reads it.
function savedWhen(iso: string): string {
  const d = new Date(iso);
  return Number.isNaN(d.getTime()) ? "" : d.toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });
}

function ProjectsForm({ request }: { request: Extract<PageDialogRequest, { kind: "projects" }> }) {
  const cancel = () => answerPageDialog(null);
  const tooltips = useAppStore((s) => s.tooltips);
  return (
    <Frame
      title={request.title}
      onCancel={cancel}
      onSubmit={(e) => {
        e.preventDefault();
        answerPageDialog(OPEN_ELSEWHERE);
      }}
      actions={<Buttons ok="Open Another File…" onCancel={cancel} />}
    >
      {request.projects.length === 0 ? (
        <p className="replace-notes-body" data-testid="page-dialog-no-projects">
          No projects saved in {request.folder ? isolated(request.folder) : "the project folder"} yet.
        </p>
      ) : (
        <ul className="page-dialog-projects" aria-label={`Projects in ${isolated(request.folder)}`} data-testid="page-dialog-projects">
          {request.projects.map((p) => (
            <li key={p.file}>
              <button type="button" className="menu-item" onClick={() => answerPageDialog(p.file)} data-tooltip={tooltips ? p.file : undefined}>
                <span className="menu-item-label menu-item-ellipsis">{withoutLastExtension(p.file)}</span>
                <span className="menu-item-shortcut">{savedWhen(p.savedAt)}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
      <p className="page-dialog-where">In {isolated(request.folder)}</p>
    </Frame>
  );
}

export function PageDialog() {
  const request = usePageDialog((s) => s.request);
  if (!request) return null;
  // A new request starts its form afresh.
  const key = JSON.stringify(request);
  switch (request.kind) {
    case "save":
      return <SaveForm key={key} request={request} />;
    case "folder":
      return <FolderForm key={key} request={request} />;
    case "projects":
      return <ProjectsForm key={key} request={request} />;
    case "ask":
    case "message": {
      // A question answers true or false, a message nothing.
      const ask = request.kind === "ask";
      const cancel = () => answerPageDialog(ask ? false : null);
      return (
        <Frame
          key={key}
          title={request.title}
          onCancel={cancel}
          onSubmit={(e) => {
            e.preventDefault();
            answerPageDialog(ask ? true : null);
          }}
          actions={ask ? <Buttons ok={request.okLabel} cancel={request.cancelLabel} onCancel={cancel} /> : <Buttons ok="OK" />}
        >
          <p className="replace-notes-body">{request.message}</p>
        </Frame>
      );
    }
  }
}
