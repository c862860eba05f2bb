// Subscribes a component to one native event for as long as it is shown. A subscription
// that settles after the component left is ended at once; a failed one is done without.
import { useEffect, useRef } from 'react';
import { subscribe, type Unlisten } from './events';

export function useShellEvent<T>(event: string, handler: (payload: T) => void): void {
  const handlerRef = useRef(handler);
  handlerRef.current = handler;

  useEffect(() => {
    let gone = false;
    let unlisten: Unlisten | null = null;
    subscribe<T>(event, (payload) => {
      if (!gone) handlerRef.current(payload);
    })
      .then((u) => {
        if (gone) u();
        else unlisten = u;
      })
      .catch(() => {});
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [event]);
}
