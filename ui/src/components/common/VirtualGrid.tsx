// A list of any length laid out in rows of equal columns, of which only the rows in view and
// a few around them are in the document. It scrolls either itself or the screen's scroll
// parent. What the user meets stays that of a full list:
// - the order in the document is the visual order, so Tab walks the items as they are drawn,
//   and focusing an item at the edge of the drawn rows scrolls it into view, which draws the
//   next ones;
// - each item is a list item that tells its place in the whole list (aria-posinset of
//   aria-setsize), not in the rows drawn;
// - the arrow keys move the focus between items (up and down by a row), Home and End to the
//   first and the last, scrolling as far as needed;
// - the item holding the focus stays in the document while it is scrolled out of view, so
//   the focus is never dropped to the page.
import { defaultRangeExtractor, useVirtualizer, type Range } from '@tanstack/react-virtual';
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';

const FOCUSABLE = 'a[href], button:not([disabled]), input:not([disabled]), [tabindex]:not([tabindex="-1"])';

interface Props<T> {
  items: readonly T[];
  itemKey: (item: T) => string;
  renderItem: (item: T) => ReactNode;
  label: string;
  className: string;
  /** The narrowest a column may be; 0 gives one column. */
  minColumn?: number;
  /** Space between columns and between rows, in px. */
  gap?: number;
  /** A row's height until it is measured, in px. */
  estimateRow: number;
  /** Rows drawn beyond each edge of the view. */
  overscan?: number;
  /** The element that scrolls the list; absent when the list scrolls itself. */
  scrollParent?: HTMLElement | null;
  /** An item to bring into view whenever this index changes. */
  reveal?: number;
}

interface PendingFocus {
  index: number;
  control: number; // the position of the focused control among the item's own
}

function itemIndex(target: EventTarget | null): number | null {
  const cell = target instanceof Element ? target.closest('[data-item]') : null;
  return cell ? Number(cell.getAttribute('data-item')) : null;
}

function keyTarget(key: string, from: number, columns: number, count: number): number | null {
  const to =
    key === 'ArrowRight' ? from + 1
    : key === 'ArrowLeft' ? from - 1
    : key === 'ArrowDown' ? from + columns
    : key === 'ArrowUp' ? from - columns
    : key === 'Home' ? 0
    : key === 'End' ? count - 1
    : null;
  return to === null ? null : Math.min(Math.max(to, 0), count - 1);
}

/** The indexes of the range, with `kept` among them in order when it is not. */
function withKept(range: Range, kept: number | null): number[] {
  const rows = defaultRangeExtractor(range);
  if (kept === null || kept >= range.count || rows.includes(kept)) return rows;
  return [...rows, kept].sort((a, b) => a - b);
}

export function VirtualGrid<T>({
  items, itemKey, renderItem, label, className, minColumn = 0, gap = 0, estimateRow, overscan = 3,
  scrollParent, reveal,
}: Props<T>) {
  const list = useRef<HTMLDivElement>(null);
  const ownScroll = scrollParent === undefined;
  const [width, setWidth] = useState(0);
  const [margin, setMargin] = useState(0);
  const kept = useRef<number | null>(null);
  const pending = useRef<PendingFocus | null>(null);
  const [, redraw] = useState(0);

  const columns = minColumn > 0 ? Math.max(1, Math.floor((width + gap) / (minColumn + gap))) : 1;
  const count = items.length;
  const rowCount = Math.ceil(count / columns);
  const keptRow = kept.current === null ? null : Math.floor(kept.current / columns);

  const virtualizer = useVirtualizer({
    count: rowCount,
    getScrollElement: () => (ownScroll ? list.current : scrollParent ?? null),
    estimateSize: () => estimateRow,
    gap,
    overscan,
    scrollMargin: ownScroll ? 0 : margin,
    initialRect: typeof window === 'undefined' ? undefined : { width: window.innerWidth, height: window.innerHeight },
    rangeExtractor: (range) => withKept(range, keptRow),
  });

  // The columns follow the list's width; a list inside the scroll parent starts below
  // whatever the screen draws above it.
  useLayoutEffect(() => {
    const el = list.current;
    if (!el) return;
    const measure = () => {
      setWidth(el.clientWidth);
      if (scrollParent)
        setMargin(el.getBoundingClientRect().top - scrollParent.getBoundingClientRect().top + scrollParent.scrollTop);
    };
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [scrollParent]);

  useEffect(() => {
    if (reveal === undefined || reveal < 0 || reveal >= count) return;
    virtualizer.scrollToIndex(Math.floor(reveal / columns), { align: 'auto' });
  }, [reveal, columns, count, virtualizer]);

  // A focus the keys asked for lands once its item is drawn.
  useEffect(() => {
    const want = pending.current;
    const cell = want && list.current?.querySelector(`[data-item="${want.index}"]`);
    if (!want || !(cell instanceof HTMLElement)) return;
    pending.current = null;
    const controls = Array.from(cell.querySelectorAll<HTMLElement>(FOCUSABLE));
    (controls[want.control] ?? controls[0] ?? cell).focus();
  });

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
    const from = itemIndex(e.target);
    if (from === null) return;
    const to = keyTarget(e.key, from, columns, count);
    if (to === null) return;
    e.preventDefault();
    if (to === from) return;
    const cell = (e.target as Element).closest('[data-item]')!;
    const control = Array.from(cell.querySelectorAll(FOCUSABLE)).indexOf(e.target as Element);
    pending.current = { index: to, control: Math.max(0, control) };
    kept.current = to;
    virtualizer.scrollToIndex(Math.floor(to / columns), { align: 'auto' });
    redraw((n) => n + 1);
  };

  const rows = virtualizer.getVirtualItems();
  const offset = ownScroll ? 0 : virtualizer.options.scrollMargin;
  return (
    <div
      ref={list}
      className={className}
      role="list"
      aria-label={label}
      onKeyDown={onKeyDown}
      onFocus={(e) => {
        kept.current = itemIndex(e.target);
      }}
      onBlur={(e) => {
        if (!(e.relatedTarget instanceof Node && e.currentTarget.contains(e.relatedTarget))) kept.current = null;
      }}
    >
      <div className="virtual-sizer" style={{ height: virtualizer.getTotalSize() }}>
        {rows.map((row) => {
          const first = row.index * columns;
          return (
            <div
              key={row.key}
              ref={virtualizer.measureElement}
              data-index={row.index}
              role="none"
              className="virtual-row"
              style={{
                transform: `translateY(${row.start - offset}px)`,
                gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`,
                columnGap: gap,
              }}
            >
              {items.slice(first, first + columns).map((item, i) => (
                <div
                  key={itemKey(item)}
                  className="virtual-cell"
                  role="listitem"
                  aria-setsize={count}
                  aria-posinset={first + i + 1}
                  data-item={first + i}
                >
                  {renderItem(item)}
                </div>
              ))}
            </div>
          );
        })}
      </div>
    </div>
  );
}
