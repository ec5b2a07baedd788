// web.mjs -- measures the web page in Debian's chromium: load, first frame, main-thread time per
// frame, frames per second, a virtual-time run against the native headless one, transfer size.
//
// Usage (after ./test or ./run --web has built build/web and installed tests/web's packages):
//   node bench/web.mjs [RUNS]
// Prints the median of RUNS page loads (default 5) for each figure.
import { execFileSync, spawn } from 'node:child_process';
import path from 'node:path';
import { createRequire } from 'node:module';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..');
const require = createRequire(path.join(root, 'tests/web/package.json'));
const { chromium } = require('playwright-core');
const runs = Number(process.argv[2] || 5);
const ticks = 600;

const median = (values) => {
  const v = [...values].sort((a, b) => a - b);
  return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
};

const server = spawn('python3', [path.join(root, 'scripts/serve.py'), path.join(root, 'build/web'), '--port', '0'],
                     { stdio: ['ignore', 'pipe', 'inherit'] });
const origin = await new Promise((resolve) => {
  let text = '';
  server.stdout.on('data', (d) => {
    text += d;
    const m = text.match(/http:\/\/localhost:\d+/);
    if (m) resolve(m[0]);
  });
});
const executablePath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
const browser = await chromium.launch({ executablePath, headless: true });

const real = { load: [], first: [], busy: [], fps: [], transfer: [] };
for (let i = 0; i < runs; ++i) {
  const page = await browser.newPage();
  await page.goto(origin + '/');
  await page.waitForFunction(() => window.grotto.stats.firstFrameMs !== null, null, { timeout: 60000 });
  const samples = [];
  for (let s = 0; s < 6; ++s) {
    await page.waitForTimeout(1000);
    samples.push(await page.evaluate(() => ({ ...window.grotto.stats })));
  }
  const steady = samples.slice(2);  // past the fade-in
  real.load.push(samples[0].loadMs);
  real.first.push(samples[0].firstFrameMs);
  real.busy.push(median(steady.map((s) => s.busyMsPerFrame)));
  real.fps.push(median(steady.map((s) => s.framesPerSecond)));
  real.transfer.push(await page.evaluate(() => performance.getEntriesByType('resource')
    .concat(performance.getEntriesByType('navigation')).reduce((sum, e) => sum + e.transferSize, 0)));
  await page.close();
}

const virtualMs = [];
for (let i = 0; i < runs; ++i) {
  const page = await browser.newPage();
  await page.goto(`${origin}/?ticks=${ticks}`);
  await page.waitForFunction(() => window.grotto.runMs !== null, null, { timeout: 300000 });
  virtualMs.push(await page.evaluate(() => window.grotto.runMs));
  await page.close();
}
await browser.close();
server.kill();

const nativeMs = [];
for (let i = 0; i < runs; ++i) {
  const start = process.hrtime.bigint();
  execFileSync(path.join(root, 'build/release/grotto'),
               ['--headless', '--data', path.join(root, 'build/web/data'), '--ticks', String(ticks)], { stdio: 'ignore' });
  nativeMs.push(Number(process.hrtime.bigint() - start) / 1e6);
}

const f = (v, digits = 1) => median(v).toFixed(digits);
console.log(`medians of ${runs} runs`);
console.log(`real time: ${f(real.fps)} frames/s, ${f(real.busy, 2)} ms of main thread per frame`);
console.log(`load (module compiled, data fetched): ${f(real.load, 0)} ms; first frame: ${f(real.first, 0)} ms after navigation`);
console.log(`transfer, compressed: ${(median(real.transfer) / 1024).toFixed(0)} KiB`);
console.log(`virtual time, ${ticks} ticks (${(ticks / 60).toFixed(0)} s of flight) start to shutdown: ` +
            `wasm ${f(virtualMs, 0)} ms, native ${f(nativeMs, 0)} ms (${(median(virtualMs) / median(nativeMs)).toFixed(2)} x)`);
