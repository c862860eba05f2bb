// The settings page: a column of cards. The library information is loaded once each time
// the page is shown; without it the cards show their fallbacks.
import { useEffect, useState } from 'react';
import { api } from '../../lib/api';
import type { LibraryInfo } from '../../lib/types';
import { PageHeading } from '../common/PageHeading';
import { AccountCard } from './AccountCard';
import { AdobeIntegrationCard } from './AdobeIntegrationCard';
import { AppearanceCard } from './AppearanceCard';
import { BackupCard } from './BackupCard';
import { DeveloperCard } from './DeveloperCard';
import { LibraryCard } from './LibraryCard';
import { UpdatesCard } from './UpdatesCard';

export function SettingsPage() {
  const [info, setInfo] = useState<LibraryInfo | null>(null);

  useEffect(() => {
    let live = true;
    api
      .libraryInfo()
      .then((answer) => {
        if (live) setInfo(answer ?? null);
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);

  return (
    <div className="settings">
      <PageHeading>Settings</PageHeading>
      <div className="page-sub">Everything runs locally · no account, no cloud</div>
      <AppearanceCard />
      <LibraryCard info={info} />
      <AccountCard />
      <UpdatesCard info={info} />
      <AdobeIntegrationCard />
      <BackupCard />
      <DeveloperCard info={info} />
    </div>
  );
}
