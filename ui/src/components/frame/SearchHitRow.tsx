// One search result: a swatch or the label's initial, the label, its sub-line and a badge
// with the hit's kind.
import type { SearchHit } from '../../lib/types';

export function SearchHitRow({ hit, onPick }: { hit: SearchHit; onPick: (hit: SearchHit) => void }) {
  return (
    <button type="button" className="search-hit" onClick={() => onPick(hit)}>
      {hit.swatch ? (
        <span className="search-hit-square" style={{ background: hit.swatch }} aria-hidden="true" />
      ) : (
        <span className="search-hit-square neutral" aria-hidden="true">
          {(Array.from(hit.label)[0] ?? '').toUpperCase()}
        </span>
      )}
      <span className="search-hit-text">
        <span className="search-hit-label" dir="auto" title={hit.label}>{hit.label}</span>
        <span className="search-hit-sub" dir="auto" title={hit.sub ?? undefined}>{hit.sub ?? ''}</span>
      </span>
      <span className="search-hit-kind">{hit.kind}</span>
    </button>
  );
}
