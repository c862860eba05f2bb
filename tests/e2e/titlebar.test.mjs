// The title bar's search button: centred on the whole bar and 38% of the bar's width, but
// never narrower than 300 px or wider than 440 px, whatever stands to its left and right.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launchBrowser, withApp } from './host.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const T = { timeout: 60_000 };

const cases = [
  { width: 1180, expect: 440 }, // 38% would be 448
  { width: 1000, expect: 380 },
  { width: 760, expect: 300 }, // 38% would be 289
];

for (const c of cases) {
  test(`the search button at a ${c.width} px window`, T, () =>
    withApp(browser, { viewport: { width: c.width, height: 760 } }, async ({ page }) => {
      const box = (selector) => page.locator(selector).evaluate((el) => {
        const r = el.getBoundingClientRect();
        return { left: r.left, width: r.width };
      });
      const bar = await box('.titlebar');
      const button = await box('.search-button');
      assert.equal(bar.width, c.width);
      assert.ok(Math.abs(button.width - c.expect) < 1, `width ${button.width}, expected ${c.expect}`);
      const offCentre = button.left + button.width / 2 - (bar.left + bar.width / 2);
      assert.ok(Math.abs(offCentre) < 1, `${offCentre} px off centre`);

      // It still opens the palette, and the bar around it still holds its other buttons.
      await page.locator('.search-button').click();
      await page.getByRole('dialog', { name: 'Search' }).waitFor();
      await page.keyboard.press('Escape');
      await page.getByRole('button', { name: 'Settings', exact: true }).first().click();
      await page.getByRole('heading', { level: 1, name: 'Settings' }).waitFor();
    }));
}
