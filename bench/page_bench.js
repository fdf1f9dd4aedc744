// The web page's figures, in headless chromium: the page's size for the welcome
// document, the time to its first screen and first frame after navigation, the
// program's start (start-up report to first view, which a key during the pause waits
// for), and a key to its repaint. Not a test: it prints figures and asserts none.
// Usage: node page_bench.js --pack LUMAREX-PACK --document WELCOME.DOC [--keys N] [--runs N]
'use strict';
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { chromium } = require('../tests/web/node_modules/playwright-core');

function named(argv) {
  const result = { keys: 400, runs: 5 };
  for (let i = 2; i + 1 < argv.length; i += 2) result[argv[i].replace(/^--/, '')] = argv[i + 1];
  return result;
}

function chromiumPath() {
  for (const folder of (process.env.PATH || '').split(':')) {
    const candidate = path.join(folder, 'chromium');
    if (fs.existsSync(candidate)) return candidate;
  }
  throw new Error('no chromium on PATH');
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];

async function main() {
  const options = named(process.argv);
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'lumarex-page-bench-'));
  try {
    const page = path.join(folder, 'WELCOME.HTML');
    execFileSync(options.pack, ['--arch', 'web', page, options.document]);
    const bytes = fs.readFileSync(page);
    const browser = await chromium.launch({ executablePath: chromiumPath(), headless: true });
    const firstScreens = [], firstFrames = [], begins = [];
    let keyTimes = [];
    for (let run = 0; run < Number(options.runs); ++run) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      const tab = await context.newPage();
      await tab.goto('file://' + page);
      await tab.waitForFunction(() => window.lumarexPage && window.lumarexPage.state() === 'viewing');
      const times = await tab.evaluate(() => ({
        firstScreen: window.lumarexPage.firstScreen, firstFrame: window.lumarexPage.firstFrame,
        begin: window.lumarexPage.beginTime,
      }));
      firstScreens.push(times.firstScreen);
      firstFrames.push(times.firstFrame);
      begins.push(times.begin);
      if (run === 0) {
        // Each key from its event to the repainted screen (the drawing is done within the
        // event), Down and Up in turn so that every key scrolls.
        keyTimes = await tab.evaluate((count) => {
          const samples = [];
          for (let i = 0; i < count; ++i) {
            const key = Math.floor(i / 40) % 2 === 0 ? 'ArrowDown' : 'ArrowUp';
            const started = performance.now();
            window.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
            samples.push(performance.now() - started);
          }
          return samples;
        }, Number(options.keys));
      }
      await context.close();
    }
    await browser.close();
    const rows = [
      ['page for the welcome document, bytes (gzip -9)', `${bytes.length} (${zlib.gzipSync(bytes, { level: 9 }).length})`],
      ['first screen (start-up report) after navigation, ms, median', median(firstScreens).toFixed(1)],
      ['first frame after navigation, no key pressed (the start-up pause), ms, median', median(firstFrames).toFixed(1)],
      ['start-up report to first view (what a key during the pause waits for), ms, median', median(begins).toFixed(2)],
      ['key to repainted screen, ms, median / 95th percentile', `${median(keyTimes).toFixed(3)} / ${percentile(keyTimes, 0.95).toFixed(3)}`],
    ];
    console.log(`web page in headless ${chromiumPath()} (${options.runs} loads, ${options.keys} keys)`);
    for (const [what, value] of rows) console.log(`  ${what.padEnd(84)} ${value}`);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(`page_bench: ${error.message}`);
  process.exit(1);
});
