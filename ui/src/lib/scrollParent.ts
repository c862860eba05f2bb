// The element that scrolls a screen: the main area. Lists inside a screen are virtualised
// against it, so they read it from this context rather than finding it in the document.
import { createContext, useContext } from 'react';

export const ScrollParentContext = createContext<HTMLElement | null>(null);

export function useScrollParent(): HTMLElement | null {
  return useContext(ScrollParentContext);
}
