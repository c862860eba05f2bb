// Shared test helpers: a fresh store per test and a controllable promise.
import { useAppStore, type AppState } from '../store/appStore';
import type { AccountStatus, Client } from '../lib/types';

const initialState: AppState = useAppStore.getState();

export function resetStore(patch: Partial<AppState> = {}): void {
  useAppStore.setState({ ...initialState, ...patch }, true);
}

export interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (reason: unknown) => void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export function makeClient(patch: Partial<Client> = {}): Client {
  return {
    id: 'c1', name: 'Nordlys Coffee', short_name: 'NC', slug: 'nordlys-coffee',
    category: null, status: 'active', brand_color: null, favorite: false, pinned: false,
    notes: null, tags: [], asset_count: 0, created_at: '', updated_at: '',
    ...patch,
  };
}

export const signedIn: AccountStatus = {
  signed_in: true,
  user: { id: 'u1', email: 'ada@example.org', handle: 'ada', full_name: 'Ada Lovelace', avatar_url: null },
  server: 'https://sync.example.org',
};
