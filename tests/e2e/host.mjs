// Harness of the end-to-end tests: the real test host with the real core on a fresh temporary
// HOME, the real interface build, and Debian's Chromium driven by playwright-core.
// Every test gets its own host process, library and browser context, so tests share nothing
// but the browser process; stopping a test removes its HOME.
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const top = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const require = createRequire(join(top, 'ui', 'package.json'));
const { chromium } = require('playwright-core');

// The build folder scripts/build-dir names (run.sh exports it), else the default preset's.
const HOST_BIN = join(process.env.VELMORA_BUILD || join(top, 'build'), 'tests', 'velmora-testhost');
const UI_DIR = join(top, 'ui', 'dist');
export const ARTIFACTS = join(top, 'test-artifacts', 'e2e');

const CHROMIUM_ARGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

/** Debian's Chromium; `extraArgs` are further command-line switches. */
export function launchBrowser(extraArgs = []) {
  return chromium.launch({ executablePath: '/usr/bin/chromium', args: [...CHROMIUM_ARGS, ...extraArgs] });
}

/**
 * Starts velmora-testhost on a new HOME (or the given one) and resolves once it printed its
 * address line. Its plug-in bridge listens on `bridgePort`, by default a free port, never the
 * program's own; `bridgePort` of the result is the port it got. `ui` serves another interface
 * build than ui/dist (the look comparison uses an old one).
 */
export async function startHost({
  home = mkdtempSync(join(tmpdir(), 'velmora-e2e-')),
  bridgePort = 0,
  ui = UI_DIR,
} = {}) {
  const child = spawn(HOST_BIN, ['--port', '0', '--bridge-port', String(bridgePort), '--ui', ui], {
    cwd: top,
    env: { ...process.env, HOME: home },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));

  const line = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`test host did not start within 10 s\n${stderr}`)), 10_000);
    child.stdout.on('data', (d) => {
      out += d;
      const nl = out.indexOf('\n');
      if (nl >= 0) { clearTimeout(timer); resolve(out.slice(0, nl)); }
    });
    exited.then(({ code, signal }) => {
      clearTimeout(timer);
      reject(new Error(`test host exited (${code ?? signal}) before it was ready\n${stderr}`));
    });
  });
  const m = /^testhost (http:\/\/127\.0\.0\.1:\d+) (\S+)$/.exec(line);
  if (!m) throw new Error(`unexpected first line of the test host: ${JSON.stringify(line)}`);
  const [, url, token] = m;

  const control = async (method, path, body) => {
    const res = await fetch(url + path, {
      method,
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!res.ok) throw new Error(`${method} ${path}: HTTP ${res.status}`);
    return res.json();
  };

  const library = join(home, 'Velmora', 'Library');
  // Set-up starts the bridge before the address line is printed; its line may trail on stderr.
  const bridgeLine = /\[bridge\] listening on 127\.0\.0\.1:(\d+)\n/;
  const bridge = await new Promise((resolve) => {
    const done = (port) => { clearTimeout(timer); child.stderr.off('data', look); resolve(port); };
    const look = () => { const m = bridgeLine.exec(stderr); if (m) done(Number(m[1])); };
    const timer = setTimeout(() => done(null), 2_000);
    child.stderr.on('data', look);
    look();
  });
  return {
    url,
    token,
    home,
    library,
    bridgePort: bridge,
    stderr: () => stderr,
    /** Runs a command as the page would; resolves to {ok} or {error}. */
    invoke: (cmd, args = {}) => control('POST', '/invoke', { cmd, args }),
    /** Runs a command and resolves to its result; a command error fails the test. */
    async call(cmd, args = {}) {
      const reply = await control('POST', '/invoke', { cmd, args });
      if ('error' in reply) throw new Error(`${cmd} failed: ${reply.error}`);
      return reply.ok;
    },
    /** Queues answers (paths or null) for the next open-file dialogs. */
    queueFiles: (answers) => control('POST', '/dialog', { answers }),
    log: () => control('GET', '/log'),
    prefsText() {
      try { return readFileSync(join(library, 'prefs.json'), 'utf8'); } catch { return null; }
    },
    /** Ends the host; its HOME is removed unless `keepHome`. */
    async stop({ keepHome = false } = {}) {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 5_000);
      await exited;
      clearTimeout(timer);
      if (!keepHome) rmSync(home, { recursive: true, force: true });
    },
  };
}

/**
 * One test's world: a host, a browser context with clipboard access and the interface open
 * with its frame shown (the splash has gone). Uncaught page errors are collected.
 */
export async function openApp(browser, { beforeLoad, ui, viewport = { width: 1280, height: 820 } } = {}) {
  const host = await startHost({ ui });
  let context;
  try {
    if (beforeLoad) await beforeLoad(host);
    context = await browser.newContext({ viewport });
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: host.url });
    // Every toast text shown, in order: toasts vanish after 2.4 s, so a failed check can
    // still say what the page showed.
    await context.addInitScript(() => {
      const seen = [];
      window.__seenToasts = seen;
      new MutationObserver(() => {
        const text = document.querySelector('.toast')?.textContent;
        if (text && seen[seen.length - 1] !== text) seen.push(text);
      }).observe(document, { subtree: true, childList: true, characterData: true });
    });
    const page = await context.newPage();
    page.setDefaultTimeout(8_000);
    const pageErrors = [];
    page.on('pageerror', (e) => pageErrors.push(e.message));
    // Warnings and errors the page logs (an input refusing its value, React's complaints);
    // the browser's own request for a favicon, which the page does not have, is not one.
    const consoleProblems = [];
    page.on('console', (m) => {
      if (m.type() !== 'warning' && m.type() !== 'error') return;
      if (m.location().url.endsWith('/favicon.ico')) return;
      consoleProblems.push(m.text());
    });
    await page.goto(host.url);
    await page.getByRole('navigation', { name: 'Clients' }).waitFor();
    return {
      host,
      page,
      pageErrors,
      consoleProblems,
      async stop() {
        await context.close().catch(() => {});
        await host.stop();
      },
    };
  } catch (e) {
    await context?.close().catch(() => {});
    const log = host.stderr();
    await host.stop();
    throw new Error(`${e.message}\n--- test host stderr ---\n${log}`);
  }
}

/**
 * Runs `body` with a fresh app and always tears it down. A failure carries the host's
 * standard error; uncaught page errors fail the test even when `body` passed.
 */
export async function withApp(browser, options, body) {
  if (typeof options === 'function') [options, body] = [{}, options];
  const app = await openApp(browser, options);
  let failure;
  try {
    await body(app);
  } catch (e) {
    failure = e;
  }
  const log = app.host.stderr();
  await app.stop();
  if (failure) {
    failure.message += `\n--- test host stderr ---\n${log}`;
    if (app.pageErrors.length) failure.message += `\n--- page errors ---\n${app.pageErrors.join('\n')}`;
    throw failure;
  }
  if (app.pageErrors.length) throw new Error(`uncaught errors in the page:\n${app.pageErrors.join('\n')}`);
}

/**
 * Writes a package made by Python's zipfile (make-package.py, whose options `options` are)
 * into the host's HOME and answers its path.
 */
export function makePackage(host, name, ...options) {
  const dir = join(host.home, 'fixtures');
  mkdirSync(dir, { recursive: true });
  const out = join(dir, name);
  execFileSync('python3', [join(top, 'tests', 'e2e', 'make-package.py'), out, ...options]);
  return out;
}

export async function screenshot(page, name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: join(ARTIFACTS, `${name}.png`) });
}

/** Retries an assertion until it holds or the time is up; the last failure is rethrown. */
export async function eventually(check, { timeout = 5_000, interval = 40 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    try {
      return await check();
    } catch (e) {
      if (Date.now() > end) throw e;
      await new Promise((r) => setTimeout(r, interval));
    }
  }
}

/**
 * Resolves once the page has drawn two more frames. What a key press handed to the page, or
 * an answer it has taken, makes it show is on screen by then; a check that something did
 * not appear waits for this rather than for a while.
 */
export function nextFrames(page) {
  return page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));
}

/**
 * Waits until the toast shows exactly `text`. One look decides: the toast goes after 2.4 s,
 * so a second read of it may find it gone on a loaded machine.
 */
export async function expectToast(page, text) {
  const exactly = new RegExp(`^\\s*${text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}\\s*$`);
  await page.locator('.toast', { hasText: exactly }).waitFor({ timeout: 5_000 }).catch(async () => {
    const seen = await page.evaluate(() => window.__seenToasts);
    throw new Error(`expected the toast ${JSON.stringify(text)}; toasts shown so far: ${JSON.stringify(seen)}`);
  });
}
