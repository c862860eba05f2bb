// The scrolling main area: the screen that the store's route names.
import { useAppStore } from '../../store/appStore';
import { ClientPage } from '../client/ClientPage';
import { ClientsOverview } from '../overview/ClientsOverview';
import { SettingsPage } from '../settings/SettingsPage';

export function MainArea() {
  const route = useAppStore((s) => s.route);
  return (
    <main className="main-area">
      {route === 'overview' && <ClientsOverview />}
      {route === 'client' && <ClientPage />}
      {route === 'settings' && <SettingsPage />}
    </main>
  );
}
