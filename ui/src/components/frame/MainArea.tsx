// The scrolling main area: the screen that the store's route names. It is the scroll
// parent of the lists inside each screen.
import { useState } from 'react';
import { ScrollParentContext } from '../../lib/scrollParent';
import { useAppStore } from '../../store/appStore';
import { ClientPage } from '../client/ClientPage';
import { ClientsOverview } from '../overview/ClientsOverview';
import { SettingsPage } from '../settings/SettingsPage';

export function MainArea() {
  const route = useAppStore((s) => s.route);
  const [scroller, setScroller] = useState<HTMLElement | null>(null);
  return (
    <main className="main-area" ref={setScroller}>
      <ScrollParentContext.Provider value={scroller}>
        {route === 'overview' && <ClientsOverview />}
        {route === 'client' && <ClientPage />}
        {route === 'settings' && <SettingsPage />}
      </ScrollParentContext.Provider>
    </main>
  );
}
