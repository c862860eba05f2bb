// The interface's one application store: the client list, where the user is (route, tab,
// open client), the search palette, the appearance, the toast and the account. It lives as
// long as the page. Only loadClients passes a failure on; refreshAccount falls back to a
// signed-out status and the appearance write-backs ignore theirs. Besides the screens'
// state it carries the requests to focus a screen's heading, which the keyboard needs after
// a new client or a search hit is opened.
import { create } from 'zustand';
import { api } from '../lib/api';
import { DEFAULT_SERVER } from '../lib/config';
import type { AccountStatus, Accent, Client, Route, Theme } from '../lib/types';

export const TOAST_MS = 2400;

export type TabId = 'overview' | 'colors' | 'logos' | 'fonts' | 'icons' | 'ci' | 'mood' | 'files';

export interface AppState {
  clients: Client[];
  activeClientId: string | null;
  route: Route;
  tab: TabId;
  searchOpen: boolean;
  searchQuery: string;
  theme: Theme;
  accent: Accent;
  toast: string | null;
  account: AccountStatus | null;
  accountSheetOpen: boolean;
  /** Counts the requests to move the focus to the heading of the screen shown. */
  headingFocusRequests: number;

  setAccountSheetOpen: (open: boolean) => void;
  refreshAccount: () => Promise<void>;
  loadClients: () => Promise<void>;
  openClient: (id: string) => void;
  goOverview: () => void;
  goSettings: () => void;
  setTab: (tab: TabId) => void;
  setSearchOpen: (open: boolean) => void;
  setSearchQuery: (text: string) => void;
  setTheme: (theme: Theme) => void;
  setAccent: (accent: Accent) => void;
  setToast: (text: string | null) => void;
  /** Asks the screen shown (or about to be shown) to put the focus on its heading. */
  focusHeading: () => void;
}

export function signedOutStatus(): AccountStatus {
  return { signed_in: false, user: null, server: DEFAULT_SERVER };
}

export const useAppStore = create<AppState>()((set, get) => ({
  clients: [],
  activeClientId: null,
  route: 'overview',
  tab: 'overview',
  searchOpen: false,
  searchQuery: '',
  theme: 'auto',
  accent: 'lavender',
  toast: null,
  account: null,
  accountSheetOpen: false,
  headingFocusRequests: 0,

  setAccountSheetOpen: (open) => set({ accountSheetOpen: open }),

  refreshAccount: async () => {
    try {
      set({ account: await api.accountStatus() });
    } catch {
      set({ account: signedOutStatus() });
    }
  },

  loadClients: async () => {
    const clients = await api.clientsList();
    set({ clients });
  },

  openClient: (id) => set({ activeClientId: id, route: 'client', tab: 'overview' }),
  goOverview: () => set({ route: 'overview', activeClientId: null }),
  goSettings: () => set({ route: 'settings' }),
  setTab: (tab) => set({ tab }),

  setSearchOpen: (open) => set(open ? { searchOpen: true, searchQuery: '' } : { searchOpen: false }),
  setSearchQuery: (text) => set({ searchQuery: text }),

  setTheme: (theme) => {
    document.documentElement.setAttribute('data-theme', theme);
    set({ theme });
    api.themeSet(theme, undefined).catch(() => {});
  },

  setAccent: (accent) => {
    document.documentElement.setAttribute('data-accent', accent);
    set({ accent });
    api.themeSet(undefined, accent).catch(() => {});
  },

  setToast: (text) => {
    set({ toast: text });
    if (!text) return;
    // The timer compares texts, not showings: the same text shown again within the
    // period is cleared by the first showing's timer.
    setTimeout(() => {
      if (get().toast === text) set({ toast: null });
    }, TOAST_MS);
  },

  focusHeading: () => set({ headingFocusRequests: get().headingFocusRequests + 1 }),
}));
