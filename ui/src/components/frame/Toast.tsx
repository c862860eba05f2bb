// The toast: drawn while the store holds a non-empty text; setToast decides how long.
import { useAppStore } from '../../store/appStore';

export function Toast() {
  const toast = useAppStore((s) => s.toast);
  if (!toast) return null;
  return (
    <div className="toast" role="status" aria-live="polite">
      <span className="dot" />
      {toast}
    </div>
  );
}
