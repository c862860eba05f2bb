// Records exchanged with the native side, in the JSON shape the commands answer with.
// Field names are the records' own snake_case names; optional values arrive as null.

export interface Client {
  id: string;
  name: string;
  short_name: string;
  slug: string;
  category: string | null;
  status: string;
  brand_color: string | null;
  favorite: boolean;
  pinned: boolean;
  notes: string | null;
  tags: string[];
  asset_count: number;
  created_at: string;
  updated_at: string;
}

export interface Asset {
  id: string;
  client_id: string;
  kind: string;
  sub_kind: string | null;
  name: string;
  format: string;
  sha256: string;
  bytes: number;
  thumb_url: string | null;
  preview_url: string | null;
  favorite: boolean;
}

export interface Color {
  id: string;
  name: string;
  hex: string;
  rgb: [number, number, number];
  hsl: [number, number, number];
  notes: string | null;
}

export interface ColorGroup {
  id: string;
  name: string;
  kind: string;
  colors: Color[];
}

export interface SearchHit {
  kind: string;
  id: string;
  label: string;
  sub: string | null;
  client_id: string | null;
  swatch: string | null;
}

export interface LibraryInfo {
  path: string;
  client_count: number;
  asset_count: number;
  bytes_used: number;
  sdk: string;
  format_version: number;
  app_version: string;
}

export interface AdobeAppInstall {
  detected: boolean;
  versions: string[];
  plugin_installed: boolean;
  plugin_path: string | null;
}

export interface AdobeStatus {
  photoshop: AdobeAppInstall;
  after_effects: AdobeAppInstall;
  premiere: AdobeAppInstall;
}

export interface UpdateInfo {
  available: boolean;
  version: string | null;
  notes: string | null;
  current: string;
}

export interface UpdateProgress {
  downloaded: number;
  percent: number;
  total: number | null;
}

export interface AccountUser {
  id: string;
  email: string;
  handle: string;
  full_name: string;
  avatar_url: string | null;
}

export interface AccountStatus {
  signed_in: boolean;
  user: AccountUser | null;
  server: string;
}

export interface SyncResult {
  client_id: string;
  url: string;
}

export interface PackageImportResult {
  client_id: string;
  name: string;
  counts: Record<string, number>;
}

export interface Prefs {
  theme?: string;
  accent?: string;
}

export interface CreateClient {
  name: string;
  short_name: string;
  category: string | null;
  brand_color: string;
}

export interface UpdateClient {
  id: string;
  name?: string | null;
  category?: string | null;
  status?: string | null;
  brand_color?: string | null;
  notes?: string | null;
  favorite?: boolean | null;
  pinned?: boolean | null;
}

export interface CreateColor {
  client_id: string;
  name: string;
  hex: string;
  kind?: string | null;
}

export interface AddAssetFile {
  client_id: string;
  kind: string;
  sub_kind?: string | null;
  source_path: string;
  name?: string | null;
}

export type Theme = 'auto' | 'light' | 'dark';
export type Accent = 'lavender' | 'violet' | 'indigo';
export type Route = 'overview' | 'client' | 'settings';
