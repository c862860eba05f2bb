// The command wrapper: one named command with a JSON argument object, answered by the
// shell's invoke operation, or by the mock when the page runs without the shell.
// A rejection is passed on unchanged; its message is the command's error text.
import { mockInvoke } from './mock';
import { isShell, shellObject } from './shell';

export type Args = Record<string, unknown>;

/** Drops keys whose value is undefined, so that the native side sees them as absent. */
export function withoutUndefined(args: Args): Args {
  const out: Args = {};
  for (const [key, value] of Object.entries(args)) {
    if (value !== undefined) out[key] = value;
  }
  return out;
}

export function invokeCommand<T = unknown>(cmd: string, args?: Args): Promise<T> {
  if (!isShell) return mockInvoke<T>(cmd);
  const shell = shellObject()!;
  return shell.invoke(cmd, withoutUndefined(args ?? {})) as Promise<T>;
}
