// A small client of the Chrome DevTools protocol: starts a headless Chromium with a profile of
// its own, opens pages, collects their console lines, sends touch events and takes
// screenshots. Node's built-in WebSocket only (run node with --experimental-websocket on 20).
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function findChromium() {
  if (process.env.CHROMIUM && existsSync(process.env.CHROMIUM)) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
      if (dir && existsSync(join(dir, name))) return join(dir, name);
    }
  }
  throw new Error('no chromium on PATH (set CHROMIUM to its path)');
}

export class Browser {
  static async launch({ width = 450, height = 800 } = {}) {
    const profile = mkdtempSync(join(tmpdir(), 'km-chromium-'));
    const args = [
      '--headless=new', '--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--disable-quic', '--no-first-run', '--no-default-browser-check', '--mute-audio',
      '--autoplay-policy=no-user-gesture-required',
      `--window-size=${width},${height}`, `--user-data-dir=${profile}`, '--remote-debugging-port=0',
    ];
    // Chromium refuses to start as root with its sandbox on.
    if (process.getuid?.() === 0) args.push('--no-sandbox');
    const proc = spawn(findChromium(), args, { stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    proc.stderr.on('data', (d) => { stderr += d; });
    const portFile = join(profile, 'DevToolsActivePort');
    for (let i = 0; !existsSync(portFile) || readFileSync(portFile, 'utf8').split('\n').length < 2; i++) {
      if (i > 300 || proc.exitCode !== null) throw new Error('chromium did not start:\n' + stderr.slice(-2000));
      await sleep(100);
    }
    const [port, path] = readFileSync(portFile, 'utf8').split('\n');
    const b = new Browser(proc, profile, `ws://127.0.0.1:${port}${path}`);
    await b.connect();
    return b;
  }

  constructor(proc, profile, url) {
    this.proc = proc; this.profile = profile; this.url = url;
    this.nextId = 1; this.pending = new Map(); this.listeners = [];
  }

  connect() {
    return new Promise((resolve, reject) => {
      this.ws = new WebSocket(this.url);
      this.ws.onopen = () => resolve();
      this.ws.onerror = (e) => reject(new Error('devtools connection failed: ' + (e.message || e.type)));
      this.ws.onmessage = (m) => {
        const msg = JSON.parse(m.data);
        if (msg.id && this.pending.has(msg.id)) {
          const { resolve, reject } = this.pending.get(msg.id);
          this.pending.delete(msg.id);
          if (msg.error) reject(new Error(msg.error.message)); else resolve(msg.result);
        } else if (msg.method) {
          for (const l of this.listeners) l(msg);
        }
      };
    });
  }

  send(method, params = {}, sessionId) {
    const id = this.nextId++;
    this.ws.send(JSON.stringify({ id, method, params, sessionId }));
    return new Promise((resolve, reject) => this.pending.set(id, { resolve, reject }));
  }

  async newPage(url, { width = 450, height = 800, touch = true } = {}) {
    const { targetId } = await this.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
    const page = new Page(this, sessionId, targetId);
    this.listeners.push((msg) => { if (msg.sessionId === sessionId) page.onEvent(msg); });
    await page.send('Runtime.enable');
    await page.send('Page.enable');
    await page.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile: touch });
    if (touch) await page.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 1 });
    await page.navigate(url);
    return page;
  }

  async close() {
    try { await this.send('Browser.close'); } catch { /* already gone */ }
    const exited = new Promise((r) => (this.proc.exitCode !== null ? r() : this.proc.once('exit', r)));
    await Promise.race([exited, sleep(5000)]);
    if (this.proc.exitCode === null) {
      this.proc.kill('SIGKILL');
      await Promise.race([exited, sleep(5000)]);
    }
    // Its helper processes may still be writing into the profile for a moment.
    try {
      rmSync(this.profile, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
    } catch (e) {
      console.error(`note: the browser profile ${this.profile} was left behind (${e.code || e.message})`);
    }
  }
}

export class Page {
  constructor(browser, sessionId, targetId) {
    this.browser = browser; this.sessionId = sessionId; this.targetId = targetId;
    this.lines = []; this.waiters = [];
  }

  send(method, params) { return this.browser.send(method, params, this.sessionId); }

  onEvent(msg) {
    if (msg.method === 'Runtime.consoleAPICalled') {
      const text = msg.params.args.map((a) => (a.value !== undefined ? String(a.value) : a.description || '')).join(' ');
      this.lines.push(text);
      if (process.env.KM_WEB_VERBOSE) console.log('  page: ' + text);
    } else if (msg.method === 'Runtime.exceptionThrown') {
      const d = msg.params.exceptionDetails;
      this.lines.push('uncaught: ' + (d.exception?.description || d.text));
    }
    this.waiters = this.waiters.filter((w) => !w());
  }

  async navigate(url) {
    this.lines = [];
    await this.send('Page.navigate', { url });
  }

  async reload() {
    this.lines = [];
    await this.send('Page.reload', { ignoreCache: true });
  }

  // The first console line that matches `re`, waiting up to `ms`.
  waitForLine(re, ms) {
    const found = () => this.lines.find((l) => re.test(l));
    if (found()) return Promise.resolve(found());
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no console line matching ${re} within ${ms} ms; last lines:\n` +
        this.lines.slice(-15).join('\n'))), ms);
      this.waiters.push(() => {
        const l = found();
        if (l) { clearTimeout(timer); resolve(l); return true; }
        return false;
      });
    });
  }

  async evaluate(expression) {
    const r = await this.send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
    if (r.exceptionDetails) throw new Error('page script failed: ' + r.exceptionDetails.text);
    return r.result.value;
  }

  touch(type, x, y) {
    return this.send('Input.dispatchTouchEvent', {
      type, touchPoints: type === 'touchEnd' ? [] : [{ x, y, id: 1, radiusX: 4, radiusY: 4, force: 1 }],
    });
  }

  // A finger drag from (x0, y0) to (x1, y1) in `steps` moves a frame apart, then a release.
  // The moves are sent without waiting for each to be handled: a page answers touch events at
  // its frame rate, which a software rasteriser makes slow.
  async drag(x0, y0, x1, y1, steps = 12, holdMs = 0) {
    await this.touch('touchStart', x0, y0);
    const moves = [];
    for (let i = 1; i <= steps; i++) {
      await sleep(16);
      moves.push(this.touch('touchMove', x0 + ((x1 - x0) * i) / steps, y0 + ((y1 - y0) * i) / steps));
    }
    await Promise.all(moves);
    if (holdMs) await sleep(holdMs);
    await this.touch('touchEnd', x1, y1);
  }

  async screenshot() {
    const { data } = await this.send('Page.captureScreenshot', { format: 'png' });
    return Buffer.from(data, 'base64');
  }
}

export { sleep };
