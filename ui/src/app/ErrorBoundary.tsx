// Replaces the page with a calm card when rendering fails, instead of a blank window. The card
// keeps the work: it saves a copy to a file (also on Ctrl+S), and its reload brings the session
// back. The library's own text goes to the log, never to the card.
import { Component, type ErrorInfo, type ReactNode } from "react";
import { AlertTriangle } from "lucide-react";
import { SUPPORT_ADDRESS } from "./maker";
import { reloadKeepingWork, saveWorkCopy } from "./crashRecovery";
import { useAppStore } from "./appStore";
import { isolated } from "../text/characters";

// A second failure this soon after "Try to Continue" is the same crash again.
const REPEAT_MS = 5000;

interface State {
  error: Error | null;
  continuedAt: number | null;
  repeated: boolean;
  saveText: string;
}

export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null, continuedAt: null, repeated: false, saveText: "" };

  static getDerivedStateFromError(error: Error) {
    return { error };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    // No reporting destination is configured: nothing leaves the machine.
    console.error("ErrorBoundary caught an error:", error, info.componentStack);
    const repeated = this.state.continuedAt !== null && Date.now() - this.state.continuedAt < REPEAT_MS;
    this.setState({ repeated, saveText: "" });
  }

  componentDidMount() {
    window.addEventListener("keydown", this.onKeyDown, true);
  }

  componentWillUnmount() {
    window.removeEventListener("keydown", this.onKeyDown, true);
  }

  private onKeyDown = (e: KeyboardEvent) => {
    if (!this.state.error || !(e.ctrlKey || e.metaKey) || e.altKey || e.key.toLowerCase() !== "s") return;
    e.preventDefault();
    e.stopPropagation();
    void this.save();
  };

  private save = async () => {
    this.setState({ saveText: "Saving…" });
    const r = await saveWorkCopy();
    this.setState({ saveText: r.saved ? `Saved a copy as ${isolated(r.name)}.` : "cancelled" in r ? "" : `Could not save the copy. ${r.error}` });
  };

  // Back to the grid, where the work can go on, since the view that failed may fail again.
  private continue = () => {
    useAppStore.setState({ scoreShown: false });
    this.setState({ error: null, continuedAt: Date.now(), repeated: false, saveText: "" });
  };

  render() {
    if (!this.state.error) return this.props.children;
    return (
      <div className="error-boundary" role="alert" data-testid="error-screen">
        <div className="error-boundary-card">
          <AlertTriangle size={32} aria-hidden="true" />
          <h1>Something went wrong</h1>
          <p>Lumivox ran into a problem and stopped showing your project. Your work is still here: save a copy to a file, or reload and it comes back as it was.</p>
          <div className="replace-notes-actions">
            <button type="button" className="lc-btn-primary" data-testid="error-save" onClick={() => void this.save()}>
              Save a Copy…
            </button>
            <button type="button" className="lc-btn-secondary" data-testid="error-reload" onClick={() => reloadKeepingWork()}>
              Reload Application
            </button>
            {!this.state.repeated && (
              <button type="button" className="lc-btn-secondary" data-testid="error-continue" onClick={this.continue}>
                Try to Continue
              </button>
            )}
          </div>
          <p className="error-boundary-status" role="status" data-testid="error-save-status">
            {this.state.saveText}
          </p>
          <p className="error-boundary-foot">If this keeps happening, please write to {SUPPORT_ADDRESS} and tell us what you were doing when it happened.</p>
        </div>
      </div>
    );
  }
}
