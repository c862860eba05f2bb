// Page entry: renders the root in strict mode and lets the drag regions move the window.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from './components/frame/AppRoot';
import { installDragRegions } from './lib/shell';

installDragRegions();
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
