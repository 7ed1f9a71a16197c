// Replaces the page with a calm card when rendering fails, instead of a blank window.
import { Component, type ErrorInfo, type ReactNode } from "react";
import { AlertTriangle } from "lucide-react";
import { SUPPORT_ADDRESS } from "./maker";


export class ErrorBoundary extends Component<{ children: ReactNode }, { error: Error | null }> {
  state = { error: null as Error | null };

  static getDerivedStateFromError(error: Error) {
    return { error };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    // No reporting destination is configured: nothing leaves the machine.
    console.error("ErrorBoundary caught an error:", error, info.componentStack);
  }

  render() {
    if (!this.state.error) return this.props.children;
    return (
      <div className="error-boundary" role="alert">
        <div className="error-boundary-card">
          <AlertTriangle size={32} aria-hidden="true" />
          <h1>Something went wrong</h1>
          <p>An unexpected error occurred in Lumivox. Don't worry - your work may still be saved.</p>
          <div className="replace-notes-actions">
            <button type="button" className="lc-btn-primary" onClick={() => window.location.reload()}>Reload Application</button>
            <button type="button" className="lc-btn-secondary" onClick={() => this.setState({ error: null })}>Try to Continue</button>
          </div>
          <p className="error-boundary-foot">If this keeps happening, please write to {SUPPORT_ADDRESS} with these details: {this.state.error.message}</p>
        </div>
      </div>
    );
  }
}
