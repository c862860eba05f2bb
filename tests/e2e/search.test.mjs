// The search palette over a real library: opened with Ctrl+K and with the title bar's
// button, answered by the core's search, closed by a hit, Escape or the backdrop.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { eventually, launchBrowser, nextFrames, screenshot, withApp } from './host.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const T = { timeout: 60_000 };

// Two clients; the colour and the logo belong to Volt Fitness, so picking either opens it.
const library = {
  async beforeLoad(host) {
    const create = (name, short_name, category) =>
      host.call('client_create', { payload: { name, short_name, category, brand_color: '#2563EB' } });
    await create('Nordlys Coffee', 'NC', 'Food & Hospitality');
    const volt = await create('Volt Fitness', 'VF', 'Sports & Fitness');
    await host.call('color_create', { payload: { client_id: volt, name: 'Nordic Blue', hex: '#2563EB', kind: 'primary' } });
    const dir = join(host.home, 'fixtures');
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, 'volt-wordmark.svg'), '<svg xmlns="http://www.w3.org/2000/svg"/>');
    await host.call('asset_create_from_file', {
      payload: { client_id: volt, kind: 'logo', source_path: join(dir, 'volt-wordmark.svg') },
    });
  },
};

const palette = (page) => page.getByRole('dialog', { name: 'Search' });

/** The shown results as "Group: label · sub · kind" lines, in screen order. */
async function shownHits(page) {
  return palette(page).locator('.search-row').evaluateAll((rows) => {
    let title = '';
    return rows.flatMap((r) => {
      if (r.classList.contains('search-group-title')) { title = r.textContent; return []; }
      return [`${title}: ${r.querySelector('.search-hit-label').textContent} · ${r.querySelector('.search-hit-sub').textContent} · ${r.querySelector('.search-hit-kind').textContent}`];
    });
  });
}

test('Ctrl+K opens the palette; hits are grouped and a hit opens its client', T, () =>
  withApp(browser, library, async ({ page }) => {
    await page.keyboard.press('Control+k');
    const input = palette(page).getByRole('combobox', { name: 'Search' });
    await input.waitFor();
    assert.equal(await input.evaluate((el) => document.activeElement === el), true, 'the query field has the focus');

    await input.pressSequentially('nord');
    await eventually(async () => assert.deepEqual(await shownHits(page), [
      'Clients: Nordlys Coffee · Food & Hospitality · client',
      'Colors: Nordic Blue · #2563EB · color',
    ]));
    await screenshot(page, 'search');

    // A colour hit opens the client that owns the colour.
    await palette(page).getByRole('option', { name: /Nordic Blue/ }).click();
    await palette(page).waitFor({ state: 'detached' });
    await page.getByRole('heading', { level: 1, name: 'Volt Fitness' }).waitFor();

    // Opening again starts with an empty query; words are prefixes, an asset is found by its name.
    await page.keyboard.press('Control+k');
    assert.equal(await input.inputValue(), '');
    await input.fill('volt word');
    await eventually(async () => assert.deepEqual(await shownHits(page), ['Assets: volt-wordmark.svg · logo · asset']));
    await input.fill('nordlys');
    await eventually(async () => assert.deepEqual(await shownHits(page), ['Clients: Nordlys Coffee · Food & Hospitality · client']));
    await palette(page).getByRole('option', { name: /Nordlys Coffee/ }).click();
    await page.getByRole('heading', { level: 1, name: 'Nordlys Coffee' }).waitFor();
    assert.equal(
      await page.getByRole('navigation', { name: 'Clients' }).getByRole('button', { name: 'Nordlys Coffee' }).getAttribute('aria-current'),
      'page');
  }));

test('the title bar button opens the palette; Escape and the backdrop close it; none under a dialog', T, () =>
  withApp(browser, library, async ({ page }) => {
    const searchButton = page.getByRole('button', { name: /Search clients, assets, fonts, colors…/ });
    await searchButton.click();
    const input = palette(page).getByRole('combobox', { name: 'Search' });
    await input.fill('zzzz');
    await palette(page).getByText('No matches found').waitFor();

    // Only blanks: no results and no "No matches found".
    await input.fill('   ');
    await palette(page).getByText('No matches found').waitFor({ state: 'detached' });
    assert.deepEqual(await shownHits(page), []);

    await page.keyboard.press('Escape');
    await palette(page).waitFor({ state: 'detached' });

    await searchButton.click();
    await input.waitFor();
    await page.mouse.click(20, 780); // the backdrop, outside the panel
    await palette(page).waitFor({ state: 'detached' });

    // Ctrl+K from a dialog's text field opens no palette behind the dialog, and Escape
    // leaves the dialog open.
    await page.getByRole('navigation', { name: 'Clients' }).getByRole('button', { name: 'Neuer Kunde' }).click();
    const dialog = page.getByRole('dialog', { name: 'Neuer Kunde' });
    await dialog.getByRole('textbox', { name: 'Name' }).fill('Kanto');
    await dialog.getByRole('textbox', { name: 'Name' }).press('Control+k');
    await nextFrames(page);
    assert.equal(await palette(page).count(), 0, 'no palette under the dialog');
    await page.keyboard.press('Escape');
    await nextFrames(page);
    assert.equal(await dialog.isVisible(), true, 'the new-client dialog stays open');
    assert.equal(await dialog.getByRole('textbox', { name: 'Name' }).inputValue(), 'Kanto');
  }));
