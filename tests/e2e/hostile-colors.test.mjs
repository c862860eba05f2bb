// Colour texts that are not colours stay inert. A client's brand colour is stored as sent,
// and a library written by an earlier version may hold a package's colours as the package
// carried them: a url(), an expression(), a second declaration or a text of any length. The
// page shows such clients and colours without fetching anything: every request it makes goes
// to its own origin, the content-security policy has nothing to refuse, and no style names
// an address. A package whose client brand colour is no colour is imported without it; one
// whose palette colour's hex is no colour is refused, naming the text.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { eventually, expectToast, launchBrowser, makePackage, top, withApp } from './host.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const T = { timeout: 60_000 };

const HOSTILE = [
  'url(https://brand-beacon.example/create)',
  'red;background-image:url(https://brand-beacon.example/decl)',
  `#${'A'.repeat(300)}`,
];

const library = {
  async beforeLoad(host) {
    // The way a user reaches it: the brand colour that client_create stores as sent.
    for (const [n, brand_color] of HOSTILE.entries())
      await host.call('client_create', { payload: { name: `Beacon ${n}`, short_name: 'BC', category: null, brand_color } });
    // The way a package reaches it: rows as an import of a stranger's package leaves them
    // (brand colours and a palette colour whose hex is an address).
    execFileSync('python3', [join(top, 'tests', 'e2e', 'seed-library.py'), join(host.library, 'library.db'), '0', '--hostile']);
  },
};

test('clients and colours with hostile colour texts are shown, and the page reaches nothing outside its origin', T, () =>
  withApp(browser, library, async ({ page, host }) => {
    const requests = [];
    page.on('request', (r) => requests.push(r.url()));
    // Refusals of the content-security policy, from the first script on; the page loads again
    // with the watch in place.
    await page.addInitScript(() => {
      window.__violations = [];
      document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`));
    });
    await page.reload();
    await page.getByRole('navigation', { name: 'Clients' }).waitFor();
    await eventually(async () => assert.equal(await page.locator('.client-card').count(), 7));

    // Each client's page with its palette, its colours tab and the search for both.
    await page.locator('.client-card', { hasText: 'Hostile 0' }).click();
    await page.getByRole('heading', { name: 'Hostile 0' }).waitFor();
    await page.locator('.palette-swatch').waitFor();
    await page.getByRole('tab', { name: 'Colors' }).click();
    await page.locator('.color-tile', { hasText: 'Beacon' }).waitFor();
    assert.equal(await page.locator('.color-hex').innerText(), 'URL(HTTPS://HEX-BEACON.EXAMPLE/H)', 'the text is shown as text');
    await page.keyboard.press('Control+k');
    await page.getByRole('combobox', { name: 'Search' }).pressSequentially('beacon');
    await page.getByRole('option').first().waitFor();
    await page.getByRole('combobox', { name: 'Search' }).fill('hostile');
    await eventually(async () => assert.ok(await page.getByRole('option').count() >= 4));

    const styles = await page.evaluate(() =>
      Array.from(document.querySelectorAll('[style]'), (el) => el.getAttribute('style')).filter((s) => /url\(|expression|beacon/i.test(s)));
    assert.deepEqual(styles, [], 'no style names an address');
    assert.deepEqual(await page.evaluate(() => window.__violations), [], 'the policy had nothing to refuse');
    const foreign = requests.filter((u) => !u.startsWith(`${host.url}/`) && !u.startsWith('data:'));
    assert.deepEqual(foreign, [], 'every request goes to the own origin');
    // The badges fall back to the accent, the palette swatch to the neutral surface.
    const badge = await page.locator('.client-head .client-badge').evaluate((el) => getComputedStyle(el).backgroundColor);
    assert.notEqual(badge, 'rgba(0, 0, 0, 0)');
  }));

test('a package whose colour texts are no colours is imported without its brand colour or refused, and nothing is fetched', T, () =>
  withApp(browser, async ({ page, host }) => {
    const requests = [];
    page.on('request', (r) => requests.push(r.url()));
    const refused = [
      { options: ['--hex', "expression(fetch('https://hex-beacon.example/e'))"],
        reason: `color "col-fjord": hex is not a colour: "expression(fetch('https://hex-beacon.example/e'))"` },
      { options: ['--hex', '#2d6a4f;background:url(https://hex-beacon.example/d)'],
        reason: 'color "col-fjord": hex is not a colour: "#2d6a4f;background:url(https://hex-beacon.example/d)"' },
    ];
    for (const [n, c] of refused.entries()) {
      await host.queueFiles([makePackage(host, `hostile-${n}.velmora`, ...c.options)]);
      await page.getByRole('button', { name: '.velmora importieren' }).click();
      await expectToast(page, `Import fehlgeschlagen: ${c.reason}`);
    }
    assert.deepEqual(await host.call('clients_list'), []);

    await host.queueFiles([makePackage(host, 'hostile-brand.velmora', '--brand-color', 'url(https://brand-beacon.example/pkg)')]);
    await page.getByRole('button', { name: '.velmora importieren' }).click();
    await expectToast(page, 'Nordlys Coffee importiert');
    const clients = await host.call('clients_list');
    assert.deepEqual(clients.map((c) => [c.name, c.brand_color ?? null]), [['Nordlys Coffee', null]]);
    // The import opens the client: its page and palette are drawn without the brand colour.
    await page.getByRole('heading', { level: 1, name: 'Nordlys Coffee' }).waitFor();
    await page.locator('.palette-swatch').first().waitFor();

    const foreign = requests.filter((u) => !u.startsWith(`${host.url}/`) && !u.startsWith('data:'));
    assert.deepEqual(foreign, [], 'every request goes to the own origin');
  }));
