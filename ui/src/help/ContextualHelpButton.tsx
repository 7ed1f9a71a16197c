// A small "?" (or "Learn more") that opens a help article.
export function ContextualHelpButton({ articleId, label, onOpenHelpArticle, variant = "icon", className }: { articleId: string; label: string; onOpenHelpArticle?: (id: string) => void; variant?: "icon" | "link"; className?: string }) {
  if (!onOpenHelpArticle) return null;
  return (
    <button
      type="button"
      className={`contextual-help-button contextual-help-button--${variant}${className ? ` ${className}` : ""}`}
      aria-label={label}
      data-tooltip={label}
      onClick={(e) => {
        e.preventDefault();
        e.stopPropagation();
        onOpenHelpArticle(articleId);
      }}
    >
      {variant === "link" ? "Learn more" : <span aria-hidden="true">?</span>}
    </button>
  );
}
