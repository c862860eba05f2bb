// The asset tabs of the client page: files come in through the test host's scripted
// open-file dialog and go through the real core into the content store.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { eventually, expectToast, launchBrowser, screenshot, withApp } from './host.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const T = { timeout: 60_000 };
const SVG = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect width="10" height="10" fill="#D7382B"/></svg>\n';

let clientId;
const withClient = {
  async beforeLoad(host) {
    clientId = await host.call('client_create', {
      payload: { name: 'Dönermeister', short_name: 'DM', category: null, brand_color: '#D7382B' },
    });
  },
};

function fixture(host, name, content) {
  const dir = join(host.home, 'fixtures');
  mkdirSync(dir, { recursive: true });
  const path = join(dir, name);
  writeFileSync(path, content);
  return path;
}

async function openTab(page, label) {
  await page.getByRole('navigation', { name: 'Clients' }).getByRole('button', { name: 'Dönermeister' }).click();
  await page.getByRole('tab', { name: label }).click();
}

const openFileRequests = async (host) =>
  (await host.log()).filter((e) => e.type === 'open-file').map((e) => e.options);

test('a logo is added through the file dialog and deleted', T, () =>
  withApp(browser, withClient, async ({ page, host }) => {
    const path = fixture(host, 'logo.svg', SVG);
    await host.queueFiles([path]);
    await openTab(page, 'Logos');
    await page.getByText('Noch kein Logo.').waitFor();

    await page.getByRole('button', { name: '+ Logo hinzufügen' }).click();
    await expectToast(page, 'logo hinzugefügt');
    const tile = page.getByRole('group', { name: 'logo.svg' });
    await tile.waitFor();
    assert.match(await tile.innerText(), /SVG[\s\S]*logo\.svg[\s\S]*Drag to Adobe/);
    await screenshot(page, 'logos');

    assert.deepEqual(await openFileRequests(host), [
      { multiple: false, filters: [{ name: 'logo', extensions: ['svg', 'png', 'jpg', 'jpeg', 'pdf', 'ai', 'eps'] }] },
    ]);
    const [asset] = await host.call('assets_for_client', { clientId, kind: 'logo' });
    assert.equal(asset.name, 'logo.svg');
    assert.equal(asset.format, 'SVG');
    assert.equal(asset.bytes, Buffer.byteLength(SVG));

    await tile.getByRole('button', { name: 'Löschen' }).click();
    await expectToast(page, 'Logo entfernt');
    await tile.waitFor({ state: 'detached' });
    await page.getByText('Noch kein Logo.').waitFor();
    assert.deepEqual(await host.call('assets_for_client', { clientId, kind: 'logo' }), []);
  }));

test('the asset count in the header and on the overview card follows additions and removals', T, () =>
  withApp(browser, withClient, async ({ page, host }) => {
    await host.queueFiles([fixture(host, 'a.svg', SVG), fixture(host, 'b.svg', SVG)]);
    await openTab(page, 'Logos');
    const headerLine = page.locator('.client-head .page-sub');
    assert.equal((await headerLine.innerText()).trim(), '— · 0 assets');
    const add = page.getByRole('button', { name: '+ Logo hinzufügen' });
    for (const name of ['a.svg', 'b.svg']) {
      await add.click();
      await page.getByRole('group', { name }).waitFor();
    }
    await eventually(async () => assert.equal((await headerLine.innerText()).trim(), '— · 2 assets'));

    await page.getByRole('group', { name: 'a.svg' }).getByRole('button', { name: 'Löschen' }).click();
    await eventually(async () => assert.equal((await headerLine.innerText()).trim(), '— · 1 assets'));
    await page.getByRole('navigation', { name: 'Clients' }).getByRole('button', { name: /All Clients/ }).click();
    const card = page.locator('.client-card', { hasText: 'Dönermeister' });
    assert.equal((await card.locator('.client-card-count').innerText()).trim(), '1 assets');
  }));

test('a cancelled dialog shows nothing and a missing file is reported in the toast', T, () =>
  withApp(browser, withClient, async ({ page, host }) => {
    const missing = join(host.home, 'nowhere', 'gone.svg');
    await host.queueFiles([null, missing]);
    await openTab(page, 'Logos');
    const add = page.getByRole('button', { name: '+ Logo hinzufügen' });

    await add.click();
    // The button reads "Lade…" while the dialog is up; a toast of this attempt would be
    // shown before the button comes back.
    await eventually(async () => assert.equal((await openFileRequests(host)).length, 1));
    await eventually(async () => assert.equal(await add.isEnabled(), true));
    assert.equal(await page.locator('.toast').count(), 0, 'cancelling shows no toast');

    await add.click();
    await expectToast(page, `Fehler: Datei nicht gefunden: ${missing}`);
    assert.deepEqual(await host.call('assets_for_client', { clientId, kind: 'logo' }), []);
    await page.getByText('Noch kein Logo.').waitFor();
  }));

const kinds = [
  {
    tab: 'Fonts', label: 'Font', kind: 'font', file: 'Brand-Sans.ttf', content: Buffer.from('\0\x01\0\0fake font'),
    extensions: ['otf', 'ttf', 'woff', 'woff2'], removeWith: 'Entfernen', removed: 'Font entfernt', format: 'TTF',
  },
  {
    tab: 'Icons', label: 'Icon', kind: 'icon', file: 'mark.png', content: Buffer.from('\x89PNG\r\n\x1a\nfake'),
    extensions: ['svg', 'png'], removeWith: 'Löschen', removed: 'Icon entfernt', format: 'PNG',
  },
];

for (const k of kinds) {
  test(`the ${k.tab} tab offers only its file types and lists what was added`, T, () =>
    withApp(browser, withClient, async ({ page, host }) => {
      await host.queueFiles([fixture(host, k.file, k.content)]);
      await openTab(page, k.tab);
      await page.getByRole('button', { name: `+ ${k.label} hinzufügen` }).click();
      await expectToast(page, `${k.kind} hinzugefügt`);

      const item = page.getByRole('group', { name: k.file });
      await item.waitFor();
      assert.match(await item.innerText(), new RegExp(k.format));
      if (k.kind === 'font') {
        assert.match(await item.innerText(), /Frische Zutaten, große Liebe\./);
      } else {
        assert.equal(await item.getByText('Drag to Adobe').count(), 0, 'icons are compact tiles');
      }
      await screenshot(page, k.tab.toLowerCase());
      assert.deepEqual(await openFileRequests(host), [{ multiple: false, filters: [{ name: k.kind, extensions: k.extensions }] }]);

      await item.getByRole('button', { name: k.removeWith }).click();
      await expectToast(page, k.removed);
      await item.waitFor({ state: 'detached' });
      assert.deepEqual(await host.call('assets_for_client', { clientId, kind: k.kind }), []);
    }));
}
