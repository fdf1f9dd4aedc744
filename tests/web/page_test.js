// The page's own cases in headless chromium: the first screen and its pause, each key,
// the held button on both arrows, the wheel, touch, Esc and the credits, a second view,
// a document error, and a page that loads nothing.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const web = require('./support');

const welcome = path.join(web.build, 'samples', 'WELCOME.DOC');
let browser;
let welcomePage;
let welcomeRunner;

before(async () => {
  browser = await web.launch();
  welcomePage = web.packPage(welcome);
  welcomeRunner = web.packRunner(welcome);
});
after(async () => browser && browser.close());

test('the first screen: the start-up report during its pause, then the frame, as the native viewer draws them', async () => {
  const page = await web.openRecordedPage(browser, welcomePage);
  const [begin] = await web.journal(page);
  assert.strictEqual(begin.pause, 989, 'the start-up pause: 18 ticks');
  assert.match(web.screenText(begin.paused), /^Starting Lumarex 1\.0\.\.\. *\n[ \n]*$/);
  if (await web.state(page) === 'pausing') assert.match(await web.text(page), /^Starting Lumarex 1\.0\.\.\.\n*$/);
  await web.viewing(page);
  const shown = await web.text(page);
  assert.match(shown, /Lumarex 1\.0/);
  assert.match(shown, /ynow = 1 /);
  assert.match(shown, /\/run\/user\/1000\/lumarex\/Lumarex\.831/);
  web.assertSameAsNative(welcomeRunner, await web.journal(page), 'first screen');
  assert.deepStrictEqual(page.errors, []);
});

test('the page loads nothing but itself, from file://', async () => {
  const page = await web.openPage(browser, welcomePage);
  await web.viewing(page);
  await page.keyboard.press('PageDown');
  assert.deepStrictEqual(page.requests, ['file://' + welcomePage]);
});

test('each key as the native viewer takes it; the page itself never scrolls', async () => {
  const page = await web.openRecordedPage(browser, welcomePage);
  await web.viewing(page);
  const steps = [['ArrowDown', 2], ['ArrowDown', 3], ['PageDown', 23], ['ArrowUp', 22], ['PageUp', 2], ['PageUp', 1],
    ['x', 1], ['Space', 1], ['ArrowUp', 1], ['End', 1], ['Home', 1]];
  for (const [key, expected] of steps) {
    await page.keyboard.press(key);
    assert.strictEqual(await web.ynow(page), expected, `after ${key}`);
  }
  for (let i = 0; i < 40; ++i) await page.keyboard.press('PageDown');
  const bottom = await web.ynow(page);
  await page.keyboard.press('ArrowDown');
  assert.strictEqual(await web.ynow(page), bottom, 'Down at the bottom');
  assert.strictEqual(await page.evaluate(() => window.scrollY + document.scrollingElement.scrollTop), 0);
  web.assertSameAsNative(welcomeRunner, await web.journal(page), 'keys');
});

test('the left button held on each arrow scrolls at the viewer\'s pace, and a click elsewhere does nothing', async () => {
  const page = await web.openRecordedPage(browser, welcomePage);
  await web.viewing(page);
  await web.holdUntil(page, 80, 23, 'window.lumarexPage.ynow() >= 6');
  const down = await web.ynow(page);
  assert.ok(down >= 6, `held on the down arrow: ynow ${down}`);
  await web.click(page, 40, 12);
  assert.strictEqual(await web.ynow(page), down);
  await web.holdUntil(page, 80, 3, `window.lumarexPage.ynow() <= ${down - 2}`);
  const up = await web.ynow(page);
  assert.ok(up < down && up >= 1, `held on the up arrow: ynow ${up} after ${down}`);
  // A click is a press's pass at once and the held button's passes while it lasts (under
  // load, a few): at least a line.
  await web.click(page, 80, 23);
  assert.ok(await web.ynow(page) > up);
  web.assertSameAsNative(welcomeRunner, await web.journal(page), 'mouse');
});

test('the wheel: three lines a notch, small touchpad deltas gathered into notches', async () => {
  const page = await web.openPage(browser, welcomePage);
  await web.viewing(page);
  const point = await web.cellPoint(page, 40, 12);
  await page.mouse.move(point.x, point.y);
  await page.mouse.wheel(0, 100);
  await page.waitForFunction(() => window.lumarexPage.ynow() === 4);
  for (let i = 0; i < 4; ++i) await page.mouse.wheel(0, 25);
  await page.waitForFunction(() => window.lumarexPage.ynow() === 7);
  await page.mouse.wheel(0, -100);
  await page.waitForFunction(() => window.lumarexPage.ynow() === 4);
});

test('touch: a tap on an arrow scrolls a line, a swipe over the pane follows the finger', async () => {
  const page = await web.openPage(browser, welcomePage, { hasTouch: true });
  await web.viewing(page);
  const arrow = await web.cellPoint(page, 80, 23);
  await page.touchscreen.tap(arrow.x, arrow.y);
  await page.waitForFunction(() => window.lumarexPage.ynow() === 2);
  const session = await page.context().newCDPSession(page);
  const from = await web.cellPoint(page, 40, 20);
  const to = await web.cellPoint(page, 40, 14);
  const touch = (type, point) => session.send('Input.dispatchTouchEvent',
    { type, touchPoints: point ? [{ x: point.x, y: point.y, id: 1 }] : [] });
  await touch('touchStart', from);
  await touch('touchMove', { x: from.x, y: (from.y + to.y) / 2 });
  await touch('touchMove', to);
  await touch('touchEnd');
  await page.waitForFunction(() => window.lumarexPage.ynow() === 8);
});

test('Esc shows the credits; a key then views the document again from the start', async () => {
  const page = await web.openRecordedPage(browser, welcomePage);
  await web.viewing(page);
  await page.keyboard.press('PageDown');
  await page.keyboard.press('Escape');
  assert.strictEqual(await web.state(page), 'ended');
  assert.match(await web.text(page), /^Lumarex 1\.0\n\nWritten by the Lumarex developers\n[^]*CHECK IT OUT!\n*$/);
  await page.keyboard.press('ArrowDown');
  assert.deepStrictEqual((await web.journal(page)).at(-1).call, ['begin']);
  // A key ends the pause and is the view's first key.
  await page.keyboard.press('ArrowDown');
  assert.strictEqual(await web.ynow(page), 2);
  await page.keyboard.press('Escape');
  await page.mouse.click(10, 10);
  assert.deepStrictEqual((await web.journal(page)).at(-1).call, ['begin']);
  web.assertSameAsNative(welcomeRunner, await web.journal(page), 'second view');
});

test('a document error takes its usual route: the report, and a key views it again', async () => {
  const bad = path.join(web.scratch, 'BAD.DOC');
  require('node:fs').writeFileSync(bad, '{3}\r\n\xc8one\r\n');
  const page = await web.openRecordedPage(browser, web.packPage(bad, ['--force']));
  await page.waitForFunction(() => window.lumarexPage.state() === 'ended');
  const shown = await web.text(page);
  assert.match(shown, /Input past end of file in line 47 of module LUMAREX {2}at address 1E6C:03F0/);
  assert.match(shown, /Hit any key to return to system/);
  await page.keyboard.press('a');
  assert.deepStrictEqual((await web.journal(page)).at(-1).call, ['begin']);
  web.assertSameAsNative(web.packRunner(bad), await web.journal(page), 'document error');
});
