// One search result: a swatch (when the hit's colour is one) or the label's initial, the
// label, its sub-line and a badge with the hit's kind.
import { checkedColor } from '../../lib/colors';
import type { SearchHit } from '../../lib/types';

export function SearchHitSquare({ hit }: { hit: SearchHit }) {
  const swatch = checkedColor(hit.swatch);
  if (swatch) return <span className="search-hit-square" style={{ backgroundColor: swatch }} aria-hidden="true" />;
  return (
    <span className="search-hit-square neutral" aria-hidden="true">
      {(Array.from(hit.label)[0] ?? '').toUpperCase()}
    </span>
  );
}
