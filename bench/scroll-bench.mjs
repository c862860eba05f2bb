// Frame time of scrolling the clients overview with 200 client cards, in Chromium with
// software rendering against the test host and the real core, beside the same scroll under
// the former way of drawing (bench/legacy-draw.css injected over the present stylesheet),
// measured in the same run. Each frame scrolls the main area by a fixed step from inside
// requestAnimationFrame; the time between two callbacks is that frame's time.
//
//   node bench/scroll-bench.mjs [ROUNDS]
//
// Prints the median of each way and their ratio; exits 1 when the present median is above
// the target.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, openApp, top } from '../tests/e2e/host.mjs';

const CLIENTS = 200;
const FRAMES = 90;
const STEP_PX = 24;
const TARGET_MS = 20;
const ROUNDS = Number(process.argv[2] ?? 2);
const LEGACY_CSS = readFileSync(join(top, 'bench', 'legacy-draw.css'), 'utf8');

async function makeClients(host) {
  const categories = ['Food & Hospitality', 'Creative Agency', 'Sports & Fitness', 'Beauty & Retail', null];
  const colours = ['#D7382B', '#6C5CE7', '#2D6A4F', '#F0B429', '#D98AA6', '#2563EB'];
  for (let i = 0; i < CLIENTS; i++) {
    await host.call('client_create', {
      payload: {
        name: `Client ${String(i + 1).padStart(3, '0')}`,
        short_name: `C${i % 100}`,
        category: categories[i % categories.length],
        brand_color: colours[i % colours.length],
      },
    });
  }
}

/** Scrolls down and back up again, one step per frame; answers the frame times in ms. */
function scrollFrames({ frames, step }) {
  const main = document.querySelector('.main-area');
  return new Promise((resolve) => {
    const times = [];
    let last = null;
    let direction = 1;
    const tick = (now) => {
      if (last !== null) times.push(now - last);
      last = now;
      const max = main.scrollHeight - main.clientHeight;
      if ((direction > 0 && main.scrollTop >= max) || (direction < 0 && main.scrollTop <= 0)) direction = -direction;
      main.scrollTop += direction * step;
      if (times.length < frames) requestAnimationFrame(tick);
      else resolve(times);
    };
    requestAnimationFrame(tick);
  });
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const mid = s.length >> 1;
  return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
};

async function measure(page, legacy) {
  await page.reload();
  await page.getByRole('navigation', { name: 'Clients' }).waitFor();
  if (legacy) await page.addStyleTag({ content: LEGACY_CSS });
  const cards = await page.locator('.client-card').count();
  if (cards !== CLIENTS) throw new Error(`expected ${CLIENTS} client cards, saw ${cards}`);
  // The frame's entry animation and a first warm-up pass over the whole list.
  await page.waitForTimeout(500);
  await page.evaluate(scrollFrames, { frames: 20, step: STEP_PX * 4 });
  return page.evaluate(scrollFrames, { frames: FRAMES, step: STEP_PX });
}

const browser = await launchBrowser();
let app;
try {
  app = await openApp(browser, { beforeLoad: makeClients, viewport: { width: 1180, height: 760 } });
  const frames = { today: [], present: [] };
  for (let round = 0; round < ROUNDS; round++) {
    frames.today.push(...await measure(app.page, true));
    frames.present.push(...await measure(app.page, false));
  }
  const today = median(frames.today);
  const present = median(frames.present);
  console.log(`scroll ${CLIENTS} client cards, Chromium software rendering, median frame time over ${frames.present.length} frames`);
  console.log(`  today's drawing (bench/legacy-draw.css)  ${today.toFixed(1)} ms`);
  console.log(`  present drawing                          ${present.toFixed(1)} ms   ratio ${(today / present).toFixed(1)}x, target <= ${TARGET_MS} ms`);
  if (present > TARGET_MS) {
    console.log(`  MISSED: ${present.toFixed(1)} ms > ${TARGET_MS} ms`);
    process.exitCode = 1;
  }
} finally {
  await app?.stop();
  await browser.close();
}
