// The page's side of the viewer: draws the screen the program leaves after each call,
// turns the visitor's keys, mouse, wheel and touches into the program's events, and keeps
// the screen as text for screen readers and copying. Everything the viewer decides is the
// program's (startup/web/page_main.cpp); this script only shows and forwards.
'use strict';
var Module = (function () {
  const kColumns = 80;
  const kRows = 25;
  const kCellWidth = 8;
  const kCellHeight = 16;
  const kWidth = kColumns * kCellWidth;
  const kHeight = kRows * kCellHeight;
  // While a button is held the viewer's passes come this often, as in the terminal.
  const kHeldPass = 30;
  // A notch of the wheel scrolls as three presses of Down or Up.
  const kWheelKeys = 3;
  // Wheel deltas that make one notch, by the event's unit: pixels, lines, pages.
  const kNotch = [100, 3, 1];
  // Half a period of blinking text.
  const kBlinkHalf = 267;
  const kViewing = -1;
  // The 16 text colours as a VGA shows them.
  const kPalette = [
    0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
    0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff,
  ];
  // The key texts of the keys the viewer knows: Esc, and the extended keys' scan codes.
  const kKeys = {
    Escape: [27, 0], ArrowUp: [0, 0x48], ArrowDown: [0, 0x50], PageUp: [0, 0x49], PageDown: [0, 0x51],
  };
  // Keys that would scroll the page itself.
  const kPageKeys = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'PageUp', 'PageDown',
    'Home', 'End', ' ', 'Escape']);

  function bytesOfBase64(text) {
    const binary = atob(text.replace(/\s+/g, ''));
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  const glyphs = bytesOfBase64(document.getElementById('lumarex-glyphs').textContent);
  const carried = bytesOfBase64(document.getElementById('lumarex-container').textContent);
  const canvas = document.getElementById('lumarex-screen');
  const textView = document.getElementById('lumarex-text');
  const context = canvas.getContext('2d', { alpha: false });
  const cells = document.createElement('canvas');
  cells.width = kWidth;
  cells.height = kHeight;
  const cellsContext = cells.getContext('2d', { alpha: false });
  const image = cellsContext.createImageData(kWidth, kHeight);
  const pixels = new Uint32Array(image.data.buffer);
  // Each colour as the pixel word of the image (bytes R, G, B, A in memory).
  const colours = kPalette.map((rgb) => ((0xff << 24) | ((rgb & 0xff) << 16) | (rgb & 0xff00) | (rgb >> 16)) >>> 0);

  let screen = new Uint8Array(2 * kColumns * kRows);
  let unicode = [];
  let state = 'loading';  // loading, pausing, viewing, ended
  let afterPause = kViewing;
  let pauseTimer = null;
  let heldTimer = null;
  let blinkOn = true;
  let blinking = false;
  let wheel = 0;
  let swipe = null;
  // journal: when set to an array (by a test), every call into the program with the
  // screen it left, as the native viewer's passes are replayed against it.
  const page = { passes: 0, firstScreen: null, firstFrame: null, beginTime: null, repaints: 0, journal: null };

  function hexOf(bytes) {
    let text = '';
    for (const byte of bytes) text += (byte < 16 ? '0' : '') + byte.toString(16);
    return text;
  }

  function note(call, status, extra) {
    if (!page.journal) return;
    page.journal.push(Object.assign({ call, status, screen: hexOf(programScreen(Module._lumarex_screen())) }, extra));
  }

  // What the image holds now, cell by cell (code and attribute as drawn, blinking
  // settled), so that a repaint draws only the cells that changed.
  const drawn = new Int32Array(kColumns * kRows).fill(-1);

  function paint() {
    blinking = false;
    for (let row = 0; row < kRows; ++row) {
      for (let column = 0; column < kColumns; ++column) {
        const cell = row * kColumns + column;
        const code = screen[2 * cell];
        let attribute = screen[2 * cell + 1];
        if (attribute & 128) {
          blinking = true;
          if (!blinkOn) attribute = (attribute & 0x70) | ((attribute >> 4) & 7);
        }
        const look = (code << 8) | (attribute & 0x7f);
        if (drawn[cell] === look) continue;
        drawn[cell] = look;
        const background = colours[(attribute >> 4) & 7];
        const foreground = colours[attribute & 15];
        let pixel = row * kCellHeight * kWidth + column * kCellWidth;
        for (let y = 0; y < kCellHeight; ++y, pixel += kWidth) {
          const bits = glyphs[code * kCellHeight + y];
          for (let x = 0; x < kCellWidth; ++x) pixels[pixel + x] = bits & (0x80 >> x) ? foreground : background;
        }
      }
    }
    cellsContext.putImageData(image, 0, 0);
    context.imageSmoothingEnabled = false;
    context.drawImage(cells, 0, 0, canvas.width, canvas.height);
    page.repaints += 1;
  }

  function writeText() {
    if (unicode.length === 0) return;
    const lines = [];
    for (let row = 0; row < kRows; ++row) {
      let line = '';
      for (let column = 0; column < kColumns; ++column) {
        // A glyph drawn in its own background's colour shows nothing: a blank, as seen.
        const at = 2 * (row * kColumns + column);
        const attribute = screen[at + 1];
        line += (attribute & 15) === ((attribute >> 4) & 7) ? ' ' : unicode[screen[at]];
      }
      lines.push(line.replace(/\s+$/, ''));
    }
    const text = lines.join('\n');
    if (textView.textContent !== text) textView.textContent = text;
  }

  function show(bytes) {
    screen = bytes.slice();
    paint();
    writeText();
    if (page.firstScreen === null) page.firstScreen = performance.now();
  }

  // The screen as large as the window holds it in its shape, drawn at the device's own
  // pixels so that it stays sharp at any zoom.
  function fit() {
    const scale = Math.min(window.innerWidth / kWidth, window.innerHeight / kHeight);
    const width = kWidth * scale;
    const height = kHeight * scale;
    const ratio = window.devicePixelRatio || 1;
    canvas.style.width = `${width}px`;
    canvas.style.height = `${height}px`;
    canvas.width = Math.max(1, Math.round(width * ratio));
    canvas.height = Math.max(1, Math.round(height * ratio));
    paint();
  }

  function programScreen(pointer) { return Module.HEAPU8.subarray(pointer, pointer + 2 * kColumns * kRows); }

  // After each call into the program: its screen, and whether the run is over.
  function settle(status) {
    page.passes += 1;
    show(programScreen(Module._lumarex_screen()));
    if (page.firstFrame === null && status === kViewing) page.firstFrame = performance.now();
    if (status !== kViewing) {
      state = 'ended';
      stopHeld();
    }
  }

  function begin() {
    stopHeld();
    state = 'loading';
    const started = performance.now();
    const status = Module._lumarex_begin();
    page.beginTime = performance.now() - started;
    const pause = Module._lumarex_take_pause();
    note(['begin'], status, pause > 0 ? { pause, paused: hexOf(programScreen(Module._lumarex_paused_screen())) } : {});
    if (pause > 0) {
      // The start-up report's pause: its screen while it lasts, unless a key ends it.
      state = 'pausing';
      afterPause = status;
      show(programScreen(Module._lumarex_paused_screen()));
      pauseTimer = setTimeout(endPause, pause);
      return;
    }
    state = 'viewing';
    settle(status);
  }

  function endPause() {
    clearTimeout(pauseTimer);
    pauseTimer = null;
    state = 'viewing';
    settle(afterPause);
  }

  function key(text) {
    if (state === 'ended') return begin();
    if (state === 'pausing') endPause();
    if (state !== 'viewing') return;
    const status = Module._lumarex_key(text[0], text[1]);
    note(['key', text[0], text[1]], status);
    settle(status);
  }

  function stopHeld() {
    if (heldTimer !== null) clearInterval(heldTimer);
    heldTimer = null;
  }

  // The pointer's cell, 1-based, held inside the screen.
  function cellAt(event) {
    const box = canvas.getBoundingClientRect();
    const column = Math.floor(((event.clientX - box.left) / box.width) * kColumns) + 1;
    const row = Math.floor(((event.clientY - box.top) / box.height) * kRows) + 1;
    return [Math.min(Math.max(column, 1), kColumns), Math.min(Math.max(row, 1), kRows)];
  }

  function buttonsOf(event) { return (event.buttons & 1) | ((event.buttons & 2) ? 2 : 0); }

  function pointer(event, buttons) {
    if (state !== 'viewing') return;
    const [column, row] = cellAt(event);
    const status = Module._lumarex_pointer(column, row, buttons);
    note(['pointer', column, row, buttons], status);
    settle(status);
    if (state === 'viewing' && Module._lumarex_button_held() && heldTimer === null) {
      heldTimer = setInterval(() => {
        if (state !== 'viewing' || !Module._lumarex_button_held()) return stopHeld();
        const status = Module._lumarex_tick();
        note(['tick'], status);
        settle(status);
      }, kHeldPass);
    }
    if (!Module._lumarex_button_held()) stopHeld();
  }

  function onKeyDown(event) {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    if (kPageKeys.has(event.key)) event.preventDefault();
    if (state === 'loading') return;
    const named = kKeys[event.key];
    if (named) return key(named);
    if (event.key.length === 1 && event.key.charCodeAt(0) < 128) return key([event.key.charCodeAt(0), 0]);
    if (state === 'ended') begin();
  }

  function onPointerDown(event) {
    event.preventDefault();
    if (state === 'ended') return begin();
    if (state !== 'viewing') return;
    const [column] = cellAt(event);
    if (event.pointerType === 'touch' && column !== kColumns) {
      // A swipe over the text: the document follows the finger a line per row moved.
      swipe = { id: event.pointerId, y: event.clientY };
      return;
    }
    canvas.setPointerCapture(event.pointerId);
    pointer(event, event.pointerType === 'touch' ? 1 : buttonsOf(event));
  }

  function onPointerMove(event) {
    if (swipe && event.pointerId === swipe.id) {
      const rowHeight = canvas.getBoundingClientRect().height / kRows;
      while (event.clientY - swipe.y >= rowHeight) { swipe.y += rowHeight; key(kKeys.ArrowUp); }
      while (swipe.y - event.clientY >= rowHeight) { swipe.y -= rowHeight; key(kKeys.ArrowDown); }
      return;
    }
    if (Module._lumarex_button_held && state === 'viewing' && Module._lumarex_button_held()) {
      pointer(event, event.pointerType === 'touch' ? 1 : buttonsOf(event));
    }
  }

  function onPointerUp(event) {
    if (swipe && event.pointerId === swipe.id) {
      swipe = null;
      return;
    }
    if (state === 'viewing' && Module._lumarex_button_held()) pointer(event, event.pointerType === 'touch' ? 0 : buttonsOf(event));
  }

  function onWheel(event) {
    event.preventDefault();
    if (state !== 'viewing') return;
    wheel += event.deltaY / kNotch[event.deltaMode] ;
    while (wheel >= 1) {
      wheel -= 1;
      for (let i = 0; i < kWheelKeys; ++i) key(kKeys.ArrowDown);
    }
    while (wheel <= -1) {
      wheel += 1;
      for (let i = 0; i < kWheelKeys; ++i) key(kKeys.ArrowUp);
    }
  }

  function start() {
    for (let code = 0; code < 256; ++code) unicode.push(String.fromCodePoint(Module._lumarex_unicode(code)));
    window.addEventListener('keydown', onKeyDown);
    canvas.addEventListener('pointerdown', onPointerDown);
    canvas.addEventListener('pointermove', onPointerMove);
    canvas.addEventListener('pointerup', onPointerUp);
    canvas.addEventListener('pointercancel', onPointerUp);
    canvas.addEventListener('contextmenu', (event) => event.preventDefault());
    canvas.addEventListener('wheel', onWheel, { passive: false });
    window.addEventListener('resize', fit);
    setInterval(() => {
      blinkOn = !blinkOn;
      if (blinking) paint();
    }, kBlinkHalf);
    window.focus();
    begin();
  }

  // What the page shows, for whoever reads it from outside (tests, benchmarks).
  window.lumarexPage = Object.assign(page, {
    screen: () => Array.from(screen),
    text: () => textView.textContent,
    state: () => state,
    ynow: () => Module._lumarex_ynow(),
  });

  fit();
  return {
    preRun: [function () {
      // The page's document travels as the viewer's own executable carries it.
      FS.writeFile('/proc/self/exe', carried);
      // The staged copy goes to the page's private runtime directory.
      FS.mkdirTree('/run/user/1000');
      FS.chmod('/run/user/1000', 0o700);
      ENV.XDG_RUNTIME_DIR = '/run/user/1000';
      ENV.TERM = 'xterm-256color';
      ENV.LANG = 'C.UTF-8';
    }],
    onRuntimeInitialized: start,
    print: () => {},
    printErr: () => {},
  };
})();
