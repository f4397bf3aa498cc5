// The page in a real browser: one headless Chromium loads build-web/page from a local server and
//  1. the autoplay bot wins two levels in the page (?autoplay=1&levels=2, on a small canvas:
//     the bot's pace is set by the game's own time, the rasteriser only has less to fill), and
//     after a reload the save in the browser's storage still holds level=2;
//  2. on the same profile, so past the tutorial (level 3, where any stickman may be shot), a
//     finger (synthetic touch events, no mouse) starts the game, drags the view onto a stickman
//     and lets go, a rope-ball is fired, and a screenshot of the canvas is a portrait frame with
//     a picture.
// The finger aims as a player does, by looking: the page tells where the stickmen's hips are on
// the canvas (km_screen_points, app/browser_loop.cpp), and the finger drags until one is under
// the marker; whether the shot is fired is the game's own decision.
// Usage: node --experimental-websocket web/test-page.mjs [PAGE_DIR]. Prints one line per check
// and a closing "N passed, N failed" line; exits non-zero when a check failed. A check that
// needs an earlier one is not run when that one failed.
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
    const note = await fn();  // a few words on how it went, or nothing
    results.push(true);
    console.log(`ok    ${name} (${((Date.now() - t) / 1000).toFixed(1)} s${note ? ', ' + note : ''})`);
    return true;
  } catch (e) {
    results.push(false);
    console.log(`FAIL  ${name}: ${e.message}`);
    return false;
  }
}
function expect(cond, what) { if (!cond) throw new Error(what); }
const lastLines = (page) => page.lines.slice(-12).join('\n');
const errorLines = (page) => page.lines.filter((l) => /^uncaught|\[error\]/.test(l));

const server = await serve(pageDir, 0);
const base = `http://127.0.0.1:${server.address().port}/`;
const W = 450, H = 800;           // the phone-sized canvas of the touch check
const BOT_W = 270, BOT_H = 480;   // the bot's canvas

// The canvas points of the objects called `name`, in the page's CSS pixels.
async function screenPoints(page, name) {
  return page.evaluate(`(() => {
    const c = Module.canvas, r = c.getBoundingClientRect();
    const text = Module.ccall('km_screen_points', 'string', ['string'], [${JSON.stringify(name)}]);
    return text ? text.split(';').map((p) => { const [x, y] = p.split(',').map(Number);
      return [r.left + x * r.width / c.width, r.top + y * r.height / c.height]; }) : [];
  })()`);
}

// One shot with the finger: press on the side away from the nearest stickman, drag until its
// hips are under the marker (the middle of the canvas), hold still so that the view settles on
// it, let go. True when the game logs the rope-ball's hit.
async function fingerShot(page) {
  const mx = W / 2, my = H / 2;
  const nearest = async () => {
    const pts = await screenPoints(page, 'Hips');
    expect(pts.length > 0, 'the page shows no stickman (no object called Hips in front of the camera)');
    pts.sort((a, b) => Math.hypot(a[0] - mx, a[1] - my) - Math.hypot(b[0] - mx, b[1] - my));
    return [pts[0][0] - mx, pts[0][1] - my];
  };
  let [ox, oy] = await nearest();
  // The finger moves the way the stickman lies from the marker; it starts on the other side,
  // clear of the buttons and panels at the top and bottom.
  let fx = ox > 0 ? W * 0.3 : W * 0.7, fy = oy > 0 ? H * 0.35 : H * 0.65;
  await page.touch('touchStart', fx, fy);
  let on = false;
  for (let step = 0; step < 50 && !on; step++) {
    if (Math.hypot(ox, oy) < 6) { on = true; break; }
    const move = (d) => Math.max(-30, Math.min(30, 0.7 * d));
    fx = Math.max(4, Math.min(W - 4, fx + move(ox)));
    fy = Math.max(4, Math.min(H - 4, fy + move(oy)));
    await page.touch('touchMove', fx, fy);
    // The view turns after the finger smoothly; a little real time and at least a few of the
    // page's frames, however slow they are, before it is read again.
    await Promise.all([sleep(120), page.evaluate(
      'new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(r))))')]);
    [ox, oy] = await nearest();
  }
  await sleep(600);
  await page.touch('touchEnd', fx, fy);
  return page.waitForLine(/^\[info\] hit\b/, 3000 * slow).then(() => true, () => false);
}

const browser = await Browser.launch({ width: W, height: H });
try {
  const page = await browser.newPage(base + '?autoplay=1&levels=2', { width: BOT_W, height: BOT_H, touch: false });

  const won = await check('the bot wins two levels in the page and the save survives a reload', async () => {
    await page.waitForLine(/scene 1 "Game" loaded at/, 120000 * slow);
    await page.waitForLine(/^level 1 won/, 240000 * slow);
    await page.waitForLine(/^level 2 won/, 240000 * slow);
    await page.waitForLine(/run over/, 60000 * slow);
    expect(errorLines(page).length === 0, 'errors in the page:\n' + errorLines(page).join('\n'));
    // The save is written to IndexedDB after every save; give the last write a moment.
    await sleep(1000);
    await page.navigate(base + '?print-save=1');
    const line = await page.waitForLine(/^level=/, 60000 * slow);
    expect(line === 'level=2', `after the reload the save says ${line}`);
  });

  const name = 'a finger fires a rope-ball in the page, and the canvas shows a portrait picture';
  if (!won) {
    results.push(false);
    console.log(`FAIL  ${name}: not run (it plays on the save of the check before)`);
  } else {
    await check(name, async () => {
      await page.send('Emulation.setDeviceMetricsOverride', { width: W, height: H, deviceScaleFactor: 1, mobile: true });
      await page.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 1 });
      await page.navigate(base);
      await page.waitForLine(/scene 1 "Game" loaded at/, 120000 * slow);
      // The play button sits low in the middle of the menu; it takes taps once it has come in,
      // so a tap that starts nothing is made again.
      let started = false;
      for (let i = 0; i < 6 && !started; i++) {
        await sleep(1000);
        await page.drag(W / 2, H * 0.8, W / 2, H * 0.8, 1, 150);
        started = await page.waitForLine(/^\[info\] level_start\b/, 5000 * slow).then(() => true, () => false);
      }
      expect(started, 'a tap on the play button started no level; last lines:\n' + lastLines(page));
      const level = await page.waitForLine(/^level_number = /, 5000 * slow);
      expect(level === 'level_number = 3', `the game went on with ${level}, not level 3, after the bot's two wins`);
      // Stickmen walk, and the view may settle beside one: a miss is tried again.
      let fired = false, shots = 0;
      while (shots < 6 && !fired) { shots++; fired = await fingerShot(page); }
      expect(fired, 'no rope-ball was fired after 6 aimed drags; last lines:\n' + lastLines(page));
      expect(errorLines(page).length === 0, 'errors in the page:\n' + errorLines(page).join('\n'));
      const png = await page.screenshot();
      writeFileSync(`${pageDir}/../test-screenshot.png`, png);
      const img = decodePng(png);
      expect(img.height > img.width, `the frame is ${img.width}x${img.height}, not portrait`);
      // A picture: many colours, none covering most of the frame (the ground takes about two
      // thirds), and the world drawn between the top and bottom panels, not the clear colour
      // with the marker on it.
      const spread = colourSpread(img), middle = colourSpread(img, { top: 0.2, bottom: 0.8 });
      expect(spread.colours >= 24 && spread.topShare < 0.8 && middle.colours >= 16,
        `the frame looks blank: ${spread.colours} colours, the commonest covers ${(spread.topShare * 100).toFixed(0)}%,` +
        ` ${middle.colours} colours in its middle`);
      return `fired by aimed drag ${shots}`;
    });
  }
} finally {
  await browser.close();
  server.close();
}
const passed = results.filter(Boolean).length;
console.log(`web: ${passed} passed, ${results.length - passed} failed`);
process.exit(passed === results.length ? 0 : 1);
