// A client's square badge: the short name in white on the brand colour, or on the accent
// when the client has none or its text is not a colour.
import { colorStyle } from '../../lib/colors';
import type { Client } from '../../lib/types';

export function ClientBadge({ client, size }: { client: Client; size: number }) {
  return (
    <span
      className="client-badge"
      aria-hidden="true"
      style={{
        width: size,
        height: size,
        fontSize: Math.round(size * 0.36),
        borderRadius: Math.round(size * 0.28),
        ...colorStyle(client.brand_color, 'var(--accent)'),
      }}
    >
      {client.short_name}
    </span>
  );
}
