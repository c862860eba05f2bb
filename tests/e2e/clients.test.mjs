// Creating clients from the overview's and the sidebar's new-client dialogs, against the
// real core: the client must reach the library, the sidebar and the overview grid.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { eventually, expectToast, launchBrowser, screenshot, withApp } from './host.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const T = { timeout: 60_000 };

test('a client made in the overview dialog shows in the sidebar and the overview', T, () =>
  withApp(browser, async ({ page, host }) => {
    const sidebar = page.getByRole('navigation', { name: 'Clients' });
    await page.getByText('Noch keine Kunden').waitFor();
    assert.equal(await page.locator('.page-sub').innerText(), '0 clients · 0 active · all stored locally');
    await screenshot(page, 'overview-empty');

    await page.locator('.page-actions').getByRole('button', { name: '+ Neuer Kunde' }).click();
    const dialog = page.getByRole('dialog', { name: 'Neuer Kunde' });
    const name = dialog.getByRole('textbox', { name: 'Name' });
    const shortName = dialog.getByRole('textbox', { name: 'Kürzel' });
    await assert.doesNotReject(name.evaluate((el) => {
      if (document.activeElement !== el) throw new Error('the name field has no focus');
    }));
    // Typed key by key, as a user does: the short name follows the initials.
    await name.pressSequentially('Nordlys Coffee');
    assert.equal(await shortName.inputValue(), 'NC');
    await dialog.getByRole('textbox', { name: 'Kategorie' }).fill('Food & Hospitality');
    await dialog.getByRole('button', { name: '#2D6A4F' }).click();
    assert.equal(await dialog.locator('input.mono').inputValue(), '#2D6A4F');
    await screenshot(page, 'new-client-dialog');

    await dialog.getByRole('button', { name: 'Kunde anlegen' }).click();
    await expectToast(page, 'Nordlys Coffee angelegt');
    await dialog.waitFor({ state: 'detached' });
    await page.getByRole('heading', { level: 1, name: 'Nordlys Coffee' }).waitFor();
    const row = sidebar.getByRole('button', { name: 'Nordlys Coffee' });
    assert.equal(await row.getAttribute('aria-current'), 'page');
    await screenshot(page, 'client-page');

    // Without an account the sync buttons only explain why, and nothing leaves the page.
    await page.getByRole('button', { name: 'Share' }).click();
    await expectToast(page, 'Bitte erst anmelden (oben rechts) — Cloud-Sync braucht einen Account');
    assert.deepEqual((await host.log()).filter((e) => e.type === 'open-url'), []);
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), '', 'Share copied nothing');

    const clients = await host.call('clients_list');
    assert.equal(clients.length, 1);
    assert.deepEqual(
      (({ name, short_name, category, brand_color, status }) => ({ name, short_name, category, brand_color, status }))(clients[0]),
      { name: 'Nordlys Coffee', short_name: 'NC', category: 'Food & Hospitality', brand_color: '#2D6A4F', status: 'active' },
    );

    await page.getByRole('button', { name: 'All clients', exact: true }).click();
    const card = page.locator('.client-card', { hasText: 'Nordlys Coffee' });
    await card.waitFor();
    assert.match(await card.innerText(), /Food & Hospitality[\s\S]*active[\s\S]*0 assets/);
    assert.equal(await page.locator('.page-sub').innerText(), '1 clients · 1 active · all stored locally');
    const all = sidebar.getByRole('button', { name: /All Clients/ });
    assert.equal(await all.getAttribute('aria-current'), 'page');
    assert.equal(await all.locator('.side-count').innerText(), '1');
    await screenshot(page, 'overview');

    // The status chips filter the grid; no archived client gives the empty card.
    await page.getByRole('button', { name: 'Archived' }).click();
    await page.getByText('Noch keine Kunden').waitFor();
    await page.getByRole('button', { name: 'Active', exact: true }).click();
    await card.waitFor();

    // A click on the card opens the client again.
    await card.click();
    await page.getByRole('heading', { level: 1, name: 'Nordlys Coffee' }).waitFor();
  }));

test('the sidebar dialog keeps its values when closed and sends what the form shows', T, () =>
  withApp(browser, async ({ page, host }) => {
    const sidebar = page.getByRole('navigation', { name: 'Clients' });
    await sidebar.getByRole('button', { name: 'Neuer Kunde' }).click();
    const dialog = page.getByRole('dialog', { name: 'Neuer Kunde' });
    const submit = dialog.getByRole('button', { name: 'Kunde anlegen' });
    const name = dialog.getByRole('textbox', { name: 'Name' });
    const shortName = dialog.getByRole('textbox', { name: 'Kürzel' });

    await name.fill('   ');
    assert.equal(await submit.isDisabled(), true, 'a blank name must keep the submit disabled');

    await name.fill('Volt Fitness');
    assert.equal(await shortName.inputValue(), 'VF');
    await shortName.fill('');
    await shortName.pressSequentially('volt');
    assert.equal(await shortName.inputValue(), 'VOLT');
    await name.fill('Volt Fitness Club');
    assert.equal(await shortName.inputValue(), 'VOLT', 'four characters stop the derivation');

    await dialog.getByRole('button', { name: 'Abbrechen' }).click();
    await dialog.waitFor({ state: 'detached' });
    await sidebar.getByRole('button', { name: 'Neuer Kunde' }).click();
    assert.equal(await name.inputValue(), 'Volt Fitness Club');
    assert.equal(await shortName.inputValue(), 'VOLT');

    await submit.click();
    await expectToast(page, 'Volt Fitness Club angelegt');
    assert.equal(await sidebar.getByRole('button', { name: 'Volt Fitness Club' }).getAttribute('aria-current'), 'page');
    const [client] = await host.call('clients_list');
    assert.equal(client.short_name, 'VOLT');
    assert.equal(client.category, null, 'an empty category is sent as null');
    assert.equal(client.brand_color, '#8f7bf0');

    // A successful creation clears the form.
    await sidebar.getByRole('button', { name: 'Neuer Kunde' }).click();
    assert.equal(await name.inputValue(), '');
    assert.equal(await shortName.inputValue(), '');
    await eventually(async () => assert.equal(await submit.isDisabled(), true));
  }));
