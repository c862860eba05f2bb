// Subscription to the native side's events. The shell's listen operation is looked up when
// first needed; without the shell, subscribing rejects and the caller does without events.
import { platform } from './shell';

export type Unlisten = () => void;

export function subscribe<T>(event: string, cb: (payload: T) => void): Promise<Unlisten> {
  return platform.listen(event, (payload) => cb(payload as T));
}
