// Working the window from the keyboard alone: the dialogs, the account sheet and the search
// palette keep Tab inside while open, give the focus back to their opener when they close,
// the sheet can be left without a mouse (Escape closes only the palette), Ctrl+K opens no
// palette behind a modal layer, and a newly created client's page takes the focus.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { eventually, launchBrowser, nextFrames, withApp } from './host.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const T = { timeout: 60_000 };

/** What has the focus: the open layer holding it (or "page") and the element's name. */
const focus = (page) => page.evaluate(() => {
  const el = document.activeElement;
  const layer = el?.closest('[role="dialog"]')?.getAttribute('aria-label') ?? 'page';
  const label = el?.labels?.[0]?.querySelector('.field-label')?.textContent;
  return { layer, name: el?.getAttribute('aria-label') || label || el?.getAttribute('title') || el?.textContent?.trim() || el?.tagName };
});

/** Presses Tab (or Shift+Tab) `times` times; answers the layers that had the focus after each press. */
async function tabThrough(page, times, key = 'Tab') {
  const seen = [];
  for (let i = 0; i < times; i++) {
    await page.keyboard.press(key);
    seen.push((await focus(page)).layer);
  }
  return seen;
}

async function openWithKeyboard(page, locator) {
  await locator.focus();
  await page.keyboard.press('Enter');
}

test('the account sheet keeps Tab inside, stays open on Escape, closes with its close button and refocuses its opener', T, () =>
  withApp(browser, async ({ page }) => {
    const opener = page.locator('.account-button');
    const sheet = page.getByRole('dialog', { name: 'Account' });
    await openWithKeyboard(page, opener);
    await sheet.waitFor();
    assert.deepEqual(await focus(page), { layer: 'Account', name: 'E-Mail' });
    // Six controls: more presses than that go round, never out to the page behind.
    assert.deepEqual(new Set(await tabThrough(page, 9)), new Set(['Account']));
    assert.deepEqual(new Set(await tabThrough(page, 4, 'Shift+Tab')), new Set(['Account']));

    await page.keyboard.press('Control+k');
    await nextFrames(page);
    assert.equal(await page.getByRole('dialog', { name: 'Search' }).count(), 0, 'no palette under the sheet');
    assert.equal((await focus(page)).layer, 'Account');

    // Escape belongs to the search palette alone: the sheet stays open. The key has been
    // handled once press() returns, and a close would take the sheet away at once.
    await page.keyboard.press('Escape');
    assert.equal(await sheet.isVisible(), true, 'Escape leaves the sheet open');
    assert.equal((await focus(page)).layer, 'Account');
    await sheet.getByRole('button', { name: 'Schließen' }).focus();
    await page.keyboard.press('Enter');
    await sheet.waitFor({ state: 'detached' });
    assert.equal(await opener.evaluate((el) => el === document.activeElement), true, 'the close button gives the focus back');

    await openWithKeyboard(page, opener);
    await sheet.getByRole('button', { name: 'Schließen' }).focus();
    await page.keyboard.press('Enter');
    await sheet.waitFor({ state: 'detached' });
    assert.equal(await opener.evaluate((el) => el === document.activeElement), true, 'the close button gives it back');
  }));

test('the new-client dialog keeps Tab inside and its cancel button refocuses the opener', T, () =>
  withApp(browser, async ({ page }) => {
    const opener = page.getByRole('button', { name: '+ Neuer Kunde' }).first();
    const dialog = page.getByRole('dialog', { name: 'Neuer Kunde' });
    await openWithKeyboard(page, opener);
    await dialog.waitFor();
    assert.deepEqual(await focus(page), { layer: 'Neuer Kunde', name: 'Name' });
    assert.deepEqual(new Set(await tabThrough(page, 14)), new Set(['Neuer Kunde']));
    assert.deepEqual(new Set(await tabThrough(page, 3, 'Shift+Tab')), new Set(['Neuer Kunde']));

    await page.keyboard.press('Escape');
    assert.equal(await dialog.isVisible(), true, 'Escape leaves a dialog open');
    await dialog.getByRole('button', { name: 'Abbrechen' }).focus();
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await opener.evaluate((el) => el === document.activeElement), true);
  }));

test('a client created from the keyboard takes the focus to its page, whose controls the next Tab reaches', T, () =>
  withApp(browser, async ({ page }) => {
    // The sidebar's dialog: its opener stays on the screen, so nothing but the new page
    // explains where the focus goes.
    await openWithKeyboard(page, page.getByRole('button', { name: 'Neuer Kunde', exact: true }));
    const dialog = page.getByRole('dialog', { name: 'Neuer Kunde' });
    await dialog.waitFor();
    await page.keyboard.type('Nordlys Coffee');
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    const heading = page.getByRole('heading', { level: 1, name: 'Nordlys Coffee' });
    await heading.waitFor();
    await eventually(async () => assert.equal(await heading.evaluate((el) => el === document.activeElement), true,
      'the new page’s heading has the focus'));
    await page.keyboard.press('Tab');
    assert.equal((await focus(page)).name, 'Open in web ↗', 'the next Tab reaches the page’s first control');
  }));

test('the palette holds the focus while open and gives it back to the search button', T, () =>
  withApp(browser, async ({ page }) => {
    const opener = page.getByRole('button', { name: /Search clients, assets, fonts, colors…/ });
    await openWithKeyboard(page, opener);
    const input = page.getByRole('dialog', { name: 'Search' }).getByRole('combobox', { name: 'Search' });
    await input.waitFor();
    assert.deepEqual(await focus(page), { layer: 'Search', name: 'Search' });
    assert.deepEqual(new Set(await tabThrough(page, 3)), new Set(['Search']));
    await page.keyboard.press('Escape');
    await input.waitFor({ state: 'detached' });
    assert.equal(await opener.evaluate((el) => el === document.activeElement), true);
  }));
