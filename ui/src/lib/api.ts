// One method per native command, in the command table's order. Each returns the wrapper's
// promise unchanged; argument keys are the commands' camelCase keys, payloads the records'.
import { invokeCommand } from './invoke';
import type {
  AccountStatus, AddAssetFile, AdobeStatus, Asset, Client, ColorGroup, CreateClient,
  CreateColor, LibraryInfo, PackageImportResult, Prefs, SearchHit, SyncResult, UpdateClient,
  UpdateInfo,
} from './types';

export const SEARCH_LIMIT = 40;

export const api = {
  libraryInfo: () => invokeCommand<LibraryInfo>('library_info'),
  clientsList: () => invokeCommand<Client[]>('clients_list'),
  clientGet: (id: string) => invokeCommand<Client | null>('client_get', { id }),
  clientCreate: (payload: CreateClient) => invokeCommand<string>('client_create', { payload }),
  clientUpdate: (payload: UpdateClient) => invokeCommand<Client>('client_update', { payload }),
  clientDelete: (id: string) => invokeCommand<null>('client_delete', { id }),
  colorsForClient: (clientId: string) =>
    invokeCommand<ColorGroup[]>('colors_for_client', { clientId }),
  colorCreate: (payload: CreateColor) => invokeCommand<string>('color_create', { payload }),
  colorDelete: (id: string) => invokeCommand<null>('color_delete', { id }),
  assetsForClient: (clientId: string, kind?: string) =>
    invokeCommand<Asset[]>('assets_for_client', { clientId, kind }),
  assetReveal: (sha256: string) => invokeCommand<null>('asset_reveal', { sha256 }),
  assetCreateFromFile: (payload: AddAssetFile) =>
    invokeCommand<string>('asset_create_from_file', { payload }),
  assetDelete: (id: string) => invokeCommand<null>('asset_delete', { id }),
  clientSyncToCloud: (clientId: string) =>
    invokeCommand<SyncResult>('client_sync_to_cloud', { clientId }),
  searchGlobal: (q: string, limit: number = SEARCH_LIMIT) =>
    invokeCommand<SearchHit[]>('search_global', { q, limit }),
  packageImport: (path: string) => invokeCommand<PackageImportResult>('package_import', { path }),
  packageExport: (clientId: string, dest: string) =>
    invokeCommand<string>('package_export', { clientId, dest }),
  themeGet: () => invokeCommand<Prefs>('theme_get'),
  themeSet: (theme: string | undefined, accent: string | undefined) =>
    invokeCommand<null>('theme_set', { theme, accent }),
  adobeInstallStatus: () => invokeCommand<AdobeStatus>('adobe_install_status'),
  adobeInstall: (target: string) => invokeCommand<null>('adobe_install', { target }),
  adobeUninstall: (target: string) => invokeCommand<null>('adobe_uninstall', { target }),
  updaterCheck: () => invokeCommand<UpdateInfo>('updater_check'),
  updaterInstall: () => invokeCommand<null>('updater_install_and_restart'),
  accountStatus: () => invokeCommand<AccountStatus>('account_status'),
  accountSignin: (email: string, password: string, server?: string) =>
    invokeCommand<AccountStatus>('account_signin', { email, password, server }),
  accountSignup: (email: string, password: string, fullName: string, handle: string, server?: string) =>
    invokeCommand<AccountStatus>('account_signup', { email, password, fullName, handle, server }),
  accountSignout: () => invokeCommand<AccountStatus>('account_signout'),
  accountSetServer: (server: string) => invokeCommand<AccountStatus>('account_set_server', { server }),
};
