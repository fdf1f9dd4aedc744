// The page and the native viewer, step by step over random walks: keys, clicks and held
// buttons on the arrows, wheel notches, on several documents, long ones among them (the
// 540-line document from ynow 295, where the thumb's row is a close call); after every
// call into the program the page's 2,000 cells and colours against the native viewer's.
// Each walk's seed is printed, and a failing step shows both screens.
'use strict';
const { test, before, after } = require('node:test');
const path = require('node:path');
const web = require('./support');

let browser;
before(async () => { browser = await web.launch(); });
after(async () => browser && browser.close());

// A small generator of its own, so that a seed gives the same walk everywhere.
function generator(seed) {
  let state = seed >>> 0;
  return (n) => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return Math.floor((state / 2 ** 32) * n);
  };
}

const kKeys = ['ArrowDown', 'ArrowDown', 'ArrowUp', 'ArrowUp', 'PageDown', 'PageUp', 'x', 'Home'];

async function walk(page, seed, steps) {
  const next = generator(seed);
  for (let i = 0; i < steps; ++i) {
    const choice = next(10);
    if (choice < 6) {
      await page.keyboard.press(kKeys[next(kKeys.length)]);
    } else if (choice === 6) {
      await web.click(page, 80, next(2) === 0 ? 3 : 23);
    } else if (choice === 7) {
      await web.hold(page, 80, next(2) === 0 ? 3 : 23, 40 + next(200));
    } else if (choice === 8) {
      const point = await web.cellPoint(page, 2 + next(77), 3 + next(21));
      await page.mouse.move(point.x, point.y);
      await page.mouse.wheel(0, next(2) === 0 ? 100 : -100);
    } else {
      await web.click(page, 1 + next(80), 1 + next(25));
    }
  }
}

const documents = [
  { name: 'WELCOME.DOC', file: () => path.join(web.build, 'samples', 'WELCOME.DOC'), seeds: [1, 2] },
  { name: 'EDGES.DOC', file: () => path.join(web.build, 'samples', 'EDGES.DOC'), seeds: [3] },
  { name: 'L540.DOC', file: () => web.writeDocument('L540.DOC', 540), seeds: [4, 5], from: 295 },
  { name: 'L21.DOC', file: () => web.writeDocument('L21.DOC', 21), seeds: [6] },
  { name: 'L7000.DOC', file: () => web.writeDocument('L7000.DOC', 7000), seeds: [7], from: 3333 },
];

for (const doc of documents) {
  test(`random walks on ${doc.name}, every screen as the native viewer's`, async () => {
    const file = doc.file();
    const pageFile = web.packPage(file, ['--force']);
    const runner = web.packRunner(file);
    for (const seed of doc.seeds) {
      const page = await web.openRecordedPage(browser, pageFile);
      await web.viewing(page);
      if (doc.from) {
        // Straight to the line asked for: PgDn 20 lines at a time, then Down.
        for (let i = 0; i < Math.floor((doc.from - 1) / 20); ++i) await page.keyboard.press('PageDown');
        for (let i = 0; i < (doc.from - 1) % 20; ++i) await page.keyboard.press('ArrowDown');
        if (doc.name === 'L540.DOC') {
          const reached = await web.ynow(page);
          if (reached !== doc.from) throw new Error(`ynow ${reached}, not ${doc.from}`);
        }
      }
      await walk(page, seed, 60);
      await page.keyboard.press('Escape');
      web.assertSameAsNative(runner, await web.journal(page), `${doc.name}, seed ${seed}`);
      await page.context().close();
    }
  });
}
