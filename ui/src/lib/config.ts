// Build settings of the interface. DEFAULT_SERVER must equal the native side's default
// service address: it stands in for the server whenever no account status is known.
export const DEFAULT_SERVER = 'https://api.velmora.cloud';
