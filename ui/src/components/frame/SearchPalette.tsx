// The search palette: a query field over the whole library and its hits as a list box. The
// focus stays in the field: the arrow keys move the selection through the hits (which the
// list scrolls into view), Enter opens the selected one, a click opens the clicked one.
// The hits are grouped by kind under their group titles, and only the rows in view are
// drawn. While open it holds the keyboard focus and gives it back when it closes.
import { defaultRangeExtractor, useVirtualizer } from '@tanstack/react-virtual';
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import type { SearchHit } from '../../lib/types';
import { useModalFocus } from '../../lib/useModalFocus';
import { useAppStore } from '../../store/appStore';
import { Icon } from '../common/Icon';
import { SearchHitSquare } from './SearchHitRow';
import { useSearchResults } from './useSearchResults';

type Row = { kind: string; title: string } | { hit: SearchHit; position: number };

// The rows' heights, fixed by the stylesheet, so a new answer is laid out without measuring.
const TITLE_HEIGHT = 27;
const HIT_HEIGHT = 44;
const LISTBOX_ID = 'search-hits';
const optionId = (position: number) => `search-hit-${position}`;

export function groupTitle(kind: string): string {
  if (kind === 'client') return 'Clients';
  if (kind === 'asset') return 'Assets';
  return 'Colors';
}

/**
 * The rows of the list: each kind's title, then its hits in result order, the kinds in
 * order of first occurrence. `hits` holds the hits in the order the rows show them.
 */
export function searchRows(results: SearchHit[]): { rows: Row[]; hits: SearchHit[] } {
  const groups = new Map<string, SearchHit[]>();
  for (const hit of results) {
    const group = groups.get(hit.kind);
    if (group) group.push(hit);
    else groups.set(hit.kind, [hit]);
  }
  const rows: Row[] = [];
  const hits: SearchHit[] = [];
  for (const [kind, list] of groups) {
    rows.push({ kind, title: groupTitle(kind) });
    for (const hit of list) rows.push({ hit, position: hits.push(hit) - 1 });
  }
  return { rows, hits };
}

export function SearchPalette() {
  const open = useAppStore((s) => s.searchOpen);
  const query = useAppStore((s) => s.searchQuery);
  const setSearchOpen = useAppStore((s) => s.setSearchOpen);
  const setSearchQuery = useAppStore((s) => s.setSearchQuery);
  const openClient = useAppStore((s) => s.openClient);
  const focusHeading = useAppStore((s) => s.focusHeading);
  const results = useSearchResults(open, query);
  const { rows, hits } = useMemo(() => searchRows(results), [results]);
  const [selected, setSelected] = useState(0);
  const [shownResults, setShownResults] = useState(results);
  if (shownResults !== results) {
    setShownResults(results);
    setSelected(0);
  }
  const panel = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  useModalFocus(panel, { active: open, blocking: false });

  const selectedRow = rows.findIndex((r) => 'hit' in r && r.position === selected);
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => body.current,
    estimateSize: (i) => ('hit' in rows[i] ? HIT_HEIGHT : TITLE_HEIGHT),
    overscan: 6,
    initialRect: { width: 560, height: 480 },
    // The selected option stays in the document, so the field can name it.
    rangeExtractor: (range) => {
      const indexes = defaultRangeExtractor(range);
      return selectedRow < 0 || indexes.includes(selectedRow) ? indexes : [...indexes, selectedRow].sort((a, b) => a - b);
    },
  });

  useEffect(() => {
    if (open && selectedRow >= 0) virtualizer.scrollToIndex(selectedRow, { align: 'auto' });
  }, [open, selectedRow, virtualizer]);

  if (!open) return null;

  const pick = (hit: SearchHit) => {
    if (hit.client_id) {
      openClient(hit.client_id);
      focusHeading();
    }
    setSearchOpen(false);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (hits.length === 0) return;
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const step = e.key === 'ArrowDown' ? 1 : -1;
      setSelected(Math.min(Math.max(selected + step, 0), hits.length - 1));
    } else if (e.key === 'Enter' && !e.nativeEvent.isComposing) {
      e.preventDefault();
      pick(hits[Math.min(selected, hits.length - 1)]);
    }
  };

  const empty = results.length === 0 && query.trim() !== '';
  // The panel stands beside the backdrop, not inside it: the hits it draws anew at every
  // keystroke then never make the backdrop's blur be drawn again.
  return (
    <>
      <div className="search-backdrop" onClick={() => setSearchOpen(false)} />
      <div ref={panel} className="search-panel" role="dialog" aria-modal="true" aria-label="Search" tabIndex={-1}>
        <div className="search-head">
          <Icon name="search" size={16} />
          <input
            className="search-input"
            autoFocus
            role="combobox"
            aria-label="Search"
            aria-expanded={hits.length > 0}
            aria-controls={LISTBOX_ID}
            aria-autocomplete="list"
            aria-activedescendant={hits.length > 0 ? optionId(selected) : undefined}
            dir="auto"
            placeholder="Search clients, colors, fonts, logos, files…"
            value={query}
            onChange={(e) => setSearchQuery(e.target.value)}
            onKeyDown={onKeyDown}
          />
          <kbd className="key-hint">ESC</kbd>
        </div>
        <div ref={body} className="search-body" id={LISTBOX_ID} role="listbox" aria-label="Results">
          {empty && (
            <div className="search-empty" role="none">
              No matches found
            </div>
          )}
          <div className="virtual-sizer" role="none" style={{ height: virtualizer.getTotalSize() }}>
            {virtualizer.getVirtualItems().map((item) => {
              const row = rows[item.index];
              const place = { transform: `translateY(${item.start}px)` };
              if (!('hit' in row)) {
                return (
                  <div key={`title:${row.kind}`} data-index={item.index}
                    className="search-row search-group-title" role="presentation" style={place}>
                    {row.title}
                  </div>
                );
              }
              const { hit, position } = row;
              return (
                <div
                  key={`${hit.kind}:${hit.id}`}
                  data-index={item.index}
                  id={optionId(position)}
                  className={`search-row search-hit${position === selected ? ' selected' : ''}`}
                  role="option"
                  aria-selected={position === selected}
                  aria-setsize={hits.length}
                  aria-posinset={position + 1}
                  style={place}
                  onMouseMove={() => position !== selected && setSelected(position)}
                  onClick={() => pick(hit)}
                >
                  <SearchHitSquare hit={hit} />
                  <span className="search-hit-text">
                    <span className="search-hit-label" dir="auto" title={hit.label}>{hit.label}</span>
                    <span className="search-hit-sub" dir="auto" title={hit.sub ?? undefined}>{hit.sub ?? ''}</span>
                  </span>
                  <span className="search-hit-kind">{hit.kind}</span>
                </div>
              );
            })}
          </div>
        </div>
      </div>
    </>
  );
}
