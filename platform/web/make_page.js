// Makes the page lumarex-pack fills: the page's HTML with its style, its script, the
// viewer program (emscripten's script with the WebAssembly inlined), the font's glyphs
// and the font's licence put in place, and an empty container for the pack to fill.
// The glyphs come from a PCF bitmap font of code page 437 (Terminus, 8x16).
'use strict';
const fs = require('fs');
const zlib = require('zlib');

function argumentsOf(argv) {
  const named = {};
  for (let i = 0; i < argv.length; i += 2) {
    if (!argv[i].startsWith('--') || i + 1 >= argv.length) throw new Error('usage: --name value ...');
    named[argv[i].slice(2)] = argv[i + 1];
  }
  return named;
}

// The 256 glyphs of an 8-pixel-wide PCF font, 16 rows each, one byte a row (bit 7 the
// leftmost pixel): 4,096 bytes.
function glyphsOfPcf(bytes) {
  if (bytes.readUInt32LE(0) !== 0x70636601) throw new Error('not a PCF font');
  const tables = {};
  const count = bytes.readUInt32LE(4);
  for (let i = 0; i < count; ++i) {
    const at = 8 + 16 * i;
    tables[bytes.readUInt32LE(at)] = { format: bytes.readUInt32LE(at + 4), offset: bytes.readUInt32LE(at + 12) };
  }
  const kMetrics = 1 << 2, kBitmaps = 1 << 3, kEncodings = 1 << 5, kAccelerators = 1 << 8;
  const reader = (table) => {
    const format = bytes.readUInt32LE(table.offset);
    const big = (format & 4) !== 0;
    return {
      format,
      u32: (at) => (big ? bytes.readUInt32BE(table.offset + at) : bytes.readUInt32LE(table.offset + at)),
      i16: (at) => (big ? bytes.readInt16BE(table.offset + at) : bytes.readInt16LE(table.offset + at)),
      u8: (at) => bytes[table.offset + at],
    };
  };
  const accelerators = reader(tables[kAccelerators]);
  const fontAscent = accelerators.u32(4 + 8) | 0;
  const metricsTable = reader(tables[kMetrics]);
  const compressed = (metricsTable.format & 0x100) !== 0;
  const metric = (glyph) => {
    if (compressed) {
      const at = 6 + 5 * glyph;
      return { left: metricsTable.u8(at) - 0x80, right: metricsTable.u8(at + 1) - 0x80,
               ascent: metricsTable.u8(at + 3) - 0x80, descent: metricsTable.u8(at + 4) - 0x80 };
    }
    const at = 8 + 12 * glyph;
    return { left: metricsTable.i16(at), right: metricsTable.i16(at + 2), ascent: metricsTable.i16(at + 6),
             descent: metricsTable.i16(at + 8) };
  };
  const bitmaps = reader(tables[kBitmaps]);
  const glyphCount = bitmaps.u32(4);
  const rowBytes = 1 << (bitmaps.format & 3);
  const lsbFirst = (bitmaps.format & 8) === 0;
  const dataStart = 8 + 4 * glyphCount + 16;
  const encodings = reader(tables[kEncodings]);
  const firstColumn = encodings.i16(4), lastColumn = encodings.i16(6);
  const firstRow = encodings.i16(8);
  if (encodings.i16(10) !== firstRow) throw new Error('a font of one-byte codes is wanted');
  const glyphs = Buffer.alloc(256 * 16);
  for (let code = firstColumn; code <= Math.min(lastColumn, 255); ++code) {
    const glyph = encodings.i16(14 + 2 * (code - firstColumn));
    if (glyph < 0 || glyph === 0xffff) continue;
    const m = metric(glyph);
    if (m.right - m.left > 8) throw new Error('glyphs of 8 pixels wide are wanted');
    const start = dataStart + bitmaps.u32(8 + 4 * glyph);
    for (let y = 0; y < m.ascent + m.descent; ++y) {
      const row = fontAscent - m.ascent + y;
      if (row < 0 || row >= 16) continue;
      let value = bitmaps.u8(start + y * rowBytes);
      if (lsbFirst) value = parseInt(value.toString(2).padStart(8, '0').split('').reverse().join(''), 2);
      glyphs[code * 16 + row] = m.left >= 0 ? value >> m.left : value << -m.left;
    }
  }
  return glyphs;
}

// Put in place literally: a replacement text is never read as a pattern.
function put(text, mark, value) {
  const parts = text.split(mark);
  if (parts.length !== 2) throw new Error(`the template must hold ${mark} once`);
  return parts[0] + value + parts[1];
}

// A script or a licence inside the page must not end its element early.
function inScript(text) { return text.replace(/<\/(script)/gi, '<\\/$1'); }
function inComment(text) { return text.replace(/--/g, '- -'); }

function main() {
  const named = argumentsOf(process.argv.slice(2));
  let page = fs.readFileSync(named.template, 'utf8');
  const fontFile = fs.readFileSync(named.font);
  const glyphs = glyphsOfPcf(named.font.endsWith('.gz') ? zlib.gunzipSync(fontFile) : fontFile);
  page = put(page, '@LICENCE@', inComment(fs.readFileSync(named.licence, 'utf8')));
  page = put(page, '@VERSION@', named.version);
  page = put(page, '@STYLE@', fs.readFileSync(named.style, 'utf8'));
  page = put(page, '@GLYPHS@', glyphs.toString('base64'));
  page = put(page, '@SCRIPT@', inScript(fs.readFileSync(named.script, 'utf8')));
  page = put(page, '@PROGRAM@', inScript(fs.readFileSync(named.program, 'utf8')));
  fs.writeFileSync(named.out, page);
}

main();
