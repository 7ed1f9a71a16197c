// The three confirmations that guard the user's work: replacing the notes on the grid, saving
// before quitting, and saving changes before the document is replaced.
import { useEffect, useRef, useState } from "react";
import { Switch as SwitchInput } from "../controls/Switch";
import { Modal } from "./Modal";
import { offerDontAskAgain } from "./unsavedWork";
import type { ReplaceRequest } from "../app/appStore";

function Switch({ checked, onChange, label, testId }: { checked: boolean; onChange: (v: boolean) => void; label: string; testId: string }) {
  return (
    <label className="replace-notes-dont-ask">
      <SwitchInput checked={checked} onChange={onChange} data-testid={testId} />
      <span>{label}</span>
    </label>
  );
}

export function ReplaceNotesDialog({ request, onResolve }: { request: ReplaceRequest | null; onResolve: (replace: boolean, dontAskAgain: boolean) => void }) {
  const [dontAsk, setDontAsk] = useState(false);
  const replaceRef = useRef<HTMLButtonElement>(null);
  useEffect(() => setDontAsk(false), [request]);
  const name = !request?.fileName || request.fileName === "Imported MIDI.mid" ? "this file" : request.fileName;
  const fromLumivox = !!request?.fromLumivox;
  return (
    <Modal isOpen={!!request} onClose={() => onResolve(false, false)} ariaLabelledBy="replace-notes-title" maxWidth={400} showClose={false} initialFocusRef={replaceRef} testId="replace-notes-dialog">
      <div className="replace-notes">
        <h2 id="replace-notes-title" className="replace-notes-title">Replace the notes on the grid?</h2>
        <p className="replace-notes-body">
          {fromLumivox ? (
            <>
              <strong><bdi>{name}</bdi></strong> is a part that came out of Lumivox. Dropping it here would replace the whole arrangement on the grid with just that part.
            </>
          ) : (
            <>
              Opening <strong><bdi>{name}</bdi></strong> will replace everything on the grid with the notes in that file.
            </>
          )}
        </p>
        {offerDontAskAgain(fromLumivox) && <Switch checked={dontAsk} onChange={setDontAsk} label="Don't ask again" testId="replace-dont-ask" />}
        <div className="replace-notes-actions">
          <button type="button" className="lc-btn-secondary" onClick={() => onResolve(false, false)} data-testid="replace-cancel">Cancel</button>
          <button type="button" className="lc-btn-primary" ref={replaceRef} onClick={() => onResolve(true, offerDontAskAgain(fromLumivox) && dontAsk)} data-testid="replace-confirm">Replace</button>
        </div>
      </div>
    </Modal>
  );
}

export function QuitDialog({ isOpen, onCancel, onSave, onQuit }: { isOpen: boolean; onCancel: () => void; onSave: (dontAskAgain: boolean) => void; onQuit: (dontAskAgain: boolean) => void }) {
  const [dontAsk, setDontAsk] = useState(false);
  const saveRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (isOpen) setDontAsk(false);
  }, [isOpen]);
  return (
    <Modal isOpen={isOpen} onClose={onCancel} ariaLabelledBy="quit-title" maxWidth={400} showClose={false} className="quit-confirm-card" overlayClassName="quit-confirm-overlay" initialFocusRef={saveRef} testId="quit-dialog">
      <div className="replace-notes">
        <h2 id="quit-title" className="replace-notes-title">Save before quitting?</h2>
        <p className="replace-notes-body">Unsaved changes come back the next time you open Lumivox.</p>
        <Switch checked={dontAsk} onChange={setDontAsk} label="Don't ask again" testId="quit-dont-ask" />
        <div className="replace-notes-actions">
          <button type="button" className="lc-btn-secondary" onClick={onCancel}>Cancel</button>
          <button type="button" className="lc-btn-secondary" onClick={() => onQuit(dontAsk)} data-testid="quit-dont-save">Don't save</button>
          <button type="button" className="lc-btn-primary" ref={saveRef} onClick={() => onSave(dontAsk)} data-testid="quit-save">Save</button>
        </div>
      </div>
    </Modal>
  );
}

export function SaveChangesDialog({ projectName, isMac, onSave, onDiscard, onCancel }: { projectName: string | null; isMac: boolean; onSave: () => void; onDiscard: () => void; onCancel: () => void }) {
  const saveRef = useRef<HTMLButtonElement>(null);
  const lead = isMac ? "Do you want to save the changes you made to " : "Do you want to save changes to ";
  const save = <button type="button" className="lc-btn-primary" ref={saveRef} onClick={onSave} data-testid="save-changes-save">Save</button>;
  const discard = <button type="button" className="lc-btn-secondary" onClick={onDiscard} data-testid="save-changes-discard">{isMac ? "Don't Save" : "Don't save"}</button>;
  const cancel = <button type="button" className="lc-btn-secondary" onClick={onCancel} data-testid="save-changes-cancel">Cancel</button>;
  return (
    <Modal isOpen={projectName !== null} onClose={onCancel} ariaLabelledBy="save-changes-title" maxWidth={420} showClose={false} className="quit-confirm-card" overlayClassName="quit-confirm-overlay" initialFocusRef={saveRef} testId="save-changes-dialog">
      <div className="replace-notes">
        <h2 id="save-changes-title" className="replace-notes-title">
          {lead}
          <span className="save-changes-name" data-testid="save-changes-name">
            “<bdi>{projectName}</bdi>”?
          </span>
        </h2>
        <p className="replace-notes-body">Your changes will be lost if you don't save them.</p>
        {isMac ? (
          <div className="replace-notes-actions save-changes-actions--mac">
            {discard}
            <span style={{ flex: 1 }} />
            {cancel}
            {save}
          </div>
        ) : (
          <div className="replace-notes-actions">
            {save}
            {discard}
            {cancel}
          </div>
        )}
      </div>
    </Modal>
  );
}
