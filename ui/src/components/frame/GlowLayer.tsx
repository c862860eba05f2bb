// The fixed layer of three slowly drifting, blurred accent circles behind everything.
export function GlowLayer() {
  return (
    <div className="glow-layer" aria-hidden="true">
      <div className="g1" />
      <div className="g2" />
      <div className="g3" />
    </div>
  );
}
