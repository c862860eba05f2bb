// The search palette's requests. Every change of the query or of the open state withdraws
// the validity of what went before: an answer to an older query, or one that arrives after
// the palette closed, is dropped, so only the answer to the latest query is shown. At most
// one request is out at a time; queries typed while it is out are not sent, and when it
// settles only the latest of them goes out. Typing therefore costs one request per answer
// the core gives, not one per keystroke. A failed request keeps the previous results, and
// results are not cleared while a request is pending; a blank query empties them at once.
import { useCallback, useEffect, useRef, useState } from 'react';
import { api, SEARCH_LIMIT } from '../../lib/api';
import type { SearchHit } from '../../lib/types';

export function useSearchResults(open: boolean, query: string): SearchHit[] {
  const [results, setResults] = useState<SearchHit[]>([]);
  const wanted = useRef({ open, query, version: 0 });
  const out = useRef(false); // a request is out
  const sentVersion = useRef(-1); // the version whose query went out last

  const send = useCallback(() => {
    const { open: isOpen, query: q, version } = wanted.current;
    if (out.current || sentVersion.current === version || !isOpen || q.trim() === '') return;
    out.current = true;
    sentVersion.current = version;
    api
      .searchGlobal(q, SEARCH_LIMIT)
      .then((hits) => {
        if (wanted.current.version === version) setResults(Array.isArray(hits) ? hits : []);
      })
      .catch(() => {})
      .finally(() => {
        out.current = false;
        send();
      });
  }, []);

  useEffect(() => {
    wanted.current = { open, query, version: wanted.current.version + 1 };
    if (!open) return;
    if (query.trim() === '') {
      setResults([]);
      return;
    }
    send();
  }, [open, query, send]);

  return results;
}
