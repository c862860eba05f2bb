// Long, right-to-left and odd user input on screen: a name cut with an ellipsis carries its
// full text as a tool-tip, a right-to-left category leaves the words beside it in place,
// and a brand colour that is no #rrggbb text reaches the colour picker without the page
// complaining in the console.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launchBrowser, withApp } from './host.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const T = { timeout: 60_000 };
const LONG = `Gebrüder ${'Sonnenschein '.repeat(8)}Feinkost und Spezereien`.slice(0, 120);
const HEBREW = 'מזון ומשקאות';

const library = {
  async beforeLoad(host) {
    await host.call('client_create', { payload: { name: LONG, short_name: 'GS', category: HEBREW, brand_color: 'red' } });
  },
};

/** The box of the first occurrence of `text` inside the element, wherever it is split. */
function textBox(el, text) {
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const at = node.data.indexOf(text);
    if (at < 0) continue;
    const range = document.createRange();
    range.setStart(node, at);
    range.setEnd(node, at + text.length);
    const r = range.getBoundingClientRect();
    return { left: r.left, right: r.right };
  }
  return null;
}

test('a cut name shows its full text as a tool-tip and a right-to-left category keeps its neighbours', T, () =>
  withApp(browser, library, async ({ page }) => {
    const row = page.getByRole('navigation', { name: 'Clients' }).locator('.side-client-name');
    const cut = await row.evaluate((el) => ({ cut: el.scrollWidth > el.clientWidth, title: el.title }));
    assert.deepEqual(cut, { cut: true, title: LONG });
    const cardName = page.locator('.client-card-name');
    assert.equal(await cardName.getAttribute('title'), LONG);

    await page.locator('.client-card').click();
    const line = page.locator('.client-head .page-sub');
    assert.equal((await line.innerText()).trim(), `${HEBREW} · 0 assets`);
    // Read left to right the line must show the category, then the count: without
    // isolation the digit joins the right-to-left run and lands left of the category.
    const boxes = await line.evaluate((el, [fn, category]) => {
      const box = new Function(`return (${fn})`)();
      return { category: box(el, category), count: box(el, '0') };
    }, [textBox.toString(), HEBREW]);
    assert.ok(boxes.count.left >= boxes.category.right - 1, JSON.stringify(boxes));
  }));

test('a named or unknown brand colour reaches the colour picker as #rrggbb, silently', T, () =>
  withApp(browser, async ({ page, consoleProblems }) => {
    await page.getByRole('button', { name: '+ Neuer Kunde' }).first().click();
    const dialog = page.getByRole('dialog', { name: 'Neuer Kunde' });
    const [picker, text] = [dialog.locator('input[type="color"]'), dialog.locator('input.mono')];
    for (const [typed, shown] of [['red', '#ff0000'], ['#ABC', '#aabbcc'], ['banana', '#000000'], ['#D7382B', '#d7382b']]) {
      await text.fill(typed);
      assert.equal(await picker.inputValue(), shown, typed);
      assert.equal(await text.inputValue(), typed, 'the text stays as typed');
    }
    await text.fill('red');
    await dialog.getByRole('textbox', { name: 'Name' }).fill('Rot & Co');
    await dialog.getByRole('textbox', { name: 'Name' }).press('Enter');
    await page.getByRole('heading', { level: 1, name: 'Rot & Co' }).waitFor();
    assert.deepEqual(consoleProblems, []);
  }));
