// Theme and accent on the settings page: the page's attributes and custom properties change
// at once, prefs.json in the library follows, and a reload starts from what was stored.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { eventually, launchBrowser, screenshot, withApp } from './host.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const T = { timeout: 60_000 };

const rootState = (page) => page.evaluate(() => {
  const root = document.documentElement;
  const css = getComputedStyle(root);
  return {
    theme: root.getAttribute('data-theme'),
    accent: root.getAttribute('data-accent'),
    accentColor: css.getPropertyValue('--accent').trim(),
    text: css.getPropertyValue('--text').trim(),
  };
});

async function openSettings(page) {
  await page.getByRole('button', { name: 'Settings', exact: true }).first().click();
  await page.getByRole('heading', { level: 1, name: 'Settings' }).waitFor();
  return page.getByRole('region', { name: 'Appearance' });
}

const pressed = async (button) => (await button.getAttribute('aria-pressed')) === 'true';

test('theme and accent apply at once, reach prefs.json and survive a reload', T, () =>
  withApp(browser, async ({ page, host }) => {
    const card = await openSettings(page);
    await card.getByRole('button', { name: 'Dark' }).click();
    assert.equal((await rootState(page)).theme, 'dark');
    await eventually(() => assert.equal(JSON.parse(host.prefsText()).theme, 'dark'));

    await card.getByRole('button', { name: 'indigo' }).click();
    const state = await rootState(page);
    assert.deepEqual([state.accent, state.accentColor, state.text], ['indigo', '#6f73e8', '#f2f1f8']);
    // Two-space indentation, keys in byte order, no final newline.
    await eventually(() => assert.equal(host.prefsText(), '{\n  "accent": "indigo",\n  "theme": "dark"\n}'));
    await screenshot(page, 'settings');

    await page.reload();
    await page.getByRole('navigation', { name: 'Clients' }).waitFor();
    await eventually(async () => assert.deepEqual(
      (({ theme, accent }) => ({ theme, accent }))(await rootState(page)), { theme: 'dark', accent: 'indigo' }));
    const again = await openSettings(page);
    assert.equal(await pressed(again.getByRole('button', { name: 'Dark' })), true);
    assert.equal(await pressed(again.getByRole('button', { name: 'indigo' })), true);

    await again.getByRole('button', { name: 'Light' }).click();
    assert.equal((await rootState(page)).text, '#1b1a26', 'the light values apply');
    await eventually(() => assert.deepEqual(JSON.parse(host.prefsText()), { accent: 'indigo', theme: 'light' }));
    await screenshot(page, 'settings-light');

    // Auto follows the system's appearance while the page is open.
    await page.emulateMedia({ colorScheme: 'light' });
    await again.getByRole('button', { name: 'Auto' }).click();
    await eventually(async () => assert.equal((await rootState(page)).text, '#1b1a26'));
    await page.emulateMedia({ colorScheme: 'dark' });
    await eventually(async () => assert.equal((await rootState(page)).text, '#f2f1f8'));
  }));

test('a stored appearance is applied at start and other keys of prefs.json survive', T, () =>
  withApp(browser, {
    beforeLoad(host) {
      mkdirSync(host.library, { recursive: true });
      writeFileSync(join(host.library, 'prefs.json'), '{"window":{"w":900},"theme":"light","accent":"violet"}');
    },
  }, async ({ page, host }) => {
    await eventually(async () => {
      const s = await rootState(page);
      assert.deepEqual([s.theme, s.accent, s.accentColor], ['light', 'violet', '#8a57e6']);
    });
    const card = await openSettings(page);
    assert.equal(await pressed(card.getByRole('button', { name: 'Light' })), true);
    assert.equal(await pressed(card.getByRole('button', { name: 'violet' })), true);

    await card.getByRole('button', { name: 'Auto' }).click();
    await eventually(() => assert.equal(host.prefsText(),
      '{\n  "accent": "violet",\n  "theme": "auto",\n  "window": {\n    "w": 900\n  }\n}'));
  }));
