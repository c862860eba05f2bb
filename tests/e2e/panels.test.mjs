// The Adobe panels as their hosts load them: each plug-in folder's index.html opened from
// file:// in Chromium with the switch the CEP manifests set (so the handshake carries the
// origin file://), talking to the real bridge of a test host. The host APIs the adapters call
// are stand-ins that record (see tests/panel/hosts.test.mjs for the calls): CEP's
// __adobe_cep__.evalScript and UXP's photoshop and uxp modules; each answers "missing" when
// no file is at the path it is given.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { eventually, launchBrowser, screenshot, startHost, top } from './host.mjs';

let browser;
before(async () => { browser = await launchBrowser(['--allow-file-access-from-files']); });
after(async () => { await browser?.close(); });

const T = { timeout: 60_000 };
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEElEQVR4nGNQTX4NRwzEcQBO0hcxU+9NfQAAAABJRU5ErkJggg==', 'base64');
const SVG = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect width="10" height="10"/></svg>\n';
const digest = (bytes) => createHash('sha256').update(bytes).digest('hex');

async function makeLibrary(host) {
  const dir = join(host.home, 'fixtures');
  mkdirSync(dir, { recursive: true });
  const file = (name, content) => { const p = join(dir, name); writeFileSync(p, content); return p; };
  const create = (name, brand_color) =>
    host.call('client_create', { payload: { name, short_name: name.slice(0, 2), category: null, brand_color } });
  const nord = await create('Nordlys Coffee', '#7A4B2A');
  const volt = await create('Volt Fitness', '#2563EB');
  await host.call('color_create', { payload: { client_id: volt, name: 'Nordic Blue', hex: '#2563EB', kind: 'primary' } });
  const add = (kind, path) => host.call('asset_create_from_file', { payload: { client_id: volt, kind, source_path: path } });
  await add('logo', file('volt-logo.png', PNG));
  await add('logo', file('wortmarke.svg', SVG));
  await add('font', file('Volt Sans.woff2', 'wOF2'));
  return { nord, volt };
}

const contentPath = (host, bytes) => { const d = digest(bytes); return join(host.library, 'content', d.slice(0, 2), d); };

// Stand-ins of the host APIs, installed before the panel's scripts run. `window.__calls`
// collects what the adapter asked, `window.__copied` what the page copied.
function fakeHosts() {
  window.__calls = [];
  window.__copied = [];
  document.addEventListener('copy', () => {
    const f = document.activeElement;
    window.__copied.push(f && 'value' in f ? f.value.slice(f.selectionStart, f.selectionEnd) : String(getSelection()));
  });
  const exists = (path) => {
    const x = new XMLHttpRequest();
    x.open('GET', 'file://' + path, false);
    try { x.send(); return true; } catch { return false; }
  };
  if (location.pathname.includes('-cep/')) {
    window.__adobe_cep__ = {
      evalScript(script, done) {
        const m = /^velmoraImport\((.*)\)$/s.exec(script);
        const args = m ? JSON.parse(`[${m[1]}]`) : null;
        window.__calls.push({ script: m ? 'velmoraImport' : script, args });
        setTimeout(() => done(args && exists(args[0]) ? 'ok' : 'missing'), 0);
      },
    };
  } else {
    const uxp = {
      storage: {
        formats: { binary: 'binary' },
        localFileSystem: {
          async getEntryWithUrl(url) {
            if (!exists(url.slice('file:'.length))) throw new Error('not found');
            return {
              async copyTo(folder) {
                window.__calls.push({ copyTo: url });
                return { async moveTo(_, o) { folder.names.push(o.newName); } };
              },
              async getMetadata() { return { size: 1 << 30 }; },  // too large to preview
            };
          },
          async getDataFolder() {
            const folder = { names: [], async getEntry(n) { if (!this.names.includes(n)) throw new Error('none'); return { name: n }; },
              async createFolder() { return folder; } };
            return folder;
          },
          createSessionToken: (f) => `token:${f.name}`,
        },
      },
    };
    const photoshop = {
      app: { documents: { length: 1 }, open: async () => {} },
      core: { executeAsModal: async (fn) => fn() },
      action: { batchPlay: async (d) => window.__calls.push({ batchPlay: d[0]._obj, path: d[0].null._path }) },
    };
    window.require = (name) => ({ photoshop, uxp })[name];
  }
}

async function openPanel(host, plugin) {
  const context = await browser.newContext({ viewport: { width: 340, height: 640 } });
  await context.addInitScript(fakeHosts);
  const page = await context.newPage();
  page.setDefaultTimeout(8_000);
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(e.message));
  await page.goto(`file://${join(top, 'adobe', plugin, 'index.html')}?port=${host.bridgePort}`);
  return { page, pageErrors, close: () => context.close() };
}

const statusOf = (page) => page.locator('#status').textContent();
const lineOf = (page) => page.locator('#line').textContent();
const texts = (page, sel) => page.locator(sel).allTextContents();
const calls = (page) => page.evaluate(() => window.__calls);

async function expectText(page, sel, text) {
  await eventually(async () => assert.equal(await page.locator(sel).textContent(), text));
}

/**
 * A host with the library and a panel of `plugin` on it, torn down whatever happens. The body
 * gets {host, page}; it may replace `host` (Velmora started again), and the last one is stopped.
 */
async function withPanel(plugin, body) {
  const world = { host: await startHost() };
  let panel;
  try {
    assert.ok(world.host.bridgePort, 'the test host runs a bridge');
    await makeLibrary(world.host);
    panel = await openPanel(world.host, plugin);
    world.page = panel.page;
    await body(world);
    assert.deepEqual(panel.pageErrors, [], 'no uncaught errors in the panel');
  } catch (e) {
    e.message += `\n--- test host stderr ---\n${world.host.stderr()}`;
    throw e;
  } finally {
    await panel?.close().catch(() => {});
    await world.host.stop();
  }
}

test('counts, clients, a client\'s assets, a search, a colour copied and an asset placed', T, () =>
  withPanel('after-effects-cep', async ({ host, page }) => {
    await expectText(page, '#status', 'Verbunden');
    await expectText(page, '#counts', '2 Kunden · 3 Assets');
    const rows = await page.locator('.client').evaluateAll((els) =>
      els.map((e) => `${e.querySelector('.client-name').textContent}: ${e.querySelector('.client-count').textContent}`));
    assert.deepEqual(rows.sort(), ['Nordlys Coffee: 0 Assets', 'Volt Fitness: 3 Assets']);

    await page.locator('.client', { hasText: 'Volt Fitness' }).click();
    await expectText(page, '.client-title', 'Volt Fitness');
    await eventually(async () => assert.deepEqual(await texts(page, '.group-title'), ['Logos', 'Schriften']));
    assert.deepEqual(await texts(page, '.asset-name'), ['volt-logo.png', 'wortmarke.svg', 'Volt Sans.woff2']);
    assert.deepEqual(await texts(page, '.asset-meta'), ['PNG', 'SVG', 'WOFF2']);
    // The PNG is shown from the library file; the SVG, extensionless on disk, keeps its badge.
    const preview = page.locator('.asset', { hasText: 'volt-logo.png' }).locator('img.preview');
    await eventually(async () => assert.equal(await preview.evaluate((img) => img.naturalWidth), 4));
    assert.equal(await page.locator('.asset', { hasText: 'wortmarke.svg' }).locator('.badge').textContent(), 'SVG');
    await screenshot(page, 'panel-client');

    await page.locator('.asset', { hasText: 'volt-logo.png' }).getByRole('button', { name: 'Importieren' }).click();
    await expectText(page, '#line', '„volt-logo.png“ importiert');
    assert.deepEqual(await calls(page), [
      { script: 'velmoraImport', args: [contentPath(host, PNG), 'volt-logo.png', digest(PNG)] },
    ]);

    rmSync(contentPath(host, SVG));
    await page.locator('.asset', { hasText: 'wortmarke.svg' }).getByRole('button', { name: 'Importieren' }).click();
    await expectText(page, '#line', 'Die Datei von „wortmarke.svg“ fehlt in der Bibliothek.');

    const search = page.getByRole('searchbox', { name: 'Bibliothek durchsuchen' });
    await search.fill('nord');
    await eventually(async () => assert.deepEqual(await texts(page, '.hit-label'), ['Nordlys Coffee', 'Nordic Blue']));
    assert.deepEqual(await texts(page, '.hit-kind'), ['Kunde', 'Farbe']);
    const color = page.locator('.hit[data-kind="color"]');
    assert.equal(await color.locator('.swatch').evaluate((s) => getComputedStyle(s).backgroundColor), 'rgb(37, 99, 235)');
    await screenshot(page, 'panel-search');
    await color.click();
    await expectText(page, '#line', '#2563EB kopiert');
    assert.deepEqual(await page.evaluate(() => window.__copied), ['#2563EB']);

    await search.fill('wort');
    await page.locator('.hit[data-kind="asset"]', { hasText: 'wortmarke.svg' }).click();
    await expectText(page, '.client-title', 'Volt Fitness');
    await expectText(page, '.asset.highlight .asset-name', 'wortmarke.svg');

    await search.fill('nordlys');
    await page.locator('.hit[data-kind="client"]').click();
    await expectText(page, '.client-title', 'Nordlys Coffee');
    await page.getByText('Dieser Kunde hat noch keine Assets.').waitFor();
    await page.getByRole('button', { name: 'Alle Kunden' }).click();
    await page.locator('.client', { hasText: 'Volt Fitness' }).waitFor();
  }));

// Every plug-in folder, with its own adapter, hands the host the library file from file_url.
const placements = [
  ['photoshop-uxp', 'Platzieren', 'platziert', (host) => [
    { copyTo: `file:${contentPath(host, PNG)}` },
    { batchPlay: 'placeEvent', path: 'token:volt-logo.png' },
  ]],
  ['premiere-cep', 'Importieren', 'importiert', (host) => [
    { script: 'velmoraImport', args: [contentPath(host, PNG), 'volt-logo.png', digest(PNG)] },
  ]],
];
for (const [plugin, label, done, expected] of placements) {
  test(`${plugin}: an asset placed through its adapter`, T, () =>
    withPanel(plugin, async ({ host, page }) => {
      await expectText(page, '#status', 'Verbunden');
      await page.locator('.client', { hasText: 'Volt Fitness' }).click();
      await page.locator('.asset', { hasText: 'volt-logo.png' }).getByRole('button', { name: label }).click();
      await expectText(page, '#line', `„volt-logo.png“ ${done}`);
      assert.deepEqual(await calls(page), expected(host));
    }));
}

test('Velmora closed and started again: the panel says so and reconnects', T, () =>
  withPanel('premiere-cep', async (world) => {
    const { page } = world;
    const { home, bridgePort } = world.host;
    await expectText(page, '#counts', '2 Kunden · 3 Assets');
    await world.host.stop({ keepHome: true });
    await expectText(page, '#status', 'Velmora ist nicht geöffnet');
    await screenshot(page, 'panel-closed');

    world.host = await startHost({ home, bridgePort });
    await world.host.call('client_create', { payload: { name: 'Kanto', short_name: 'KA', category: null, brand_color: null } });
    await eventually(async () => assert.equal(await statusOf(page), 'Verbunden'), { timeout: 8_000 });
    await expectText(page, '#counts', '3 Kunden · 3 Assets');
    await page.locator('.client', { hasText: 'Kanto' }).waitFor();
    assert.equal(await lineOf(page), '');
  }));
