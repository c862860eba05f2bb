// The window at a studio's scale: 10,000 clients with 5 logos each. The overview and the
// sidebar draw only what is in view, yet the keyboard reaches every client: the arrow keys,
// Home and End walk the cards and rows as drawn, the focused card is scrolled into view, Tab
// follows the visual order, each item tells its place in the whole list, and the palette's
// hits are a list box that the arrow keys walk and Enter opens.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { eventually, launchBrowser, top, withApp } from './host.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const T = { timeout: 90_000 };
const CLIENTS = 10_000;

const library = {
  async beforeLoad(host) {
    execFileSync('python3', [join(top, 'tests', 'e2e', 'seed-library.py'), join(host.library, 'library.db'), String(CLIENTS)]);
  },
};

/** The focused element's list item: its place, its set's size and whether it is in view. */
const focusedItem = (page) => page.evaluate(() => {
  const item = document.activeElement?.closest('[role="listitem"]');
  if (!item) return null;
  const r = item.getBoundingClientRect();
  const scroller = item.closest('.main-area, .side-list');
  const s = scroller.getBoundingClientRect();
  return {
    name: item.querySelector('.client-card-name, .side-client-name')?.textContent,
    pos: Number(item.getAttribute('aria-posinset')),
    size: Number(item.getAttribute('aria-setsize')),
    inView: r.top >= s.top - 1 && r.bottom <= s.bottom + 1,
    x: r.left,
    y: r.top - s.top + scroller.scrollTop, // in the list's own coordinates, whatever the scroll
  };
});

test('the overview draws a screenful of 10,000 clients and the keyboard reaches the last card', T, () =>
  withApp(browser, library, async ({ page }) => {
    const grid = page.getByRole('list', { name: 'Clients' });
    await grid.locator('.client-card').first().waitFor();
    const drawn = await grid.locator('.client-card').count();
    assert.ok(drawn > 0 && drawn < 200, `${drawn} cards in the page`);
    assert.equal(await page.locator('.page-sub').first().innerText(), `${CLIENTS} clients · 5000 active · all stored locally`);

    await grid.locator('.client-card').first().focus();
    const first = await focusedItem(page);
    assert.deepEqual([first?.name, first?.pos, first?.size], ['Client 10000', 1, CLIENTS]);
    await page.keyboard.press('End');
    await eventually(async () => {
      const item = await focusedItem(page);
      assert.equal(item?.name, 'Client 00001');
      assert.equal(item.pos, CLIENTS);
      assert.equal(item.inView, true, 'the focused last card is scrolled into view');
    });
    await page.keyboard.press('Home');
    await eventually(async () => assert.equal((await focusedItem(page))?.pos, 1));

    // Down goes one row of cards; the cards of a row are the next ones in the list.
    await page.keyboard.press('ArrowRight');
    await eventually(async () => assert.equal((await focusedItem(page))?.pos, 2));
    const columns = await page.evaluate(() =>
      getComputedStyle(document.querySelector('.client-grid .virtual-row')).gridTemplateColumns.split(' ').length);
    await page.keyboard.press('ArrowDown');
    await eventually(async () => assert.equal((await focusedItem(page))?.pos, 2 + columns));
  }));

test('Tab walks the cards in their visual order, drawing the next rows as it goes', T, () =>
  withApp(browser, library, async ({ page }) => {
    const grid = page.getByRole('list', { name: 'Clients' });
    await grid.locator('.client-card').first().focus();
    let last = await focusedItem(page);
    const rowsBefore = await page.evaluate(() => document.querySelectorAll('.client-grid .virtual-row').length);
    for (let i = 2; i <= 40; i++) {
      await page.keyboard.press('Tab');
      const item = await focusedItem(page);
      assert.equal(item?.pos, i, `Tab ${i - 1} reaches card ${i}`);
      assert.equal(item.inView, true, `card ${i} is in view`);
      // Visual order: to the right on the same row, or on a lower row.
      assert.ok(item.y > last.y + 1 || (Math.abs(item.y - last.y) <= 1 && item.x > last.x), `card ${i} follows card ${i - 1}`);
      last = item;
    }
    await page.keyboard.press('Shift+Tab');
    assert.equal((await focusedItem(page))?.pos, 39);
    const firstDrawn = await page.evaluate(() =>
      Number(document.querySelector('.client-grid [role="listitem"]').getAttribute('aria-posinset')));
    assert.ok(firstDrawn > 1, `rows scrolled past are no longer drawn (first drawn card ${firstDrawn}, ${rowsBefore} rows at first)`);
  }));

test('the sidebar walks 10,000 rows with the keyboard and keeps the opened client in view', T, () =>
  withApp(browser, library, async ({ page }) => {
    const rows = page.getByRole('list', { name: 'Client list' });
    await rows.locator('.side-client').first().focus();
    await page.keyboard.press('End');
    await eventually(async () => {
      const item = await focusedItem(page);
      assert.deepEqual([item?.name, item?.pos, item?.inView], ['Client 00001', CLIENTS, true]);
    });
    await page.keyboard.press('ArrowUp');
    await eventually(async () => assert.equal((await focusedItem(page))?.pos, CLIENTS - 1));
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name: 'Client 00002' }).waitFor();
    assert.ok(await rows.locator('.side-client').count() < 100);
  }));

test('the palette is a list box: the arrow keys reach the last hit, Enter opens it and the focus moves to its page', T, () =>
  withApp(browser, library, async ({ page }) => {
    await page.keyboard.press('Control+k');
    const input = page.getByRole('dialog', { name: 'Search' }).getByRole('combobox', { name: 'Search' });
    await input.pressSequentially('Client 0000');
    const options = page.getByRole('listbox', { name: 'Results' }).getByRole('option');
    const selected = () => page.evaluate(() => {
      const id = document.activeElement.getAttribute('aria-activedescendant');
      const el = id && document.getElementById(id);
      return el && { label: el.querySelector('.search-hit-label').textContent, pos: Number(el.getAttribute('aria-posinset')),
        size: Number(el.getAttribute('aria-setsize')), selected: el.getAttribute('aria-selected') };
    });
    await eventually(async () => assert.equal((await selected())?.pos, 1));
    const count = Number(await options.first().getAttribute('aria-setsize'));
    assert.ok(count > 1, `${count} hits`);
    for (let i = 0; i < count + 2; i++) await input.press('ArrowDown');
    const lastHit = await selected();
    assert.deepEqual([lastHit.pos, lastHit.selected], [count, 'true'], 'the selection stops at the last hit');
    assert.ok(await options.count() <= count);
    await input.press('Enter');
    await page.getByRole('dialog', { name: 'Search' }).waitFor({ state: 'detached' });
    // The hit is a client or one of its logos ("Client 00007 Logo 2"): its client opens.
    const heading = page.locator('.client-page h1');
    await heading.waitFor();
    const name = await heading.innerText();
    assert.ok(lastHit.label.startsWith(name), `${lastHit.label} opened ${name}`);
    assert.equal(await heading.evaluate((el) => el === document.activeElement), true, 'the new page’s heading has the focus');
    // The opened client's row is brought into the sidebar's view.
    const active = page.getByRole('list', { name: 'Client list' }).locator('.side-client.active');
    await eventually(async () => {
      assert.equal((await active.innerText()).trim().endsWith(name), true);
      assert.equal(await active.evaluate((el) => {
        const r = el.getBoundingClientRect();
        const s = el.closest('.side-list').getBoundingClientRect();
        return r.top >= s.top - 1 && r.bottom <= s.bottom + 1;
      }), true);
    });
  }));
