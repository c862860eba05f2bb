// A labelled colour value: the system colour picker beside the editable hex text, both
// bound to one value. The text is kept as typed; the picker is handed the same colour as
// #rrggbb, the only form it takes. Extra controls (preset swatches) may follow inside the
// same row.
import { useMemo, type ReactNode } from 'react';
import { pickerColor } from '../../lib/format';

interface ColorFieldProps {
  id: string;
  label: string;
  value: string;
  onChange: (value: string) => void;
  children?: ReactNode;
}

export function ColorField({ id, label, value, onChange, children }: ColorFieldProps) {
  const picked = useMemo(() => pickerColor(value), [value]);
  return (
    <div className="field">
      <span className="field-label" id={id}>{label}</span>
      <div className="color-edit">
        <input
          type="color"
          className="color-picker"
          aria-labelledby={id}
          value={picked}
          onChange={(e) => onChange(e.target.value)}
        />
        <input className="input mono" aria-labelledby={id} value={value} onChange={(e) => onChange(e.target.value)} />
        {children}
      </div>
    </div>
  );
}
