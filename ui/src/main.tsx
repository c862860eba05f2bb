// Page entry: keeps the drawn appearance in step with the theme, renders the root in strict
// mode and lets the drag regions move the window.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from './components/frame/AppRoot';
import { installAppearance } from './lib/appearance';
import { installDragRegions } from './lib/shell';

installAppearance();
installDragRegions();
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
