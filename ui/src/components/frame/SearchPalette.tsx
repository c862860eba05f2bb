// The search palette: a query field over the whole library. Every request carries a
// validity mark that is withdrawn when the query changes again or the palette closes, so
// a late answer to an older query is dropped. A failed search keeps the previous results.
// While open it holds the keyboard focus and gives it back when it closes.
import { useEffect, useRef, useState } from 'react';
import { api, SEARCH_LIMIT } from '../../lib/api';
import type { SearchHit } from '../../lib/types';
import { useModalFocus } from '../../lib/useModalFocus';
import { useAppStore } from '../../store/appStore';
import { Icon } from '../common/Icon';
import { SearchHitRow } from './SearchHitRow';

interface HitGroup {
  kind: string;
  hits: SearchHit[];
}

/** Groups by kind, the groups in order of first occurrence, hits in result order. */
export function groupHits(hits: SearchHit[]): HitGroup[] {
  const groups = new Map<string, SearchHit[]>();
  for (const hit of hits) {
    const group = groups.get(hit.kind);
    if (group) group.push(hit);
    else groups.set(hit.kind, [hit]);
  }
  return Array.from(groups, ([kind, list]) => ({ kind, hits: list }));
}

export function groupTitle(kind: string): string {
  if (kind === 'client') return 'Clients';
  if (kind === 'asset') return 'Assets';
  return 'Colors';
}

export function SearchPalette() {
  const open = useAppStore((s) => s.searchOpen);
  const query = useAppStore((s) => s.searchQuery);
  const setSearchOpen = useAppStore((s) => s.setSearchOpen);
  const setSearchQuery = useAppStore((s) => s.setSearchQuery);
  const openClient = useAppStore((s) => s.openClient);
  const [results, setResults] = useState<SearchHit[]>([]);
  const panel = useRef<HTMLDivElement>(null);
  useModalFocus(panel, { active: open, blocking: false });

  useEffect(() => {
    if (!open) return;
    if (query.trim() === '') {
      setResults([]);
      return;
    }
    let valid = true;
    api
      .searchGlobal(query, SEARCH_LIMIT)
      .then((hits) => {
        if (valid) setResults(Array.isArray(hits) ? hits : []);
      })
      .catch(() => {});
    return () => {
      valid = false;
    };
  }, [open, query]);

  if (!open) return null;

  const pick = (hit: SearchHit) => {
    if (hit.client_id) openClient(hit.client_id);
    setSearchOpen(false);
  };

  return (
    <div
      className="search-backdrop"
      onClick={(e) => {
        if (e.target === e.currentTarget) setSearchOpen(false);
      }}
    >
      <div ref={panel} className="search-panel" role="dialog" aria-modal="true" aria-label="Search" tabIndex={-1}>
        <div className="search-head">
          <Icon name="search" size={16} />
          <input
            className="search-input"
            autoFocus
            aria-label="Search"
            dir="auto"
            placeholder="Search clients, colors, fonts, logos, files…"
            value={query}
            onChange={(e) => setSearchQuery(e.target.value)}
          />
          <kbd className="key-hint">ESC</kbd>
        </div>
        <div className="search-body">
          {results.length === 0 && query.trim() !== '' && (
            <div className="search-empty">No matches found</div>
          )}
          {groupHits(results).map((group) => (
            <section key={group.kind} className="search-group" aria-label={groupTitle(group.kind)}>
              <div className="search-group-title">{groupTitle(group.kind)}</div>
              {group.hits.map((hit) => (
                <SearchHitRow key={`${hit.kind}:${hit.id}`} hit={hit} onPick={pick} />
              ))}
            </section>
          ))}
        </div>
      </div>
    </div>
  );
}
