// The root: shows the splash, reads the appearance, asks for the account and the client
// list, and shows the frame once the splash is done and the account is known, whichever
// comes last. The start-up requests run once, also under a development double mount.
import { useEffect, useRef, useState } from 'react';
import { api } from '../../lib/api';
import type { Accent, Theme } from '../../lib/types';
import { blockingLayerOpen } from '../../lib/useModalFocus';
import { useAppStore } from '../../store/appStore';
import { AccountSheet } from '../settings/AccountSheet';
import { GlowLayer } from './GlowLayer';
import { MainArea } from './MainArea';
import { SearchPalette } from './SearchPalette';
import { Sidebar } from './Sidebar';
import { Splash } from './Splash';
import { TitleBar } from './TitleBar';
import { Toast } from './Toast';
import { UpdateBanner } from './UpdateBanner';

function startUp(markAccountKnown: () => void): void {
  const store = useAppStore.getState();
  api
    .themeGet()
    .then((prefs) => {
      if (prefs && typeof prefs === 'object' && !Array.isArray(prefs)) {
        if (typeof prefs.theme === 'string' && prefs.theme) store.setTheme(prefs.theme as Theme);
        if (typeof prefs.accent === 'string' && prefs.accent) store.setAccent(prefs.accent as Accent);
      }
    })
    .catch(() => {});
  store.refreshAccount().finally(markAccountKnown);
  store.loadClients().catch(() => {});
}

export function AppRoot({ splashHoldMs }: { splashHoldMs?: number }) {
  const [splashDone, setSplashDone] = useState(false);
  const [accountKnown, setAccountKnown] = useState(false);
  const started = useRef(false);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    startUp(() => setAccountKnown(true));
  }, []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const { setSearchOpen } = useAppStore.getState();
      if (e.key === 'k' && (e.metaKey || e.ctrlKey)) {
        e.preventDefault();
        // Never behind a dialog or the sheet, where the palette could not be reached.
        if (!blockingLayerOpen()) setSearchOpen(true);
      } else if (e.key === 'Escape') {
        setSearchOpen(false);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  return (
    <>
      {!splashDone && <Splash holdMs={splashHoldMs} onDone={() => setSplashDone(true)} />}
      {splashDone && accountKnown && (
        <div className="app-root">
          <GlowLayer />
          <TitleBar />
          <UpdateBanner />
          <div className="app-row">
            <Sidebar />
            <MainArea />
          </div>
          <SearchPalette />
          <AccountSheet />
          <Toast />
        </div>
      )}
    </>
  );
}
