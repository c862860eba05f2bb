// Before/after pictures of every screen, dark and light, each pair side by side (the old
// build on the left, the new one on the right), to show that a change of how the interface
// is drawn kept its look. Both builds run against the test host with the same small library
// in Chromium with software rendering; drifting animations are stopped at their start so
// the two sides are comparable.
//
//   node docs/look/shoot.mjs OLD_UI_DIST [NEW_UI_DIST] [OUT_DIR]
//
// NEW_UI_DIST defaults to ui/dist, OUT_DIR to docs/look. For each pair it also prints the
// mean difference of the two pictures per colour channel (0–255).
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { launchBrowser, openApp, top } from '../../tests/e2e/host.mjs';

const [oldUi, newUi = join(top, 'ui', 'dist'), outDir = join(top, 'docs', 'look')] = process.argv.slice(2);
if (!oldUi) {
  console.error('usage: node docs/look/shoot.mjs OLD_UI_DIST [NEW_UI_DIST] [OUT_DIR]');
  process.exit(2);
}

const VIEWPORT = { width: 1180, height: 760 };
const QUANTUM = Number(process.env.LOOK_QUANTUM ?? 6);
const SCALE = Number(process.env.LOOK_SCALE ?? 0.75);
const SVG = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect width="10" height="10"/></svg>';

async function makeLibrary(host, theme) {
  mkdirSync(host.library, { recursive: true });
  writeFileSync(join(host.library, 'prefs.json'), JSON.stringify({ accent: 'lavender', theme }));
  const create = (name, short_name, category, brand_color) =>
    host.call('client_create', { payload: { name, short_name, category, brand_color } });
  const first = await create('Dönermeister', 'DM', 'Food & Hospitality', '#D7382B');
  await create('Aurora Studio', 'AU', 'Creative Agency', '#6C5CE7');
  await create('Nordlys Coffee', 'NC', 'Food & Hospitality', '#2D6A4F');
  await create('Volt Fitness', 'VF', 'Sports & Fitness', '#F0B429');
  await create('Mira Cosmetics', 'MC', 'Beauty & Retail', '#D98AA6');
  await create('Kanto Games', 'KG', null, '#2563EB');
  const colours = [
    ['Döner Red', '#D7382B', 'primary'], ['Charcoal', '#1F1B1A', 'primary'], ['Flame', '#F08A24', 'accent'],
    ['Pita', '#E8C98A', 'accent'], ['Mint Sauce', '#5BB98C', 'accent'], ['Paper', '#F6F1E9', 'neutral'],
  ];
  for (const [name, hex, kind] of colours) {
    await host.call('color_create', { payload: { client_id: first, name, hex, kind } });
  }
  const dir = join(host.home, 'fixtures');
  mkdirSync(dir, { recursive: true });
  for (const [kind, file] of [['logo', 'wordmark.svg'], ['logo', 'mark-white.svg'], ['font', 'Brand-Sans.ttf'], ['icon', 'pin.svg']]) {
    writeFileSync(join(dir, file), SVG);
    await host.call('asset_create_from_file', { payload: { client_id: first, kind, source_path: join(dir, file) } });
  }
}

const settle = (page) => page.waitForTimeout(450);

/** Each screen: how to get there from the overview, and how to leave it again. */
const ALL_SCREENS = [
  { name: 'overview', async show() {} },
  ...['Overview', 'Colors', 'Logos', 'Fonts'].map((tab) => ({
    name: `client-${tab.toLowerCase()}`,
    async show(page) {
      await page.getByRole('navigation', { name: 'Clients' }).getByRole('button', { name: 'Dönermeister' }).click();
      await page.getByRole('tab', { name: tab }).click();
    },
  })),
  {
    name: 'settings',
    async show(page) { await page.getByRole('button', { name: 'Settings', exact: true }).first().click(); },
  },
  {
    name: 'account-sheet',
    async show(page) { await page.getByRole('button', { name: 'Anmelden' }).first().click(); },
  },
  {
    name: 'search',
    async show(page) {
      await page.keyboard.press('Control+k');
      await page.locator('.search-input').fill('D');
      await page.locator('.search-hit').first().waitFor();
    },
  },
  {
    name: 'dialog',
    async show(page) {
      await page.getByRole('button', { name: '+ Neuer Kunde' }).first().click();
      await page.getByRole('textbox', { name: 'Name' }).fill('Nordlys Coffee');
    },
  },
];

// LOOK_ONLY=overview,search picks screens, LOOK_THEMES=dark picks themes.
const SCREENS = process.env.LOOK_ONLY
  ? ALL_SCREENS.filter((s) => process.env.LOOK_ONLY.split(',').includes(s.name))
  : ALL_SCREENS;
const THEMES = (process.env.LOOK_THEMES ?? 'dark,light').split(',');

async function shootAll(browser, ui, theme) {
  const app = await openApp(browser, { ui, viewport: VIEWPORT, beforeLoad: (host) => makeLibrary(host, theme) });
  const shots = {};
  try {
    const { page } = app;
    await page.waitForFunction((t) => document.documentElement.dataset.theme === t, theme);
    for (const screen of SCREENS) {
      await page.goto(app.host.url);
      await page.getByRole('navigation', { name: 'Clients' }).waitFor();
      await screen.show(page);
      await settle(page);
      await page.mouse.move(VIEWPORT.width - 2, VIEWPORT.height - 2);
      shots[screen.name] = await page.screenshot({ animations: 'disabled', caret: 'hide' });
    }
  } finally {
    await app.stop();
  }
  return shots;
}

/** Draws the two pictures side by side in the browser; answers the PNG and their mean difference. */
async function combine(browser, left, right) {
  const page = await browser.newPage();
  try {
    return await page.evaluate(async ([a, b, quantum, scale]) => {
      const load = (src) => new Promise((ok, fail) => {
        const img = new Image();
        img.onload = () => ok(img);
        img.onerror = fail;
        img.src = `data:image/png;base64,${src}`;
      });
      const [l, r] = await Promise.all([load(a), load(b)]);
      const gap = 8;
      const canvas = document.createElement('canvas');
      canvas.width = l.width + gap + r.width;
      canvas.height = Math.max(l.height, r.height);
      const ctx = canvas.getContext('2d');
      ctx.fillStyle = '#808080';
      ctx.fillRect(0, 0, canvas.width, canvas.height);
      ctx.drawImage(l, 0, 0);
      ctx.drawImage(r, l.width + gap, 0);
      const pa = ctx.getImageData(0, 0, l.width, l.height).data;
      const pb = ctx.getImageData(l.width + gap, 0, l.width, l.height).data;
      let sum = 0;
      for (let i = 0; i < pa.length; i += 4) {
        sum += Math.abs(pa[i] - pb[i]) + Math.abs(pa[i + 1] - pb[i + 1]) + Math.abs(pa[i + 2] - pb[i + 2]);
      }
      // The gradients are dithered, and that noise is most of a picture's size: scaled
      // by SCALE and with each channel rounded to a multiple of QUANTUM, every picture is
      // small enough to commit. The difference above is taken before either.
      const out = document.createElement('canvas');
      out.width = Math.round(canvas.width * scale);
      out.height = Math.round(canvas.height * scale);
      const octx = out.getContext('2d');
      octx.imageSmoothingQuality = 'high';
      octx.drawImage(canvas, 0, 0, out.width, out.height);
      const all = octx.getImageData(0, 0, out.width, out.height);
      for (let i = 0; i < all.data.length; i += 4) {
        for (let k = 0; k < 3; k++) all.data[i + k] = Math.min(255, Math.round(all.data[i + k] / quantum) * quantum);
      }
      octx.putImageData(all, 0, 0);
      return { png: out.toDataURL('image/png').split(',')[1], diff: sum / (3 * (pa.length / 4)) };
    }, [left.toString('base64'), right.toString('base64'), QUANTUM, SCALE]);
  } finally {
    await page.close();
  }
}

const browser = await launchBrowser();
try {
  mkdirSync(outDir, { recursive: true });
  for (const theme of THEMES) {
    const before = await shootAll(browser, resolve(oldUi), theme);
    const after = await shootAll(browser, resolve(newUi), theme);
    for (const { name } of SCREENS) {
      const { png, diff } = await combine(browser, before[name], after[name]);
      const file = join(outDir, `${name}-${theme}.png`);
      writeFileSync(file, Buffer.from(png, 'base64'));
      console.log(`${name}-${theme}.png  mean difference ${diff.toFixed(2)}/255  ${Math.round(Buffer.byteLength(png, 'base64') / 1024)} KB`);
    }
  }
} finally {
  await browser.close();
}
