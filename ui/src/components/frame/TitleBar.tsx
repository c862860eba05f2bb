// The 44 px title bar, the window's drag region: room for the window buttons, the search
// button, the overview and settings buttons and the account button.
import { useAppStore } from '../../store/appStore';
import { Icon } from '../common/Icon';
import { AccountButton } from './AccountButton';

export function TitleBar() {
  const setSearchOpen = useAppStore((s) => s.setSearchOpen);
  const goOverview = useAppStore((s) => s.goOverview);
  const goSettings = useAppStore((s) => s.goSettings);
  return (
    <header className="titlebar" data-drag-region="">
      <div className="titlebar-traffic" />
      <div className="titlebar-center" data-drag-region="">
        <button type="button" className="search-button" onClick={() => setSearchOpen(true)}>
          <Icon name="search" size={14} />
          <span className="search-button-text">Search clients, assets, fonts, colors…</span>
          <kbd className="key-hint">⌘K</kbd>
        </button>
      </div>
      <div className="titlebar-actions">
        <button type="button" className="icon-button" title="All clients" aria-label="All clients" onClick={goOverview}>
          <Icon name="grid" size={15} />
        </button>
        <button type="button" className="icon-button" title="Settings" aria-label="Settings" onClick={goSettings}>
          <Icon name="gear" size={15} />
        </button>
        <AccountButton />
      </div>
    </header>
  );
}
