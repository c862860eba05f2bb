// One client in the overview grid; a click opens the client. Names, categories and tags
// are isolated from the text around them, so a right-to-left one keeps its neighbours in
// place, and carry their full text as a tool-tip where they may be cut.
import { Fragment, memo } from 'react';
import { colorStyle } from '../../lib/colors';
import { statusText } from '../../lib/format';
import type { Client } from '../../lib/types';
import { ClientBadge } from '../common/ClientBadge';
import { StatusDot } from '../common/StatusDot';

const FIXED_SWATCHES = ['#1F1B1A', '#F08A24', '#E8C98A'];

const NO_BRAND = '#8f7bf0';

// Drawn anew only when its own client changes, not whenever the overview does.
export const ClientCard = memo(function ClientCard({ client, onOpen }: { client: Client; onOpen: (id: string) => void }) {
  const swatches = [colorStyle(client.brand_color, NO_BRAND), ...FIXED_SWATCHES.map((c) => colorStyle(c, NO_BRAND))];
  return (
    <button type="button" className="client-card" onClick={() => onOpen(client.id)}>
      <div className="client-card-head">
        <ClientBadge client={client} size={42} />
        <div className="client-card-names">
          <div className="client-card-name" dir="auto" title={client.name}>{client.name}</div>
          <div className="client-card-category" dir="auto" title={client.category ?? undefined}>
            {client.category || '—'}
          </div>
        </div>
        <div className="client-card-status">
          <StatusDot status={client.status} size={7} />
          <span>{statusText(client.status)}</span>
        </div>
      </div>
      <div className="client-card-strip" aria-hidden="true">
        {swatches.map((color, i) => (
          <span key={i} style={color} />
        ))}
      </div>
      <div className="client-card-foot">
        <span className="client-card-tags" title={client.tags.join(' · ') || undefined}>
          {client.tags.map((t, i) => (
            <Fragment key={i}>
              {i > 0 && ' · '}
              <bdi>{t}</bdi>
            </Fragment>
          ))}
        </span>
        <span className="client-card-count">{client.asset_count} assets</span>
      </div>
    </button>
  );
});
