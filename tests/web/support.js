// What the page's tests share: packing a page and a native runner for a document,
// headless chromium from the system, the page's journal of calls replayed on the native
// viewer, and screens shown as text when they differ.
'use strict';
const assert = require('node:assert');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const build = process.env.LUMAREX_BUILD_DIR;
const pack = path.join(build, 'lumarex-pack');
const runner = process.env.LUMAREX_PASS_RUNNER;
const kColumns = 80;
const kRows = 25;

// A folder of the test's own, removed when the process ends.
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'lumarex-web-'));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));

function chromiumPath() {
  for (const folder of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(folder, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error('no chromium on PATH');
}

async function launch() {
  return chromium.launch({ executablePath: chromiumPath(), headless: true });
}

// A document of n lines, each "line N" and a tail of its own length, in the 15 visible
// colours in turn.
function writeDocument(name, count) {
  const lines = [];
  for (let i = 1; i <= count; ++i) lines.push(String.fromCharCode(200 + 1 + (i % 15)) + `line ${i} ` + '-'.repeat(i % 60));
  const file = path.join(scratch, name);
  fs.writeFileSync(file, Buffer.from(`{${count}}\r\n` + lines.map((line) => line + '\r\n').join(''), 'latin1'));
  return file;
}

function packPage(document, extra = []) {
  const out = path.join(scratch, path.basename(document) + '.html');
  execFileSync(pack, ['--arch', 'web', ...extra, out, document]);
  return out;
}

// The native runner with the document packed into it, as a viewer would carry it.
function packRunner(document) {
  const out = path.join(scratch, path.basename(document) + '.runner');
  execFileSync(pack, ['--viewer', runner, '--force', out, document]);
  return out;
}

// Opens a page; requests (other than the page itself) are counted in page.requests.
async function openPage(browser, file, options = {}) {
  const context = await browser.newContext(Object.assign({ viewport: { width: 960, height: 600 } }, options));
  const page = await context.newPage();
  page.requests = [];
  page.errors = [];
  page.on('request', (request) => page.requests.push(request.url()));
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.goto('file://' + file);
  await page.waitForFunction(() => window.lumarexPage && window.lumarexPage.state() !== 'loading');
  return page;
}

// Opens a page that keeps its journal from the first call on.
async function openRecordedPage(browser, file, options) {
  const context = await browser.newContext(Object.assign({ viewport: { width: 960, height: 600 } }, options));
  await context.addInitScript(() => {
    Object.defineProperty(window, 'lumarexPage', {
      configurable: true,
      set(value) {
        value.journal = [];
        Object.defineProperty(window, 'lumarexPage', { value, writable: true, configurable: true });
      },
    });
  });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.goto('file://' + file);
  await page.waitForFunction(() => window.lumarexPage && window.lumarexPage.state() !== 'loading');
  return page;
}

const state = (page) => page.evaluate(() => window.lumarexPage.state());
const ynow = (page) => page.evaluate(() => window.lumarexPage.ynow());
const text = (page) => page.evaluate(() => window.lumarexPage.text());
const journal = (page) => page.evaluate(() => window.lumarexPage.journal);

async function viewing(page) {
  await page.waitForFunction(() => window.lumarexPage.state() === 'viewing');
}

// The page's point for a cell, 1-based: its middle.
async function cellPoint(page, column, row) {
  const box = await page.locator('#lumarex-screen').boundingBox();
  return { x: box.x + ((column - 0.5) * box.width) / kColumns, y: box.y + ((row - 0.5) * box.height) / kRows };
}

async function click(page, column, row) {
  const point = await cellPoint(page, column, row);
  await page.mouse.move(point.x, point.y);
  await page.mouse.down();
  await page.mouse.up();
}

async function hold(page, column, row, milliseconds) {
  const point = await cellPoint(page, column, row);
  await page.mouse.move(point.x, point.y);
  await page.mouse.down();
  await page.waitForTimeout(milliseconds);
  await page.mouse.up();
}

// The left button held on a cell until the page's condition holds.
async function holdUntil(page, column, row, condition) {
  const point = await cellPoint(page, column, row);
  await page.mouse.move(point.x, point.y);
  await page.mouse.down();
  await page.waitForFunction(condition);
  await page.mouse.up();
}

// The journal's calls replayed on the native runner: a status and a screen per call.
function replay(runnerFile, calls, folder) {
  const input = calls.map((entry) => entry.call.join(' ')).join('\n') + '\n';
  const result = spawnSync(runnerFile, [], {
    input,
    env: Object.assign({}, process.env, { XDG_RUNTIME_DIR: folder, TERM: 'xterm-256color', LANG: 'C.UTF-8' }),
    maxBuffer: 1 << 28,
  });
  assert.strictEqual(result.status, 0, `pass runner failed: ${result.stderr}`);
  return result.stdout.toString().trim().split('\n').map((line) => {
    const [status, screen] = line.split(' ');
    return { status: Number(status), screen };
  });
}

// The runtime folder for the native run: as long as the page's, so that the staged
// copy's path in the frame's top border takes the same columns.
const kPageRuntimeFolder = '/run/user/1000';
function nativeRuntimeFolder() {
  const folder = fs.mkdtempSync(path.join('/tmp', 'lmx'));
  fs.chmodSync(folder, 0o700);
  assert.strictEqual(folder.length, kPageRuntimeFolder.length);
  return folder;
}

function screenText(hex) {
  const lines = [];
  for (let row = 0; row < kRows; ++row) {
    let line = '';
    for (let column = 0; column < kColumns; ++column) {
      const code = parseInt(hex.substr(4 * (row * kColumns + column), 2), 16);
      line += code >= 32 && code < 127 ? String.fromCharCode(code) : code === 219 ? '#' : code === 0 ? ' ' : '.';
    }
    lines.push(line);
  }
  return lines.join('\n');
}

// The native screen with its runtime folder's text spelled as the page's, colours kept.
function asPageFolder(hex, folder) {
  let codes = '';
  for (let i = 0; i < hex.length; i += 4) codes += String.fromCharCode(parseInt(hex.substr(i, 2), 16));
  const at = codes.indexOf(folder);
  if (at < 0) return hex;
  let out = hex.slice(0, 4 * at);
  for (let j = 0; j < folder.length; ++j) {
    out += kPageRuntimeFolder.charCodeAt(j).toString(16).padStart(2, '0') + hex.substr(4 * (at + j) + 2, 2);
  }
  return out + hex.slice(4 * (at + folder.length));
}

// Every call's screen, all 2,000 cells with their colours, against the native viewer's.
// The staged copy's folder in the top border is the one difference the two runs have by
// their places, and is read as the page's.
function assertSameAsNative(runnerFile, calls, what) {
  const folder = nativeRuntimeFolder();
  try {
    const native = replay(runnerFile, calls, folder);
    assert.strictEqual(native.length, calls.length);
    for (let i = 0; i < calls.length; ++i) {
      const nativeScreen = asPageFolder(native[i].screen, folder);
      const step = `${what}, step ${i + 1} (${calls[i].call.join(' ')})`;
      assert.strictEqual(calls[i].status, native[i].status, `${step}: status`);
      if (calls[i].screen !== nativeScreen) {
        assert.fail(`${step}: the page's screen differs from the native viewer's\npage:\n${screenText(calls[i].screen)}\nnative:\n${screenText(nativeScreen)}`);
      }
    }
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

module.exports = {
  launch, writeDocument, packPage, packRunner, openPage, openRecordedPage, state, ynow, text, journal, viewing,
  cellPoint, click, hold, holdUntil, assertSameAsNative, screenText, scratch, build,
};
