// A screen's title. It takes the keyboard focus when the store asks for it (after a new
// client or a search hit was opened), also when it is drawn only by that same change, so
// the next Tab goes on from the top of the new screen, not from the page's start.
import { useEffect, useRef, type ReactNode } from 'react';
import { useAppStore } from '../../store/appStore';

// The last request some heading took; a request is taken once.
let taken = 0;

export function PageHeading({ children }: { children: ReactNode }) {
  const requests = useAppStore((s) => s.headingFocusRequests);
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => {
    if (requests === taken) return;
    taken = requests;
    heading.current?.focus();
  }, [requests]);
  return (
    <h1 ref={heading} className="page-title" dir="auto" tabIndex={-1}>
      {children}
    </h1>
  );
}
