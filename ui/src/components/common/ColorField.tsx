// A labelled colour value: the system colour picker beside the editable hex text, both
// bound to one value. Extra controls (preset swatches) may follow inside the same row.
import type { ReactNode } from 'react';

interface ColorFieldProps {
  id: string;
  label: string;
  value: string;
  onChange: (value: string) => void;
  children?: ReactNode;
}

export function ColorField({ id, label, value, onChange, children }: ColorFieldProps) {
  return (
    <div className="field">
      <span className="field-label" id={id}>{label}</span>
      <div className="color-edit">
        <input
          type="color"
          className="color-picker"
          aria-labelledby={id}
          value={value}
          onChange={(e) => onChange(e.target.value)}
        />
        <input className="input mono" aria-labelledby={id} value={value} onChange={(e) => onChange(e.target.value)} />
        {children}
      </div>
    </div>
  );
}
