// A tab that is not built yet: its text centred on a card.
export function PlaceholderTab({ text }: { text: string }) {
  return <div className="card placeholder-tab">{text}</div>;
}
