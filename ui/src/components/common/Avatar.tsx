// A round avatar in the accent gradient showing the initials of a full name ("?" for none).
import { initials } from '../../lib/format';

export function Avatar({ fullName, size }: { fullName: string; size: number }) {
  return (
    <span
      className="avatar"
      aria-hidden="true"
      style={{ width: size, height: size, fontSize: Math.round(size * 0.4) }}
    >
      {initials(fullName) || '?'}
    </span>
  );
}
