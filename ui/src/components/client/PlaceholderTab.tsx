// A tab that shows only a text of its own, centred on a card: the program has nothing more for it.
export function PlaceholderTab({ text }: { text: string }) {
  return <div className="card placeholder-tab">{text}</div>;
}
