// Importing a .velmora package through the overview: the file comes from the scripted
// open-file dialog, the package is made at run time by Python's zipfile
// (make-package.py), and the real core validates and imports it. A package of as many items
// as one may declare imports too, and its client's logo tab draws what is in view.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { eventually, expectToast, launchBrowser, makePackage, nextFrames, screenshot, withApp } from './host.mjs';

const T = { timeout: 60_000 };

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

async function importThroughOverview(page) {
  await page.getByRole('button', { name: '.velmora importieren' }).click();
}

// Notes when the page's next open-file dialog is answered: the function it returns resolves
// once the answer has reached the page and the page has gone on with it for one task.
async function dialogAnswered(page) {
  await page.evaluate(() => {
    const shell = window.__VELMORA_SHELL__;
    const open = shell.openFile;
    window.__dialogAnswered = new Promise((done) => {
      shell.openFile = function (options) {
        shell.openFile = open;
        const answer = open.call(shell, options);
        const settled = () => setTimeout(done, 0);
        answer.then(settled, settled);
        return answer;
      };
    });
  });
  return () => page.evaluate(() => window.__dialogAnswered);
}

test('a package imported through the overview opens as a client with its palette and logo', T, () =>
  withApp(browser, async ({ page, host }) => {
    const pkg = makePackage(host, 'nordlys.velmora');
    await host.queueFiles([pkg]);
    await importThroughOverview(page);
    await expectToast(page, 'Nordlys Coffee importiert');

    await page.getByRole('heading', { level: 1, name: 'Nordlys Coffee' }).waitFor();
    const row = page.getByRole('navigation', { name: 'Clients' }).getByRole('button', { name: 'Nordlys Coffee' });
    assert.equal(await row.getAttribute('aria-current'), 'page');
    assert.match(await page.locator('.client-head').innerText(), /in review[\s\S]*Food & Hospitality/);
    await page.getByText('Roastery in Tromsø.').waitFor();
    await screenshot(page, 'import');

    const log = await host.log();
    assert.deepEqual(log.filter((e) => e.type === 'open-file').map((e) => e.options),
      [{ multiple: false, filters: [{ name: 'Velmora package', extensions: ['velmora'] }] }]);
    const clients = await host.call('clients_list');
    assert.deepEqual(clients.map((c) => [c.id, c.name, c.slug]), [['pkg-client-1', 'Nordlys Coffee', 'nordlys-coffee']]);

    await page.getByRole('tab', { name: 'Colors' }).click();
    const fjord = page.getByRole('group', { name: 'Fjord Green' });
    await fjord.waitFor();
    assert.equal(await fjord.locator('.color-hex').innerText(), '#2D6A4F', 'the import upper-cases the hex');
    await page.getByRole('group', { name: 'Milk Foam' }).waitFor();

    await page.getByRole('tab', { name: 'Logos' }).click();
    await page.getByRole('group', { name: 'Nordlys Wordmark' }).waitFor();

    // The overview lists the imported client with its status.
    await page.getByRole('button', { name: 'All clients', exact: true }).click();
    await page.locator('.client-card', { hasText: 'Nordlys Coffee' }).waitFor();
    assert.equal(await page.locator('.page-sub').innerText(), '1 clients · 0 active · all stored locally');

    // Importing the same package again replaces the client instead of adding a second one.
    await page.locator('.toast').waitFor({ state: 'detached' });
    await host.queueFiles([pkg]);
    await importThroughOverview(page);
    await expectToast(page, 'Nordlys Coffee importiert');
    await page.getByRole('heading', { level: 1, name: 'Nordlys Coffee' }).waitFor();
    assert.equal(await page.getByRole('navigation', { name: 'Clients' }).getByRole('listitem').count(), 1);
    assert.equal((await host.call('clients_list')).length, 1);
  }));

test('a refused package is reported in the toast with its reason and imports nothing', T, () =>
  withApp(browser, async ({ page, host }) => {
    const notZip = join(host.home, 'fixtures', 'notes.velmora');
    mkdirSync(join(host.home, 'fixtures'), { recursive: true });
    writeFileSync(notZip, 'these are plain notes, not an archive\n');
    // The archive layer words its own refusal; the page must show that text unchanged.
    const notZipReply = await host.invoke('package_import', { path: notZip });
    assert.ok(notZipReply.error, `a text file must be refused, got ${JSON.stringify(notZipReply)}`);

    const cases = [
      { file: notZip, reason: notZipReply.error },
      { file: makePackage(host, 'capital.velmora', '--format', 'Velmora'), reason: 'Not a velmora package' },
      { file: makePackage(host, 'tampered.velmora', '--wrong-digest'), reason: 'Hash mismatch on assets/logos/lg-1.svg' },
      { file: join(host.home, 'fixtures', 'absent.velmora'), reason: `open ${join(host.home, 'fixtures', 'absent.velmora')}` },
    ];
    for (const c of cases) {
      await host.queueFiles([c.file]);
      await importThroughOverview(page);
      await expectToast(page, `Import fehlgeschlagen: ${c.reason}`);
      if (c === cases[1]) await screenshot(page, 'import-refused');
    }
    assert.deepEqual(await host.call('clients_list'), []);
    await page.getByText('Noch keine Kunden').waitFor();
  }));

test('cancelling the file dialog of the import shows nothing', T, () =>
  withApp(browser, async ({ page, host }) => {
    await host.queueFiles([null]);
    const answered = await dialogAnswered(page);
    await importThroughOverview(page);
    // A stray toast would be set as the page goes on with the answer, and drawn next.
    await answered();
    await nextFrames(page);
    assert.equal((await host.log()).filter((e) => e.type === 'open-file').length, 1);
    assert.equal(await page.locator('.toast').count(), 0);
    assert.equal(await page.getByRole('heading', { level: 1, name: 'All Clients' }).isVisible(), true);
  }));

// 9,995 logos beside the package's two groups, two colours and one listed file: the 10,000
// items a package may declare.
test('a package at the item bound imports, and its logo tab draws only what is in view down to the last logo', T, () =>
  withApp(browser, async ({ page, host }) => {
    await host.queueFiles([makePackage(host, 'bound.velmora', '--logos', '9995')]);
    await importThroughOverview(page);
    await expectToast(page, 'Nordlys Coffee importiert');
    await page.getByRole('heading', { level: 1, name: 'Nordlys Coffee' }).waitFor();
    await page.getByRole('tab', { name: 'Logos' }).click();
    const grid = page.getByRole('list', { name: 'Logos' });
    await grid.locator('.asset-tile').first().waitFor();
    const drawn = await grid.locator('.asset-tile').count();
    assert.ok(drawn > 0 && drawn < 200, `${drawn} tiles in the page`);
    await eventually(async () => {
      await page.locator('.main-area').evaluate((el) => { el.scrollTop = el.scrollHeight; });
      assert.equal(await page.getByRole('group', { name: 'Nordlys Wordmark 9995', exact: true }).isVisible(), true);
    }, { timeout: 10_000 });
    assert.ok(await grid.locator('.asset-tile').count() < 200);
  }));
