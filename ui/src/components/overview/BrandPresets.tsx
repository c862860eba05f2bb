// The six preset brand colours of the new-client dialog; the one equal to the current
// colour (in upper case) is outlined.
const PRESETS = ['#D7382B', '#6C5CE7', '#2D6A4F', '#F0B429', '#D98AA6', '#2563EB'];

export function BrandPresets({ value, onPick }: { value: string; onPick: (color: string) => void }) {
  return (
    <div className="presets">
      {PRESETS.map((p) => (
        <button
          key={p}
          type="button"
          title={p}
          aria-label={p}
          className={`preset${value.toUpperCase() === p ? ' selected' : ''}`}
          style={{ backgroundColor: p }}
          onClick={() => onPick(p)}
        />
      ))}
    </div>
  );
}
