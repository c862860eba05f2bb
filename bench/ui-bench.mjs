// The interface at a studio's scale against static HTML pages showing the same names, in the
// same Chromium (software rendering), side by side in one run, against the test host and
// the real core. Libraries of 1,000 and 10,000 clients with 5 logos each are written
// straight into library.db (tests/e2e/seed-library.py); the 1,000 one also holds a client
// with 5,000 logos.
//
//   node bench/ui-bench.mjs [paint|scroll|search|logos ...] [--rounds N]
//
// paint   fully painted overview (from navigation start), and the renderers' memory (PSS and
//         private memory of every renderer process of a browser that shows that one page,
//         read while the static page's browser is open too, 1 s after both were painted and
//         again once settled, 10 s after), against a static page listing
//         the same names. Targets: 1.5 x and 1.2 x (PSS, settled). The splash holds the frame back
//         for 1.38 s by design: the time target is judged from the frame after the splash
//         has gone to the overview painted, and the time from navigation start is shown too.
//         The splash is looked for from the document's first frame; a round in which none
//         was seen is run again rather than counted from navigation start.
// scroll  median frame while scrolling the overview, against scrolling the static page.
//         Target: 20 ms and 1.2 x.
// search  a keystroke in the palette to its results drawn, at 10,000 clients. Target 50 ms.
// logos   the logo tab of a client with 5,000 logos, from the click to painted, against a
//         static page of 5,000 tiles (from navigation start). Target 1.5 x.
// Prints min / median / max over the rounds; exits 1 when a target is missed.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, startHost, top } from '../tests/e2e/host.mjs';

const args = process.argv.slice(2);
const roundsAt = args.indexOf('--rounds');
const ROUNDS = roundsAt >= 0 ? Number(args[roundsAt + 1]) : 3;
const wanted = args.filter((a, i) => !a.startsWith('--') && (roundsAt < 0 || i !== roundsAt + 1));
const MODES = wanted.length ? wanted : ['paint', 'scroll', 'search', 'logos'];
const SCALES = [1000, 10000];
const VIEWPORT = { width: 1180, height: 760 };
// Memory is read 1 s after both pages were painted, and again once they have settled: the
// compositor keeps the tiles of layers that have gone (the splash's) for some seconds before
// it frees them, so the first reading holds the start's leftovers, the second what the page
// holds while the user works in it.
const SETTLE_MS = 10_000;

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const mid = s.length >> 1;
  return { min: s[0], median: s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2, max: s[s.length - 1] };
};
const fmt = (x) => x.toFixed(1).padStart(8);
const row = (label, xs, unit) => {
  const { min, median, max } = stats(xs);
  console.log(`  ${label.padEnd(50)} ${fmt(min)} ${fmt(median)} ${fmt(max)} ${unit}`);
  return median;
};
let missed = false;
const target = (what, ok, text) => {
  console.log(`  ${ok ? 'ok' : 'MISSED'}: ${what} ${text}`);
  if (!ok) missed = true;
};

// ---- The libraries and the static pages ----
const work = mkdtempSync(join(tmpdir(), 'velmora-ui-bench-'));
const names = (n) => Array.from({ length: n }, (_, k) => `Client ${String(n - k).padStart(5, '0')}`);
const PAINTED = `<script>requestAnimationFrame(() => requestAnimationFrame(() => { window.__painted = performance.now(); }));</script>`;

function staticList(n) {
  const file = join(work, `list-${n}.html`);
  const items = names(n).map((name) => `<li>${name}</li>`).join('');
  writeFileSync(file, `<!doctype html><html><head><meta charset="utf-8"><title>static</title></head>`
    + `<body style="margin:0"><main style="height:100vh;overflow-y:auto"><ul>${items}</ul></main>${PAINTED}</body></html>`);
  return `file://${file}`;
}

function staticTiles(n) {
  const file = join(work, `tiles-${n}.html`);
  const tiles = Array.from({ length: n }, (_, k) => `<div class="t"><div class="p">SVG</div><div>Logo ${String(k + 1).padStart(5, '0')}</div></div>`).join('');
  writeFileSync(file, `<!doctype html><html><head><meta charset="utf-8"><title>static</title><style>`
    + `.g{display:grid;grid-template-columns:repeat(auto-fill,minmax(220px,1fr));gap:14px}.t{border:1px solid #ccc;border-radius:14px}.p{height:130px}`
    + `</style></head><body><div class="g">${tiles}</div>${PAINTED}</body></html>`);
  return `file://${file}`;
}

async function library(clients, bigClient) {
  const host = await startHost();
  execFileSync('python3', [join(top, 'tests', 'e2e', 'seed-library.py'), join(host.library, 'library.db'), String(clients),
    '--assets', '5', ...(bigClient ? ['--big-client', String(bigClient)] : [])]);
  return host;
}

// ---- Measurements in the page ----
/**
 * In the page, from the start of the document (an init script): the splash is looked for at
 * every frame from the first, so that one which comes up only after the page has loaded is
 * seen too. window.__splashSeen is set once it is in the page, and window.__splashGone holds
 * the time of the first frame after it has left.
 */
function watchSplash() {
  const look = (now) => {
    if (document.querySelector('.splash')) window.__splashSeen = true;
    else if (window.__splashSeen) {
      window.__splashGone = now;
      return;
    }
    requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
}

/** In the page: resolves once `ready()` holds and two frames more were drawn, with the time. */
function whenPainted(readySource) {
  const ready = new Function(`return (${readySource})`);
  return new Promise((resolve) => {
    const look = () => {
      if (!ready()) return requestAnimationFrame(look);
      requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now())));
    };
    look();
  });
}
const CARDS_DRAWN = "document.querySelector('.client-card') !== null";

/** A browser whose process can be found again: its command line carries a tag of its own. */
let browsers = 0;
async function taggedBrowser() {
  const tag = `--velmora-bench-browser=${process.pid}-${++browsers}`;
  // One renderer for everything the browser shows, and no spare one: its memory is the page's.
  const browser = await launchBrowser([tag, '--renderer-process-limit=1', '--disable-features=SpareRendererForSitePerProcess', '--disable-site-isolation-trials']);
  browser.tag = tag;
  return browser;
}

/** The memory in MiB of each renderer process of the browser, by pid: PSS and private (USS). */
function rendererMemory(browser) {
  const parent = new Map();
  let root = 0;
  for (const entry of execFileSync('ls', ['/proc']).toString().split('\n')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      parent.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
      if (!root && readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0').includes(browser.tag)) root = Number(entry);
    } catch { /* gone */ }
  }
  // The browser is the first process with the tag; its own helpers may carry it too.
  for (let pid = parent.get(root); pid > 1; pid = parent.get(pid) ?? 0)
    if (readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').includes(browser.tag)) root = pid;
  const inside = (pid) => { for (; pid > 1; pid = parent.get(pid) ?? 0) if (pid === root) return true; return false; };
  const memory = new Map();
  const kib = (text, key) => Number(new RegExp(`${key}:\\s+(\\d+)`).exec(text)[1]);
  for (const pid of parent.keys()) {
    if (!inside(pid)) continue;
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer')) continue;
      const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      memory.set(pid, { pss: kib(text, 'Pss') / 1024, uss: (kib(text, 'Private_Clean') + kib(text, 'Private_Dirty')) / 1024 });
    } catch { /* gone */ }
  }
  return memory;
}

/** The memory of all the browser's renderer processes together. */
function renderersTotal(browser) {
  const total = { pss: 0, uss: 0 };
  for (const m of rendererMemory(browser).values()) { total.pss += m.pss; total.uss += m.uss; }
  return total;
}

/** A round whose page showed no splash: its time from the splash's end cannot be told. */
class NoSplash extends Error {}

/**
 * A fresh browser showing one page, and its time to painted (from navigation start). The
 * app's page (`ready` given) must have shown its splash, and the time it went is answered
 * too; a page that painted without one fails with NoSplash. The browser is left open for
 * its memory to be read.
 */
async function openPainted(url, ready) {
  const browser = await taggedBrowser();
  try {
    const page = await browser.newPage({ viewport: VIEWPORT });
    if (ready) await page.addInitScript(watchSplash);
    await page.goto(url);
    if (!ready) return { browser, t: await page.waitForFunction(() => window.__painted).then((h) => h.jsonValue()) };
    const t = await page.evaluate(whenPainted, ready);
    const splashGone = await page.evaluate(() => window.__splashGone ?? null);
    if (splashGone === null) throw new NoSplash(`${url}: painted at ${t.toFixed(1)} ms without a splash seen going`);
    return { browser, t, splashGone };
  } catch (e) {
    await browser.close();
    throw e;
  }
}

/** paintPair, again when the app's page showed no splash; a third such round ends the run. */
async function paintPairWithSplash(appUrl, appReady, staticUrl) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await paintPair(appUrl, appReady, staticUrl);
    } catch (e) {
      if (!(e instanceof NoSplash) || attempt === 3) throw e;
      console.log(`  round repeated: ${e.message}`);
    }
  }
}

/**
 * The app's page and a static page, each in a browser of its own, painted one after the
 * other; then the memory of both browsers' renderers (the page's and the blank page's it
 * opened on, for both alike) is read at the same moment, so that what they share with each
 * other and with the rest of the machine weighs on both sides alike.
 */
async function paintPair(appUrl, appReady, staticUrl) {
  const app = await openPainted(appUrl, appReady);
  try {
    const flat = await openPainted(staticUrl, null);
    try {
      await new Promise((resolve) => setTimeout(resolve, 1000));
      const early = { app: renderersTotal(app.browser).pss, flat: renderersTotal(flat.browser).pss };
      await new Promise((resolve) => setTimeout(resolve, SETTLE_MS - 1000));
      return {
        app: { t: app.t, own: app.t - app.splashGone, early: early.app, ...renderersTotal(app.browser) },
        flat: { t: flat.t, own: flat.t, early: early.flat, ...renderersTotal(flat.browser) },
      };
    } finally {
      await flat.browser.close();
    }
  } finally {
    await app.browser.close();
  }
}

/** A fresh browser showing one page: its time to painted, from navigation start. */
async function paintOnce(url, ready) {
  const { browser, t } = await openPainted(url, ready);
  await browser.close();
  return { t };
}

function scrollFrames({ selector, frames, step }) {
  const box = document.querySelector(selector);
  return new Promise((resolve) => {
    const times = [];
    let last = null;
    const tick = (now) => {
      if (last !== null) times.push(now - last);
      last = now;
      box.scrollTop += step;
      if (times.length < frames) requestAnimationFrame(tick);
      else resolve(times);
    };
    requestAnimationFrame(tick);
  });
}

async function scrollOnce(browser, url, selector, ready) {
  const page = await browser.newPage({ viewport: VIEWPORT });
  try {
    await page.goto(url);
    if (ready) await page.evaluate(whenPainted, ready);
    else await page.waitForFunction(() => window.__painted);
    await page.waitForTimeout(500);
    await page.evaluate(scrollFrames, { selector, frames: 20, step: 96 });
    return await page.evaluate(scrollFrames, { selector, frames: 90, step: 24 });
  } finally {
    await page.close();
  }
}

// ---- The benchmarks ----
async function paint(hosts) {
  console.log('fully painted, ms from navigation start; renderer memory, MiB              min   median      max');
  for (const n of SCALES) {
    const app = { t: [], own: [], early: [], pss: [], uss: [] };
    const flat = { t: [], own: [], early: [], pss: [], uss: [] };
    const list = staticList(n);
    for (let r = 0; r < ROUNDS; r++) {
      const pair = await paintPairWithSplash(hosts[n].url, CARDS_DRAWN, list);
      for (const key of Object.keys(app)) { app[key].push(pair.app[key]); flat[key].push(pair.flat[key]); }
    }
    const at = row(`overview, ${n} clients`, app.t, 'ms');
    const own = row('  from the splash gone to painted', app.own, 'ms');
    const st = row(`static page of ${n} names`, flat.t, 'ms');
    const ae = row(`overview renderer PSS 1 s after, ${n} clients`, app.early, 'MiB');
    const se = row(`static page renderer PSS 1 s after, ${n} names`, flat.early, 'MiB');
    const am = row(`overview renderer PSS settled, ${n} clients`, app.pss, 'MiB');
    const sm = row(`static page renderer PSS settled, ${n} names`, flat.pss, 'MiB');
    const au = row(`overview renderer private settled, ${n} clients`, app.uss, 'MiB');
    const su = row(`static page renderer private settled, ${n} names`, flat.uss, 'MiB');
    // The splash holds the frame back for a fixed 1.38 s by design, and the page loads under
    // it; what the user waits for beyond it is what comes after it.
    target(`painted at ${n}`, own <= 1.5 * st, `${(own / st).toFixed(2)} x static after the splash (${(at / st).toFixed(2)} x with it), target <= 1.5`);
    target(`memory at ${n}`, am <= 1.2 * sm, `PSS ${(am / sm).toFixed(2)} x static settled (private ${(au / su).toFixed(2)} x; ${(ae / se).toFixed(2)} x 1 s after), target <= 1.2`);
  }
}

async function scroll(hosts) {
  console.log('scroll frame, ms (median of 90 frames per round)                      min   median      max');
  const browser = await launchBrowser();
  try {
    for (const n of SCALES) {
      const app = [];
      const flat = [];
      const list = staticList(n);
      for (let r = 0; r < ROUNDS; r++) {
        app.push(stats(await scrollOnce(browser, hosts[n].url, '.main-area', CARDS_DRAWN)).median);
        flat.push(stats(await scrollOnce(browser, list, 'main', null)).median);
      }
      const a = row(`overview, ${n} clients`, app, 'ms');
      const s = row(`static page of ${n} names`, flat, 'ms');
      target(`scroll at ${n}`, a <= 20 && a <= 1.2 * s, `${a.toFixed(1)} ms, ${(a / s).toFixed(2)} x static, target <= 20 ms and 1.2 x`);
    }
  } finally {
    await browser.close();
  }
}

async function search(hosts) {
  console.log('search keystroke to results drawn, ms, 10000 clients                   min   median      max');
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: VIEWPORT });
    await page.goto(hosts[10000].url);
    await page.evaluate(whenPainted, CARDS_DRAWN);
    await page.keyboard.press('Control+k');
    const input = page.getByRole('combobox', { name: 'Search' });
    const times = [];
    for (let r = 0; r < ROUNDS * 4; r++) {
      const query = `Client ${String(1000 + r * 137).padStart(5, '0')}`;
      await input.fill(query.slice(0, -1));
      await page.waitForTimeout(300);
      // From the key going down to the frame after the list box changed.
      const measured = page.evaluate(() => new Promise((resolve) => {
        let t0 = null;
        addEventListener('keydown', () => { t0 = performance.now(); }, { capture: true, once: true });
        const box = document.querySelector('.search-body');
        const seen = new MutationObserver(() => {
          if (t0 === null) return;
          seen.disconnect();
          requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0), 0));
        });
        seen.observe(box, { subtree: true, childList: true, characterData: true });
      }));
      await input.press(query.slice(-1));
      times.push(await measured);
    }
    const m = row('keystroke to drawn results', times, 'ms');
    target('search at 10000', m <= 50, `${m.toFixed(1)} ms, target <= 50`);
  } finally {
    await browser.close();
  }
}

async function logos(hosts) {
  console.log('logo tab with 5000 logos, ms                                           min   median      max');
  const app = [];
  const flat = [];
  const tiles = staticTiles(5000);
  for (let r = 0; r < ROUNDS; r++) {
    const browser = await launchBrowser();
    try {
      const page = await browser.newPage({ viewport: VIEWPORT });
      await page.goto(hosts[1000].url);
      await page.evaluate(whenPainted, CARDS_DRAWN);
      await page.locator('.client-card', { hasText: 'Big Logos' }).click();
      await page.getByRole('heading', { name: 'Big Logos' }).waitFor();
      await page.waitForTimeout(500); // the page's four lists have come
      const measured = page.evaluate(() => new Promise((resolve) => {
        addEventListener('click', () => {
          const t0 = performance.now();
          const look = () => {
            if (!document.querySelector('.asset-tile')) return requestAnimationFrame(look);
            requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - t0)));
          };
          look();
        }, { capture: true, once: true });
      }));
      await page.getByRole('tab', { name: 'Logos' }).click();
      app.push(await measured);
    } finally {
      await browser.close();
    }
    flat.push((await paintOnce(tiles, null)).t);
  }
  const a = row('logo tab, click to painted', app, 'ms');
  const s = row('static page of 5000 tiles, from navigation start', flat, 'ms');
  target('logo tab', a <= 1.5 * s, `${(a / s).toFixed(2)} x static, target <= 1.5`);
}

const hosts = {};
try {
  hosts[1000] = await library(1000, 5000);
  hosts[10000] = await library(10000, 0);
  const run = { paint, scroll, search, logos };
  for (const mode of MODES) await run[mode](hosts);
} finally {
  for (const h of Object.values(hosts)) await h.stop();
  rmSync(work, { recursive: true, force: true });
}
process.exitCode = missed ? 1 : 0;
