// The colours tab of the client page against the real core: adding through the colour
// dialog, copying in three formats to the real clipboard, deleting, and a refused hex value
// shown in the dialog's alert.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { expectToast, launchBrowser, screenshot, withApp } from './host.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const T = { timeout: 60_000 };
let clientId;
const withClient = {
  async beforeLoad(host) {
    clientId = await host.call('client_create', {
      payload: { name: 'Dönermeister', short_name: 'DM', category: 'Food & Hospitality', brand_color: '#D7382B' },
    });
  },
};

async function openColorsTab(page) {
  await page.getByRole('navigation', { name: 'Clients' }).getByRole('button', { name: 'Dönermeister' }).click();
  await page.getByRole('tab', { name: 'Colors' }).click();
}

async function storedColors(host) {
  const groups = await host.call('colors_for_client', { clientId });
  return groups.flatMap((g) => g.colors.map((c) => ({ group: g.name, name: c.name, hex: c.hex })));
}

test('a colour is added, copied in three formats and deleted', T, () =>
  withApp(browser, withClient, async ({ page, host }) => {
    await openColorsTab(page);
    await page.getByText('Noch keine Farben.').waitFor();

    await page.getByRole('button', { name: '+ Farbe hinzufügen' }).click();
    const dialog = page.getByRole('dialog', { name: 'Neue Farbe' });
    await dialog.getByRole('textbox', { name: 'Name' }).fill('Lavender Ink');
    await dialog.locator('input.mono').fill(' 8f7bf0 ');
    await dialog.getByRole('combobox', { name: 'Gruppe' }).selectOption('accent');
    await dialog.getByRole('button', { name: 'Anlegen' }).click();
    await expectToast(page, 'Lavender Ink hinzugefügt');
    await dialog.waitFor({ state: 'detached' });

    const tile = page.getByRole('group', { name: 'Lavender Ink' });
    await tile.waitFor();
    assert.equal(await tile.locator('.color-group').innerText(), 'Accent');
    assert.equal(await tile.locator('.color-hex').innerText(), '#8F7BF0', 'the core stores the canonical hex');
    assert.deepEqual(await storedColors(host), [{ group: 'Accent', name: 'Lavender Ink', hex: '#8F7BF0' }]);
    await screenshot(page, 'colors');

    const copies = [
      ['HEX', '#8F7BF0'],
      ['RGB', 'rgb(143, 123, 240)'],
      ['HSL', 'hsl(250, 80%, 71%)'],
    ];
    for (const [button, text] of copies) {
      await tile.getByRole('button', { name: button, exact: true }).click();
      await expectToast(page, `Copied ${text}`);
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), text, `${button} copies ${text}`);
    }

    // The overview tab's palette shows the colour as a swatch named by its tool-tip.
    await page.getByRole('tab', { name: 'Overview' }).click();
    await page.locator('[title="Lavender Ink"]').waitFor();

    await page.getByRole('tab', { name: 'Colors' }).click();
    await tile.getByRole('button', { name: 'Löschen' }).click();
    await expectToast(page, 'Farbe gelöscht');
    await tile.waitFor({ state: 'detached' });
    await page.getByText('Noch keine Farben.').waitFor();
    assert.deepEqual(await storedColors(host), []);
  }));

test('a hex value the core refuses is shown in the dialog, which stays open', T, () =>
  withApp(browser, withClient, async ({ page, host }) => {
    await openColorsTab(page);
    await page.getByRole('button', { name: '+ Farbe hinzufügen' }).click();
    const dialog = page.getByRole('dialog', { name: 'Neue Farbe' });
    await dialog.getByRole('textbox', { name: 'Name' }).fill('Broken');
    await dialog.locator('input.mono').fill('#12345g');
    await dialog.getByRole('button', { name: 'Anlegen' }).click();

    const alert = dialog.getByRole('alert');
    await alert.waitFor();
    assert.equal(await alert.innerText(), 'Hex-Wert ungültig');
    assert.deepEqual(await storedColors(host), []);
    await screenshot(page, 'new-color-error');

    // Correcting the value clears the alert and stores the colour.
    await dialog.locator('input.mono').fill('#abc');
    await dialog.getByRole('button', { name: 'Anlegen' }).click();
    await expectToast(page, 'Broken hinzugefügt');
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual(await storedColors(host), [{ group: 'Primary', name: 'Broken', hex: '#AABBCC' }]);

    // The dialog opens empty again after a successful creation.
    await page.getByRole('button', { name: '+ Farbe hinzufügen' }).click();
    assert.equal(await dialog.getByRole('textbox', { name: 'Name' }).inputValue(), '');
    assert.equal(await dialog.locator('input.mono').inputValue(), '#8f7bf0');
    assert.equal(await dialog.getByRole('alert').count(), 0);
  }));
