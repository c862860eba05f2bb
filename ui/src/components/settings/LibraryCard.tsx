// Where the library lives, how many assets it holds and how much it stores.
import { formatBytes } from '../../lib/format';
import type { LibraryInfo } from '../../lib/types';
import { InfoRow } from './InfoRow';

export function LibraryCard({ info }: { info: LibraryInfo | null }) {
  return (
    <section className="card settings-card" aria-label="Local Library">
      <div className="card-title">Local Library</div>
      <InfoRow label="Location">
        <span className="mono">{info ? info.path : '—'}</span>
      </InfoRow>
      <InfoRow label="Indexed assets">{info ? info.asset_count.toLocaleString() : '—'}</InfoRow>
      <InfoRow label="Storage used">{info ? formatBytes(info.bytes_used) : '—'}</InfoRow>
    </section>
  );
}
