// The page in a real browser: headless Chromium loads build-web/page from a local server and
//  1. a finger (synthetic touch events) starts the game, drags and releases until a
//     rope-ball is fired, and a screenshot of the canvas is a portrait frame with a picture;
//  2. the autoplay bot wins two levels in the page (?autoplay=1&levels=2), and after a reload
//     the save in the browser's storage still holds level=2.
// Usage: node --experimental-websocket web/test-page.mjs [PAGE_DIR]. Prints one line per check
// and a closing "N passed, N failed" line; exits non-zero when a check failed.
import { writeFileSync } from 'node:fs';
import { Browser, sleep } from './cdp.mjs';
import { decodePng, colourSpread } from './png.mjs';
import { serve } from './serve.mjs';

const pageDir = process.argv[2] || 'build-web/page';
const slow = Number(process.env.KM_WEB_TIMEOUT_SCALE || 1);
const results = [];
async function check(name, fn) {
  const t = Date.now();
  try {
    await fn();
    results.push(true);
    console.log(`ok    ${name} (${((Date.now() - t) / 1000).toFixed(1)} s)`);
  } catch (e) {
    results.push(false);
    console.log(`FAIL  ${name}: ${e.message}`);
  }
}
function expect(cond, what) { if (!cond) throw new Error(what); }

const server = await serve(pageDir, 0);
const base = `http://127.0.0.1:${server.address().port}/`;
const W = 450, H = 800;

await check('the game loads, a finger fires a rope-ball, the canvas shows a portrait picture', async () => {
  const browser = await Browser.launch({ width: W, height: H });
  try {
    const page = await browser.newPage(base, { width: W, height: H, touch: true });
    await page.waitForLine(/scene 1 "Game" loaded at/, 120000 * slow);
    expect(!page.lines.some((l) => /^uncaught|\[error\]/.test(l)), 'errors while loading:\n' +
      page.lines.filter((l) => /^uncaught|\[error\]/.test(l)).join('\n'));
    // The play button sits low in the middle of the menu; it takes taps once it has come in,
    // so a tap that starts nothing is made again.
    let started = false;
    for (let i = 0; i < 6 && !started; i++) {
      await sleep(1000);
      await page.drag(W / 2, H * 0.8, W / 2, H * 0.8, 1, 150);
      started = await page.waitForLine(/^\[info\] level_start\b/, 5000 * slow).then(() => true, () => false);
    }
    expect(started, 'a tap on the play button started no level; last lines:\n' + page.lines.slice(-10).join('\n'));
    // Sweep the view a little further each time, hold still so the view can settle on a
    // stickman, and release; the tutorial accepts only the stickman with the arrow.
    let fired = false;
    for (let i = 0; i < 24 && !fired; i++) {
      const dx = (i % 2 ? 1 : -1) * (20 + 12 * Math.floor(i / 2));
      await page.drag(W / 2, H / 2, W / 2 + dx, H / 2 + 10, 10, 900);
      fired = await page.waitForLine(/^\[info\] hit\b/, 2500 * slow).then(() => true, () => false);
    }
    expect(fired, 'no rope-ball was fired after 24 drags; last lines:\n' + page.lines.slice(-10).join('\n'));
    const png = await page.screenshot();
    writeFileSync(`${pageDir}/../test-screenshot.png`, png);
    const img = decodePng(png);
    expect(img.height > img.width, `the frame is ${img.width}x${img.height}, not portrait`);
    const spread = colourSpread(img);
    expect(spread.colours >= 24 && spread.topShare < 0.6,
      `the frame looks blank: ${spread.colours} colours, the commonest covers ${(spread.topShare * 100).toFixed(0)}%`);
  } finally {
    await browser.close();
  }
});

await check('the bot wins two levels in the page and the save survives a reload', async () => {
  const browser = await Browser.launch({ width: W, height: H });
  try {
    const page = await browser.newPage(base + '?autoplay=1&levels=2', { width: W, height: H, touch: false });
    await page.waitForLine(/scene 1 "Game" loaded at/, 120000 * slow);
    await page.waitForLine(/^level 1 won/, 240000 * slow);
    await page.waitForLine(/^level 2 won/, 240000 * slow);
    await page.waitForLine(/run over/, 60000 * slow);
    // The save is written to IndexedDB after every save; give the last write a moment.
    await sleep(1000);
    await page.navigate(base + '?print-save=1');
    const line = await page.waitForLine(/^level=/, 60000 * slow);
    expect(line === 'level=2', `after the reload the save says ${line}`);
  } finally {
    await browser.close();
  }
});

server.close();
const passed = results.filter(Boolean).length;
console.log(`web: ${passed} passed, ${results.length - passed} failed`);
process.exit(passed === results.length ? 0 : 1);
