// The brand lockup: the mark (a circle with three voice bars) and the wordmark.
const VIEW_W = 856.00623;
const VIEW_H = 101.98438;

export function BrandLockup({ height = 28, className }: { height?: number; className?: string }) {
  const width = Number(((height * VIEW_W) / VIEW_H).toFixed(2));
  return (
    <svg className={`lv-lockup${className ? ` ${className}` : ""}`} width={width} height={height} viewBox={`0 0 ${VIEW_W} ${VIEW_H}`} role="img" aria-label="Lumivox" focusable="false">
      <g transform="matrix(0.30288067,0,0,0.30283454,-36.074911,-104.05909)">
        <circle className="lv-lockup__melody" cx="287.48901" cy="512" r="168.383" />
        <rect className="lv-lockup__voice-bottom" x="500" y="560" width="300" height="60" rx="30" />
        <rect className="lv-lockup__voice-top" x="500" y="400" width="420" height="60" rx="30" />
        <rect className="lv-lockup__voice-middle" x="500" y="480" width="360" height="60" rx="30" />
      </g>
      <text className="lv-lockup__wordmark" x="300" y="80" fontSize="84" fontWeight="700" letterSpacing="2">
        Lumivox
      </text>
    </svg>
  );
}
