// The coloured dot of a client's status: green active, amber in review, grey otherwise.
import { statusColor } from '../../lib/format';

export function StatusDot({ status, size }: { status: string; size: number }) {
  return (
    <span
      className="status-dot"
      data-status={status}
      aria-hidden="true"
      style={{ width: size, height: size, background: statusColor(status) }}
    />
  );
}
