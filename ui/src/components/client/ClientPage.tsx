// The client page: header with the sync buttons, the tab bar and the open tab. The page
// loads the client's colour groups and its three asset lists together and replaces them
// together; a failed load changes nothing. Answers for a client that is no longer the
// open one are dropped, so one client's lists never show under another's header.
import { useCallback, useEffect, useRef, useState } from 'react';
import { api } from '../../lib/api';
import type { Asset, ColorGroup } from '../../lib/types';
import { useAppStore } from '../../store/appStore';
import { AssetTab } from './AssetTab';
import { ClientHeader } from './ClientHeader';
import { ColorsTab } from './ColorsTab';
import { OverviewTab } from './OverviewTab';
import { PlaceholderTab } from './PlaceholderTab';
import { TabBar } from './TabBar';

interface Lists {
  groups: ColorGroup[];
  logos: Asset[];
  fonts: Asset[];
  icons: Asset[];
}

const EMPTY: Lists = { groups: [], logos: [], fonts: [], icons: [] };

export function ClientPage() {
  const activeClientId = useAppStore((s) => s.activeClientId);
  const client = useAppStore((s) => s.clients.find((c) => c.id === s.activeClientId));
  const tab = useAppStore((s) => s.tab);
  const setToast = useAppStore((s) => s.setToast);
  const [lists, setLists] = useState<Lists>(EMPTY);
  const currentId = useRef(activeClientId);
  currentId.current = activeClientId;

  const reload = useCallback(async () => {
    const id = currentId.current;
    if (!id) return;
    try {
      const [groups, logos, fonts, icons] = await Promise.all([
        api.colorsForClient(id),
        api.assetsForClient(id, 'logo'),
        api.assetsForClient(id, 'font'),
        api.assetsForClient(id, 'icon'),
      ]);
      if (currentId.current !== id) return;
      setLists({ groups, logos, fonts, icons });
    } catch {
      // A failed load keeps the lists as they were.
    }
  }, []);

  useEffect(() => {
    reload();
  }, [activeClientId, reload]);

  if (!client) return null;

  return (
    <div className="client-page">
      <ClientHeader client={client} />
      <TabBar />
      <div className="tab-body">
        {tab === 'overview' && <OverviewTab client={client} groups={lists.groups} />}
        {tab === 'colors' && <ColorsTab clientId={client.id} groups={lists.groups} onChanged={reload} />}
        {tab === 'logos' && (
          <AssetTab clientId={client.id} kind="logo" assets={lists.logos}
            accept=".svg,.png,.jpg,.jpeg,.pdf,.ai,.eps" onChanged={reload} toast={setToast} />
        )}
        {tab === 'fonts' && (
          <AssetTab clientId={client.id} kind="font" assets={lists.fonts}
            accept=".otf,.ttf,.woff,.woff2" onChanged={reload} toast={setToast}
            sample="Frische Zutaten, große Liebe." />
        )}
        {tab === 'icons' && (
          <AssetTab clientId={client.id} kind="icon" assets={lists.icons}
            accept=".svg,.png" onChanged={reload} toast={setToast} compact />
        )}
        {tab === 'ci' && <PlaceholderTab text="CI guide viewer in Phase 1" />}
        {tab === 'mood' && <PlaceholderTab text="Moodboards in Phase 1" />}
        {tab === 'files' && <PlaceholderTab text="File list in Phase 1" />}
      </div>
    </div>
  );
}
