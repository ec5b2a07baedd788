// page.test.mjs -- grotto's web page in Debian's chromium, headless, driven by playwright-core.
//
// Needs the web build (build/web) and the native executables; tests/CMakeLists.txt passes
// their paths: GROTTO_WEB_DIR, GROTTO_EXE (grotto), GROTTO_MKSCENE_EXE (grotto-mkscene).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { chromium } from 'playwright-core';

const webDir = process.env.GROTTO_WEB_DIR;
const grotto = process.env.GROTTO_EXE;
const mkscene = process.env.GROTTO_MKSCENE_EXE;
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'grotto-web-'));

// --- A PNG encoder for the test's own images (grey or RGB, 8 bits) ------------------------
function crc32(bytes) {
  let c = ~0;
  for (const b of bytes) {
    c ^= b;
    for (let k = 0; k < 8; ++k) c = (c >>> 1) ^ (0xEDB88320 & -(c & 1));
  }
  return ~c >>> 0;
}
function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const out = Buffer.alloc(8 + data.length + 4);
  out.writeUInt32BE(data.length, 0);
  body.copy(out, 4);
  out.writeUInt32BE(crc32(body), 8 + data.length);
  return out;
}
function encodePng(width, height, channels, pixel) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = channels === 1 ? 0 : 2;
  const raw = Buffer.alloc(height * (1 + width * channels));
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const v = pixel(x, y);
      for (let k = 0; k < channels; ++k) raw[y * (1 + width * channels) + 1 + x * channels + k] = v[k];
    }
  }
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]), chunk('IHDR', header),
                        chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}
// Rolling hills and a two-colour pattern: a cave nothing like the default one.
const heightPng = encodePng(64, 64, 1, (x, y) => [Math.round(100 + 60 * Math.sin(x / 5) * Math.cos(y / 7))]);
const colourPng = encodePng(64, 64, 3, (x, y) => ((x >> 3) + (y >> 3)) % 2 ? [220, 40, 40] : [40, 60, 230]);
const brokenPng = Buffer.from('this is not a picture\n');

// --- The server and the browser ----------------------------------------------------------
let server, origin, browser;

function which(program) {
  return execFileSync('sh', ['-c', `command -v ${program}`], { encoding: 'utf8' }).trim();
}

// serve.py on a port of its own: { server, origin }.
async function serve() {
  const server = spawn('python3', [path.join(root, 'scripts/serve.py'), webDir, '--port', '0'],
                       { stdio: ['ignore', 'pipe', 'inherit'] });
  const origin = await new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (d) => {
      text += d;
      const m = text.match(/http:\/\/localhost:\d+/);
      if (m) resolve(m[0]);
    });
    server.on('exit', (code) => reject(new Error(`serve.py ended with ${code}`)));
  });
  return { server, origin };
}

before(async () => {
  assert.ok(webDir && fs.existsSync(path.join(webDir, 'grotto.wasm')), `no web build in ${webDir}`);
  ({ server, origin } = await serve());
  browser = await chromium.launch({ executablePath: which('chromium'), headless: true });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.kill();
  fs.rmSync(work, { recursive: true, force: true });
});

// A page in a context of its own: `viewport` {width, height}, `touch` for a phone's
// touch screen, `init` a script that runs before the page's own. page.errors gathers the
// page's errors, page.warnings the console's warnings and errors.
async function openPage(query = '', { viewport = { width: 1000, height: 1000 }, touch = false, init = null, at = origin } = {}) {
  const context = await browser.newContext({ viewport, hasTouch: touch, isMobile: touch });
  const page = await context.newPage();
  if (init) await page.addInitScript(init);
  const errors = [], warnings = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'warning' || m.type() === 'error') warnings.push(m.text()); });
  await page.goto(`${at}/${query}`);
  page.errors = errors;
  page.warnings = warnings;
  const close = page.close.bind(page);
  page.close = async () => { await close(); await context.close(); };
  return page;
}

// A finger on the screen, through the browser's own touch input: down at (x, y), moved
// by (dx, dy) in a few steps, held for `holdMs`, lifted.
async function touchDrag(page, x, y, dx, dy, holdMs) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y }] });
  for (let i = 1; i <= 5; ++i) {
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [{ x: x + dx * i / 5, y: y + dy * i / 5 }] });
  }
  await page.waitForTimeout(holdMs);
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await cdp.detach();
}

// The middle of an element, in the page's pixels.
async function centreOf(page, selector) {
  const r = await page.locator(selector).boundingBox();
  return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
}

async function waitForFrame(page) {
  await page.waitForFunction(() => window.grotto && window.grotto.stats.firstFrameMs !== null, null,
                             { timeout: 60000 });
}

// The canvas's pixels (RGBA) with the frame-rate digits in the corner left out.
async function canvasPixels(page) {
  const base64 = await page.evaluate(() => {
    const c = document.getElementById('screen');
    const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    for (let y = 340; y < 400; ++y) data.fill(0, (y * 320) * 4, (y * 320 + 100) * 4);
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
    return btoa(text);
  });
  return Buffer.from(base64, 'base64');
}
function differing(a, b) {
  let n = 0;
  for (let i = 0; i < a.length; i += 4) {
    if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) ++n;
  }
  return n;
}

// Drops `files` ([name, bytes]) on the page as a person would drag them from a file manager.
function drop(page, files) {
  return page.evaluate((list) => {
    const transfer = new DataTransfer();
    for (const [name, base64] of list) {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      transfer.items.add(new File([bytes], name, { type: 'image/png' }));
    }
    document.getElementById('stage').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
  }, files.map(([name, bytes]) => [name, Buffer.from(bytes).toString('base64')]));
}

describe('the web page', () => {
  test('loads, shows the cave and the console lines, with no page error', async () => {
    const page = await openPage();
    await waitForFrame(page);
    await page.waitForTimeout(1500);  // the view fades in
    const pixels = await canvasPixels(page);
    let lit = 0;
    for (let i = 0; i < pixels.length; i += 4) if (pixels[i] + pixels[i + 1] + pixels[i + 2] > 60) ++lit;
    assert.ok(lit > 0.5 * 320 * 400, `only ${lit} of 128000 pixels lit`);
    const consoleText = await page.textContent('#console');
    assert.match(consoleText, /SFX_INIT: Sound card initialisation/);
    assert.match(consoleText, /_3D_CALC: Shading/);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('the frame at a tick in virtual time equals the native headless screenshot', async () => {
    // During the fade-in, at rest, and in the attract mode's flight; where the view moves,
    // the next tick's native frame differs, so only the very tick matches.
    const cases = [[32, 30, true], [130, 120, false], [902, 900, true]];
    const shots = [];
    for (const [ticks, shot, moving] of cases) {
      const native = (t) => {
        const file = path.join(work, `native-${t}.png`);
        execFileSync(grotto, ['--headless', '--data', path.join(webDir, 'data'), '--ticks', String(ticks + 1),
                              '--screenshot', `${t}:${file}`], { stdio: 'ignore' });
        return fs.readFileSync(file).toString('base64');
      };
      shots.push([ticks, shot, moving, native(shot), native(shot + 1)]);
    }
    for (const [ticks, shot, moving, nativeAt, nativeNext] of shots) {
      const page = await openPage(`?ticks=${ticks}&shot=${shot}`);
      await page.waitForFunction(() => document.getElementById('shot').src.startsWith('data:image/png'), null,
                                 { timeout: 120000 });
      const result = await page.evaluate(async ([at, next]) => {
        async function decode(url) {
          const blob = await (await fetch(url)).blob();
          const bitmap = await createImageBitmap(blob, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
          const c = new OffscreenCanvas(bitmap.width, bitmap.height);
          const g = c.getContext('2d');
          g.drawImage(bitmap, 0, 0);
          return { width: bitmap.width, height: bitmap.height, data: g.getImageData(0, 0, bitmap.width, bitmap.height).data };
        }
        const web = await decode(document.getElementById('shot').src);
        const count = (other) => {
          let diff = 0;
          for (let i = 0; i < web.data.length; i += 4) {
            if (web.data[i] !== other.data[i] || web.data[i + 1] !== other.data[i + 1] || web.data[i + 2] !== other.data[i + 2]) ++diff;
          }
          return diff;
        };
        const nat = await decode('data:image/png;base64,' + at);
        let lit = 0;
        for (let i = 0; i < nat.data.length; i += 4) if (nat.data[i] + nat.data[i + 1] + nat.data[i + 2] > 30) ++lit;
        return { width: web.width, height: web.height, diff: count(nat), diffNext: count(await decode('data:image/png;base64,' + next)), lit };
      }, [nativeAt, nativeNext]);
      assert.equal(result.width, 320);
      assert.equal(result.height, 400);
      assert.ok(result.lit > 10000, `tick ${shot}: the native frame shows no cave`);
      assert.equal(result.diff, 0, `tick ${shot}: ${result.diff} pixels differ from the native screenshot`);
      if (moving) assert.ok(result.diffNext > 0, `tick ${shot}: the next tick's frame is the same, the case shows nothing`);
      await page.waitForFunction(() => !window.grotto.running, null, { timeout: 120000 });
      assert.match(await page.textContent('#console'), /_3D_CALC: Shading/);
      assert.equal(await page.evaluate(() => window.grotto.exitStatus), 0);
      await page.close();
    }
  });

  // Home on the cursor block, the arrow that stands in for Delete (turn left), and W and
  // A, which do what Home and Delete do.
  for (const key of ['Home', 'ArrowLeft', 'KeyW', 'KeyA']) {
    test(`a held key moves the view, and nothing else does (${key})`, async () => {
      const page = await openPage();
      await waitForFrame(page);
      await page.waitForTimeout(2000);  // past the fade-in
      const still1 = await canvasPixels(page);
      await page.waitForTimeout(800);
      const still2 = await canvasPixels(page);
      assert.equal(differing(still1, still2), 0, 'the view moved with no key held');
      await page.click('#screen');
      await page.keyboard.down(key);
      await page.waitForTimeout(1200);
      await page.keyboard.up(key);
      const moved = await canvasPixels(page);
      assert.ok(differing(still2, moved) > 5000, `holding ${key} did not move the view`);
      await page.close();
    });
  }

  test('a tap shorter than a tick still turns the view', async () => {
    const page = await openPage();
    await waitForFrame(page);
    await page.waitForTimeout(2000);
    const still = await canvasPixels(page);
    await page.click('#screen');
    await page.evaluate(() => {  // make and break in one task: no tick can come between them
      const screen = document.getElementById('screen');
      for (const type of ['keydown', 'keyup']) {
        screen.dispatchEvent(new KeyboardEvent(type, { code: 'ArrowLeft', key: 'ArrowLeft', bubbles: true }));
      }
    });
    await page.waitForTimeout(2500);  // the turn runs out once the key is up
    const turned = await canvasPixels(page);
    assert.ok(differing(still, turned) > 1000, 'the tap did not reach the program');
    await page.waitForTimeout(800);
    assert.equal(differing(turned, await canvasPixels(page)), 0, 'the tapped key stays down');
    await page.close();
  });

  test('losing the focus lets go of a held key', async () => {
    const page = await openPage();
    await waitForFrame(page);
    await page.waitForTimeout(2000);
    await page.click('#screen');
    await page.keyboard.down('ArrowRight');
    await page.waitForTimeout(300);
    await page.evaluate(() => document.getElementById('seed').focus());  // the picture loses the focus
    await page.waitForTimeout(2500);  // the turn runs out once the key is up
    const a = await canvasPixels(page);
    await page.waitForTimeout(800);
    const b = await canvasPixels(page);
    assert.equal(differing(a, b), 0, 'the view still turns after the focus went');
    await page.keyboard.up('ArrowRight');
    await page.close();
  });

  // Through an AudioWorklet, and through a ScriptProcessorNode where the browser has none.
  const audioPaths = [['worklet', null], ['script-processor', () => { delete window.AudioWorkletNode; }]];
  for (const [audioPath, init] of audioPaths) {
    test(`the audio graph receives non-silent samples after a click (${audioPath})`, async () => {
      const page = await openPage('', { init });
      await waitForFrame(page);
      assert.equal(await page.evaluate(() => window.grotto.audio), 'off');
      await page.click('#screen');
      await page.waitForFunction(() => window.grotto.audio === 'on' && window.grotto.audioPeak() > 0.01, null,
                                 { timeout: 30000, polling: 100 });
      assert.equal(await page.evaluate(() => window.grotto.audioPath), audioPath);
      // The next flight plays too.
      await page.click('#default-cave');
      await page.waitForFunction(() => window.grotto.flights === 2 && window.grotto.running, null, { timeout: 60000 });
      await page.waitForFunction(() => window.grotto.audioPeak() > 0.01, null, { timeout: 30000, polling: 100 });
      await page.close();
    });
  }

  test('a mouse drag on the picture flies', async () => {
    const page = await openPage();
    await waitForFrame(page);
    await page.waitForTimeout(2000);
    const still = await canvasPixels(page);
    const centre = await centreOf(page, '#screen');
    await page.mouse.move(centre.x, centre.y);
    await page.mouse.down();
    await page.mouse.move(centre.x + 150, centre.y, { steps: 5 });  // right: turn right
    await page.waitForTimeout(800);
    await page.mouse.up();
    const turned = await canvasPixels(page);
    assert.ok(differing(still, turned) > 5000, 'the drag did not turn the view');
    await page.waitForTimeout(2500);  // the turn runs out once the drag ends
    const a = await canvasPixels(page);
    await page.waitForTimeout(600);
    assert.equal(differing(a, await canvasPixels(page)), 0, 'the view still turns after the drag ended');
    await page.close();
  });

  test('dropping a height PNG and a colour PNG flies the new cave', async () => {
    const page = await openPage();
    await waitForFrame(page);
    await page.waitForTimeout(1500);
    const before = await canvasPixels(page);
    // Colour first: the page tells the maps apart by their contents.
    await drop(page, [['colour.png', colourPng], ['height.png', heightPng]]);
    await page.waitForFunction(() => window.grotto.flights === 2 && window.grotto.running, null, { timeout: 60000 });
    await page.waitForTimeout(2500);
    const after = await canvasPixels(page);
    assert.ok(differing(before, after) > 30000, 'the cave looks the same after the drop');
    // The colour map's red and blue fill the view.
    let red = 0, blue = 0;
    for (let i = 0; i < after.length; i += 4) {
      if (after[i] > 2 * after[i + 1] && after[i] > 2 * after[i + 2]) ++red;
      if (after[i + 2] > 2 * after[i] && after[i + 2] > after[i + 1]) ++blue;
    }
    assert.ok(red > 5000 && blue > 5000, `red ${red}, blue ${blue} pixels`);
    assert.equal(await page.textContent('#message'), '');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('the two file buttons import a cave too', async () => {
    const page = await openPage();
    await waitForFrame(page);
    await page.setInputFiles('#height-file', { name: 'hills.png', mimeType: 'image/png', buffer: heightPng });
    assert.equal(await page.evaluate(() => window.grotto.flights), 1, 'one map alone made a cave');
    await page.setInputFiles('#colour-file', { name: 'squares.png', mimeType: 'image/png', buffer: colourPng });
    await page.waitForFunction(() => window.grotto.flights === 2 && window.grotto.running, null, { timeout: 60000 });
    assert.equal(await page.textContent('#message'), '');
    await page.close();
  });

  test('a seed flies the generator\'s cave of that seed, and "Default cave" the default again', async () => {
    const page = await openPage();
    await waitForFrame(page);
    await page.waitForTimeout(2000);
    const first = await canvasPixels(page);
    await page.fill('#seed', '7');
    await page.click('#make-cave');
    await page.waitForFunction(() => window.grotto.flights === 2 && window.grotto.running, null, { timeout: 60000 });
    await page.waitForTimeout(2500);
    const seven = await canvasPixels(page);
    assert.ok(differing(first, seven) > 30000, 'cave 7 looks like the default cave');
    await page.click('#default-cave');
    await page.waitForFunction(() => window.grotto.flights === 3 && window.grotto.running, null, { timeout: 60000 });
    await page.waitForTimeout(2500);
    assert.ok(differing(first, await canvasPixels(page)) < 2000, 'the default cave is not back');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('a broken PNG shows the scene tool\'s own message and the flight goes on', async () => {
    fs.writeFileSync(path.join(work, 'broken.png'), brokenPng);
    fs.writeFileSync(path.join(work, 'colour.png'), colourPng);
    let nativeMessage = '';
    try {
      execFileSync(mkscene, ['--floor-height', 'broken.png', '--floor-colour', 'colour.png', '--out', 'out'],
                   { cwd: work, stdio: ['ignore', 'ignore', 'pipe'] });
    } catch (e) {
      nativeMessage = e.stderr.toString().trim();
    }
    assert.match(nativeMessage, /broken\.png/);
    const page = await openPage();
    await waitForFrame(page);
    await drop(page, [['broken.png', brokenPng], ['colour.png', colourPng]]);
    await page.waitForFunction(() => document.getElementById('message').textContent !== '', null, { timeout: 60000 });
    assert.equal(await page.textContent('#message'), nativeMessage);
    assert.equal(await page.evaluate(() => window.grotto.flights), 1);
    assert.equal(await page.evaluate(() => window.grotto.running), true);
    await page.close();
  });

  // --- What a person meets ------------------------------------------------------------------

  // Where the help, the start overlay and the picture lie, at a phone's size and two windows'.
  // (A phone on its side shows the whole picture; its help is a scroll away.)
  const layouts = [
    ['a phone, upright', { width: 390, height: 844 }, true, true],
    ['a laptop', { width: 1366, height: 768 }, false, true],
    ['a full-HD window', { width: 1920, height: 1080 }, false, true],
    ['a phone on its side', { width: 844, height: 390 }, true, false],
  ];
  for (const [name, viewport, touch, helpInView] of layouts) {
    test(`the page explains itself within the first view: ${name}`, async () => {
      const page = await openPage('', { viewport, touch });
      await waitForFrame(page);
      const seen = await page.evaluate(() => {
        const box = (id) => document.getElementById(id).getBoundingClientRect().toJSON();
        return { help: box('help'), start: box('start'), screen: box('screen'), rise: box('rise'),
                 startText: document.getElementById('start').textContent, title: document.title,
                 description: document.querySelector('meta[name=description]').content,
                 width: innerWidth, height: innerHeight, scrollWidth: document.documentElement.scrollWidth };
      });
      const inView = (r) => r.top >= 0 && r.left >= 0 && r.bottom <= seen.height && r.right <= seen.width;
      assert.match(seen.title, /grotto/);
      assert.ok(seen.description.length > 40, seen.description);
      assert.match(seen.startText, /Click or tap to fly/);
      assert.ok(inView(seen.start), `the start overlay at ${JSON.stringify(seen.start)}`);
      assert.ok(inView(seen.screen), `the picture at ${JSON.stringify(seen.screen)}`);
      if (helpInView) assert.ok(inView(seen.help), `the help at ${JSON.stringify(seen.help)}`);
      assert.ok(seen.scrollWidth <= seen.width, 'the page is wider than the window');
      assert.ok(Math.abs(seen.screen.width / seen.screen.height - 4 / 3) < 0.01, `the picture is ${seen.screen.width}x${seen.screen.height}`);
      if (viewport.width === 1920) {
        assert.ok(seen.screen.height >= 0.9 * seen.height, `the picture is ${seen.screen.height} of ${seen.height} pixels tall`);
      }
      assert.equal(seen.rise.width > 0, touch, 'the rise and sink buttons are for touch screens');
      // "?" hides the help and shows it again.
      await page.click('#help-toggle');
      assert.equal(await page.isVisible('#help'), false);
      await page.click('#help-toggle');
      assert.equal(await page.isVisible('#help'), true);
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }

  test('on a touch screen a drag flies before the attract mode would, and the rise button rises', async () => {
    const page = await openPage('', { viewport: { width: 390, height: 844 }, touch: true });
    await waitForFrame(page);
    await page.waitForTimeout(2000);  // past the fade-in
    const still = await canvasPixels(page);
    const centre = await centreOf(page, '#screen');
    const height = (await page.locator('#screen').boundingBox()).height;
    await touchDrag(page, centre.x, centre.y, 0, -0.3 * height, 800);  // up: faster forward
    assert.equal(await page.isVisible('#start'), false, 'the touch did not take the start overlay away');
    await page.waitForTimeout(300);
    const flown = await canvasPixels(page);
    assert.ok(differing(still, flown) > 5000, 'the drag did not move the view');
    assert.ok(await page.evaluate(() => performance.now() - window.grotto.stats.firstFrameMs) < 7000,
              'too late to tell the drag from the attract mode');
    // Let the flight come to rest, then hold the rise button.
    await page.waitForTimeout(3500);
    const rested = await canvasPixels(page);
    const rise = await centreOf(page, '#rise');
    await touchDrag(page, rise.x, rise.y, 0, 0, 1000);
    await page.waitForTimeout(300);
    assert.ok(differing(rested, await canvasPixels(page)) > 5000, 'holding the rise button did not move the view');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  // A gamepad, as the Gamepad API shows one: the standard layout's 17 buttons and 4 axes.
  const gamepadStub = () => {
    const pad = { id: 'stub pad', index: 0, connected: true, mapping: 'standard', timestamp: 0,
                  buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })),
                  axes: [0, 0, 0, 0] };
    window.stubPad = pad;
    navigator.getGamepads = () => [pad, null, null, null];
  };

  test('a gamepad flies and pauses', async () => {
    const page = await openPage('', { init: gamepadStub });
    await waitForFrame(page);
    await page.waitForTimeout(2000);
    const still = await canvasPixels(page);
    await page.evaluate(() => { window.stubPad.axes[1] = -1; });  // the left stick forward
    await page.waitForTimeout(800);
    await page.evaluate(() => { window.stubPad.axes[1] = 0; });
    assert.ok(differing(still, await canvasPixels(page)) > 5000, 'the stick did not move the view');
    const press = (i, down) => page.evaluate(([i, down]) => Object.assign(window.stubPad.buttons[i], { pressed: down, value: down ? 1 : 0 }), [i, down]);
    await press(8, true);  // Back
    await page.waitForFunction(() => window.grotto.paused);
    await press(8, false);
    assert.equal(await page.isVisible('#paused'), true);
    const t = await page.evaluate(() => window.grotto.machineMs());
    await page.waitForTimeout(500);
    assert.equal(await page.evaluate(() => window.grotto.machineMs()), t, 'the machine\'s time went on while paused');
    await press(8, true);
    await page.waitForFunction(() => !window.grotto.paused);
    await press(8, false);
    await page.waitForFunction((t) => window.grotto.machineMs() > t + 200, t);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('a paused page stays still: P, the button, and a hidden tab pause it', async () => {
    const page = await openPage();
    await waitForFrame(page);
    await page.waitForTimeout(1000);
    await page.click('#screen');
    await page.keyboard.down('Home');  // flying: the picture would change all the time
    await page.waitForTimeout(300);
    const pauses = [
      ['P', () => page.keyboard.press('p'), () => page.keyboard.press('p')],
      ['the button', () => page.click('#pause'), () => page.click('#pause')],
      ['a hidden tab', () => page.evaluate(() => {
        Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
        document.dispatchEvent(new Event('visibilitychange'));
      }), () => page.evaluate(() => {
        Object.defineProperty(document, 'hidden', { configurable: true, get: () => false });
        document.dispatchEvent(new Event('visibilitychange'));
      })],
    ];
    for (const [name, pause, goOn] of pauses) {
      await pause();
      await page.waitForFunction(() => window.grotto.paused);
      await page.waitForTimeout(200);  // the frame drawn when the pause came
      const a = await canvasPixels(page), t = await page.evaluate(() => window.grotto.machineMs());
      await page.waitForTimeout(700);
      assert.equal(differing(a, await canvasPixels(page)), 0, `${name}: the picture moved while paused`);
      assert.equal(await page.evaluate(() => window.grotto.machineMs()), t, `${name}: the machine's time went on`);
      await goOn();
      await page.waitForFunction(() => !window.grotto.paused);
      await page.waitForFunction((t) => window.grotto.machineMs() > t + 200, t);
      await page.click('#screen');
      await page.keyboard.down('Home');
      await page.waitForTimeout(300);
    }
    await page.keyboard.up('Home');
    await page.close();
  });

  // The page takes only the keys it uses: the browser's own (reload, the address bar, a
  // new tab, fullscreen, developer tools, focus) stay the browser's.
  test('only the keys the page uses are taken', async () => {
    const page = await openPage();
    await waitForFrame(page);
    const taken = await page.evaluate(() => {
      const screen = document.getElementById('screen');
      screen.focus();
      const keys = [['F5'], ['KeyR', { ctrlKey: true }], ['KeyL', { ctrlKey: true }], ['KeyT', { ctrlKey: true }],
                    ['KeyR', { metaKey: true }], ['F11'], ['F12'], ['Tab'], ['KeyW'], ['ArrowUp'], ['Home'], ['KeyP'],
                    ['Digit9'], ['Escape']];
      return keys.map(([code, extra]) => {
        const e = new KeyboardEvent('keydown', { code, key: code, bubbles: true, cancelable: true, ...extra });
        screen.dispatchEvent(e);
        screen.dispatchEvent(new KeyboardEvent('keyup', { code, key: code, bubbles: true, cancelable: true }));
        return `${extra ? Object.keys(extra)[0] + '+' : ''}${code} ${e.defaultPrevented ? 'taken' : 'left'}`;
      });
    });
    assert.deepEqual(taken, ['F5 left', 'ctrlKey+KeyR left', 'ctrlKey+KeyL left', 'ctrlKey+KeyT left', 'metaKey+KeyR left',
                             'F11 left', 'F12 left', 'Tab left', 'KeyW taken', 'ArrowUp taken', 'Home taken', 'KeyP taken',
                             'Digit9 taken', 'Escape taken']);
    await page.close();
  });

  test('volume and mute are the page\'s: keys, the slider and the button', async () => {
    const page = await openPage();
    await waitForFrame(page);
    await page.click('#screen');
    await page.waitForFunction(() => window.grotto.audio === 'on');
    const level = () => page.evaluate(() => ({ volume: window.grotto.volume, muted: window.grotto.muted,
                                               slider: Number(document.getElementById('volume').value) }));
    assert.deepEqual(await level(), { volume: 80, muted: false, slider: 80 });
    await page.keyboard.press('9');
    await page.keyboard.press('9');
    assert.deepEqual(await level(), { volume: 60, muted: false, slider: 60 });
    await page.keyboard.press('0');
    assert.deepEqual(await level(), { volume: 70, muted: false, slider: 70 });
    await page.keyboard.press('m');
    assert.equal((await level()).muted, true);
    assert.equal(await page.textContent('#mute'), 'Unmute');
    await page.click('#mute');
    assert.equal((await level()).muted, false);
    await page.fill('#volume', '30');
    assert.equal((await level()).volume, 30);
    // The card's output is the program's whatever the volume.
    await page.click('#mute');
    await page.waitForFunction(() => window.grotto.audioPeak() > 0.01, null, { timeout: 30000, polling: 100 });
    await page.close();
  });

  test('the sound plays through an AudioWorklet, with no warning on the console', async () => {
    const page = await openPage();
    await waitForFrame(page);
    await page.click('#screen');
    await page.waitForFunction(() => window.grotto.audio === 'on' && window.grotto.audioPeak() > 0.01, null,
                               { timeout: 30000, polling: 100 });
    assert.equal(await page.evaluate(() => window.grotto.audioPath), 'worklet');
    await page.keyboard.down('KeyW');
    await page.waitForTimeout(500);
    await page.keyboard.up('KeyW');
    assert.deepEqual(page.warnings, []);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('once loaded, the page loads again without the server', async () => {
    const own = await serve();
    const page = await openPage('', { at: own.origin });
    await waitForFrame(page);
    await page.waitForFunction(() => window.grotto.offline, null, { timeout: 30000 });
    own.server.kill();
    await new Promise((resolve) => own.server.on('exit', resolve));
    await page.reload();
    await waitForFrame(page);
    await page.waitForTimeout(1500);
    const pixels = await canvasPixels(page);
    let lit = 0;
    for (let i = 0; i < pixels.length; i += 4) if (pixels[i] + pixels[i + 1] + pixels[i + 2] > 60) ++lit;
    assert.ok(lit > 0.5 * 320 * 400, `only ${lit} of 128000 pixels lit`);
    assert.match(await page.textContent('#console'), /_3D_CALC: Shading/);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  // (Esc ends a paused flight too.)
  test('when the flight ends the picture offers to fly again', async () => {
    const page = await openPage();
    await waitForFrame(page);
    await page.click('#screen');
    await page.keyboard.press('p');
    await page.waitForFunction(() => window.grotto.paused);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !window.grotto.running, null, { timeout: 30000 });
    assert.equal(await page.isVisible('#ended'), true);
    assert.equal(await page.isVisible('#paused'), false);
    await page.click('#fly-again');
    await page.waitForFunction(() => window.grotto.flights === 2 && window.grotto.running, null, { timeout: 60000 });
    assert.equal(await page.isVisible('#ended'), false);
    await page.close();
  });

  // --- Small cases, each with its word --------------------------------------------------------

  const seeds = [['', /Type a seed first/], ['1.5', /whole number from 0 to 4294967295, not 1\.5/],
                 ['-3', /not -3/], ['4294967296', /not 4294967296/]];
  for (const [seed, said] of seeds) {
    test(`a seed that is no seed says so and flies nothing: '${seed}'`, async () => {
      const page = await openPage();
      await waitForFrame(page);
      await page.fill('#seed', seed);
      await page.click('#make-cave');
      assert.match(await page.textContent('#message'), said);
      assert.equal(await page.evaluate(() => window.grotto.flights), 1);
      await page.close();
    });
  }

  const addresses = [['?ticks=100&shot=200', /\?shot=200 comes after \?ticks=100/], ['?ticks=ten', /\?ticks= wants a tick .* not 'ten'/],
                     ['?shot=-5', /\?shot= wants a tick/]];
  for (const [query, said] of addresses) {
    test(`an address that asks for no frame says why: ${query}`, async () => {
      const page = await openPage(query);
      await page.waitForFunction(() => document.getElementById('message').textContent !== '', null, { timeout: 30000 });
      assert.match(await page.textContent('#message'), said);
      assert.equal(await page.evaluate(() => window.grotto.flights), 0);
      await page.close();
    });
  }

  test('after a drop the file boxes show the dropped files', async () => {
    const page = await openPage();
    await waitForFrame(page);
    await page.setInputFiles('#height-file', { name: 'picked.png', mimeType: 'image/png', buffer: heightPng });
    await drop(page, [['squares.png', colourPng], ['hills.png', heightPng]]);
    await page.waitForFunction(() => window.grotto.flights === 2, null, { timeout: 60000 });
    const names = await page.evaluate(() => ['height-file', 'colour-file'].map((id) => [...document.getElementById(id).files].map((f) => f.name)));
    assert.deepEqual(names, [['hills.png'], ['squares.png']]);
    await page.close();
  });

  // Bad states: each says what is wrong on the page.
  const badStates = [
    ['no WebAssembly', (page) => page.addInitScript(() => { delete window.WebAssembly; }),
     /no WebAssembly/, null],
    ['no Web Audio', (page) => page.addInitScript(() => { delete window.AudioContext; delete window.webkitAudioContext; }),
     /No audio device \(this browser has no Web Audio\): grotto runs silent/, /_3D_CALC: Shading/],
    ['a data file that fails to load', (page) => page.route('**/data/gtheme01.dm', (route) => route.fulfill({ status: 404 })),
     /data\/gtheme01\.dm \(HTTP 404/, /gtheme01\.dm/],
  ];
  for (const [name, arrange, pageMessage, consoleLine] of badStates) {
    test(`a clear message for ${name}`, async () => {
      const page = await browser.newPage();
      await arrange(page);
      await page.goto(`${origin}/`);
      await page.waitForFunction(() => document.getElementById('message').textContent !== '', null, { timeout: 60000 });
      assert.match(await page.textContent('#message'), pageMessage);
      if (consoleLine) {
        await page.waitForFunction((re) => new RegExp(re).test(document.getElementById('console').textContent),
                                   consoleLine.source, { timeout: 60000 });
      }
      await page.close();
    });
  }
});
