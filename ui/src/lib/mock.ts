// Stand-in for the native side when the page runs without the shell: every command answers
// after 40 ms from fixed demo data, whatever its arguments, and never fails. Each answer is
// a fresh copy, so nothing a screen does to a result can change the next one.
import { DEFAULT_SERVER } from './config';
import type { AccountStatus, Asset, Client, ColorGroup, LibraryInfo, Prefs } from './types';

export const MOCK_DELAY_MS = 40;

function demoClient(
  id: string, name: string, short_name: string, slug: string, category: string,
  status: string, brand_color: string, tags: string[], asset_count: number,
): Client {
  const first = id === '01';
  return {
    id, name, short_name, slug, category, status, brand_color,
    favorite: first,
    pinned: first,
    notes: first
      ? 'Berlin-based döner restaurant with a hand-painted, slightly chaotic visual identity.'
      : null,
    tags, asset_count,
    created_at: '',
    updated_at: '',
  };
}

const DEMO_CLIENTS: Client[] = [
  demoClient('01', 'Dönermeister', 'DM', 'doenermeister', 'Food & Hospitality', 'active', '#D7382B', ['restaurant', 'berlin', 'food'], 34),
  demoClient('02', 'Aurora Studio', 'AU', 'aurora-studio', 'Creative Agency', 'active', '#6C5CE7', ['agency'], 22),
  demoClient('03', 'Nordlys Coffee', 'NC', 'nordlys-coffee', 'Food & Hospitality', 'in-review', '#2D6A4F', ['coffee'], 18),
  demoClient('04', 'Volt Fitness', 'VF', 'volt-fitness', 'Sports & Fitness', 'active', '#F0B429', ['fitness'], 41),
  demoClient('05', 'Mira Cosmetics', 'MC', 'mira-cosmetics', 'Beauty & Retail', 'active', '#D98AA6', [], 14),
  demoClient('06', 'Kanto Games', 'KG', 'kanto-games', 'Tech & Gaming', 'archived', '#2563EB', [], 9),
];

function color(id: string, name: string, hex: string, rgb: [number, number, number], hsl: [number, number, number]) {
  return { id, name, hex, rgb, hsl, notes: null };
}

const DEMO_COLOR_GROUPS: ColorGroup[] = [
  {
    id: 'g1', name: 'Primary', kind: 'primary',
    colors: [
      color('c1', 'Döner Red', '#D7382B', [215, 56, 43], [4, 67, 51]),
      color('c2', 'Charcoal', '#1F1B1A', [31, 27, 26], [12, 9, 11]),
    ],
  },
  {
    id: 'g2', name: 'Accent', kind: 'accent',
    colors: [
      color('c3', 'Flame', '#F08A24', [240, 138, 36], [29, 87, 54]),
      color('c4', 'Pita', '#E8C98A', [232, 201, 138], [40, 67, 73]),
      color('c5', 'Mint Sauce', '#5BB98C', [91, 185, 140], [144, 41, 54]),
      color('c6', 'Chili', '#A41E18', [164, 30, 24], [3, 74, 37]),
    ],
  },
  {
    id: 'g3', name: 'Neutral', kind: 'neutral',
    colors: [
      color('c7', 'Paper', '#F6F1E9', [246, 241, 233], [37, 41, 94]),
      color('c8', 'Ink', '#0E0C0B', [14, 12, 11], [20, 12, 5]),
    ],
  },
];

function logo(id: string, sub_kind: string, name: string, bytes: number): Asset {
  return {
    id, client_id: '01', kind: 'logo', sub_kind, name, format: 'SVG', sha256: '', bytes,
    thumb_url: null, preview_url: null, favorite: false,
  };
}

const DEMO_ASSETS: Asset[] = [
  logo('a1', 'main', 'Dönermeister · Wordmark', 4892),
  logo('a2', 'white', 'Dönermeister · White', 4742),
  logo('a3', 'icon', 'DM Mark', 1340),
];

const DEMO_LIBRARY: LibraryInfo = {
  path: '~/Velmora/Library',
  client_count: 6,
  asset_count: 12847,
  bytes_used: 40_950_000_000,
  sdk: 'VLMSDK_v1',
  format_version: 1,
  app_version: '1.0.0',
};

const DEMO_PREFS: Prefs = { theme: 'auto', accent: 'lavender' };

const DEMO_ACCOUNT: AccountStatus = { signed_in: false, user: null, server: DEFAULT_SERVER };

function answer(cmd: string): unknown {
  switch (cmd) {
    case 'library_info': return DEMO_LIBRARY;
    case 'clients_list': return DEMO_CLIENTS;
    case 'colors_for_client': return DEMO_COLOR_GROUPS;
    case 'assets_for_client': return DEMO_ASSETS;
    case 'search_global': return [];
    case 'theme_get': return DEMO_PREFS;
    case 'account_status': return DEMO_ACCOUNT;
    default: return null;
  }
}

export function mockInvoke<T = unknown>(cmd: string): Promise<T> {
  return new Promise((resolve) => {
    setTimeout(() => resolve(structuredClone(answer(cmd)) as T), MOCK_DELAY_MS);
  });
}
