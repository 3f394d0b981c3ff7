'use strict';
// Draws the benchmark's ratios as a hand-written SVG line chart: size on a
// log axis, ratio on a log axis, one solid line per method for module/peer,
// a dashed one for module/floor, a dotted one for the WebAssembly build over
// the native module (when the run had it), and a reference line at 1.

const COLOURS = { code: '#1f77b4', marshal: '#d62728', parse: '#2ca02c', serialize: '#9467bd' };
const WIDTH = 820;
const HEIGHT = 440;
const PLOT = { left: 64, right: 560, top: 48, bottom: 380 };

const escape = (s) => String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

function sizeLabel(bytes) {
  if (bytes >= 1 << 20) return `${bytes / (1 << 20)} MiB`;
  if (bytes >= 1 << 10) return `${bytes / (1 << 10)} KiB`;
  return `${bytes} B`;
}

// Ticks that fall within [lo, hi]: the 1-2-5 series, or a finer one when
// the range is narrow.
function logTicks(lo, hi) {
  const steps = hi / lo < 50 ? [1, 1.5, 2, 3, 5, 7] : [1, 2, 5];
  const ticks = [];
  for (let decade = Math.floor(Math.log10(lo)); decade <= Math.ceil(Math.log10(hi)); decade++) {
    for (const m of steps) {
      const v = Number((m * 10 ** decade).toPrecision(3));
      if (v >= lo * 0.999 && v <= hi * 1.001) ticks.push(v);
    }
  }
  return ticks;
}

function ratioChart(results) {
  const sized = results.cases.filter((c) => c.size !== null);
  const unsized = results.cases.filter((c) => c.size === null);
  const methods = [...new Set(sized.map((c) => c.method))];
  const sizes = [...new Set(sized.map((c) => c.size))].sort((a, b) => a - b);
  const withWasm = sized.some((c) => c.ratioWasmModule !== undefined);
  const ratios = sized.flatMap((c) => [c.ratioPeer, c.ratioFloor, ...(withWasm ? [c.ratioWasmModule] : [])]);

  const yLo = Math.min(0.5, ...ratios.map((r) => r / 1.2));
  const yHi = Math.max(2, ...ratios.map((r) => r * 1.2));
  const xLo = Math.log2(sizes[0]);
  const xHi = Math.log2(sizes[sizes.length - 1]);
  const x = (size) => PLOT.left + ((Math.log2(size) - xLo) / (xHi - xLo || 1)) * (PLOT.right - PLOT.left);
  const y = (ratio) =>
    PLOT.bottom - ((Math.log(ratio) - Math.log(yLo)) / (Math.log(yHi) - Math.log(yLo))) * (PLOT.bottom - PLOT.top);
  const pt = (v) => v.toFixed(1);

  const out = [];
  out.push(`<svg xmlns="http://www.w3.org/2000/svg" width="${WIDTH}" height="${HEIGHT}" viewBox="0 0 ${WIDTH} ${HEIGHT}" font-family="sans-serif" font-size="12">`);
  out.push(`<rect width="${WIDTH}" height="${HEIGHT}" fill="#ffffff"/>`);
  out.push(`<text x="${PLOT.left}" y="22" font-size="15" font-weight="bold">qxwire: time per call, module / plain JavaScript (lower is better)</text>`);
  out.push(`<text x="${PLOT.left}" y="38" fill="#555">${escape(results.meta.label)}</text>`);

  // Grid and axes.
  for (const t of logTicks(yLo, yHi)) {
    out.push(`<line x1="${PLOT.left}" y1="${pt(y(t))}" x2="${PLOT.right}" y2="${pt(y(t))}" stroke="#e4e4e4"/>`);
    out.push(`<text x="${PLOT.left - 6}" y="${pt(y(t) + 4)}" text-anchor="end">${t}</text>`);
  }
  for (const s of sizes) {
    out.push(`<line x1="${pt(x(s))}" y1="${PLOT.top}" x2="${pt(x(s))}" y2="${PLOT.bottom}" stroke="#e4e4e4"/>`);
    out.push(`<text x="${pt(x(s))}" y="${PLOT.bottom + 18}" text-anchor="middle">${sizeLabel(s)}</text>`);
  }
  out.push(`<rect x="${PLOT.left}" y="${PLOT.top}" width="${PLOT.right - PLOT.left}" height="${PLOT.bottom - PLOT.top}" fill="none" stroke="#888"/>`);
  out.push(`<text x="${(PLOT.left + PLOT.right) / 2}" y="${PLOT.bottom + 40}" text-anchor="middle">decoded bytes per call (serialize: UTF-8 bytes of the three strings)</text>`);
  out.push(`<text transform="translate(18 ${(PLOT.top + PLOT.bottom) / 2}) rotate(-90)" text-anchor="middle">ratio (log scale)</text>`);
  out.push(`<line x1="${PLOT.left}" y1="${pt(y(1))}" x2="${PLOT.right}" y2="${pt(y(1))}" stroke="#000" stroke-width="1.5"/>`);

  // One solid line per method against its peer, one dashed against its floor.
  for (const method of methods) {
    const colour = COLOURS[method] || '#333';
    const rows = sized.filter((c) => c.method === method).sort((a, b) => a.size - b.size);
    const lines = [['ratioPeer', ''], ['ratioFloor', ' stroke-dasharray="5 4"'],
      ...(withWasm ? [['ratioWasmModule', ' stroke-dasharray="1.5 3"']] : [])];
    for (const [key, dash] of lines) {
      const points = rows.map((c) => `${pt(x(c.size))},${pt(y(c[key]))}`).join(' ');
      const width = key === 'ratioPeer' ? 2.5 : 1.5;
      out.push(`<polyline points="${points}" fill="none" stroke="${colour}" stroke-width="${width}"${dash}/>`);
      if (key === 'ratioPeer') {
        for (const c of rows) out.push(`<circle cx="${pt(x(c.size))}" cy="${pt(y(c[key]))}" r="3" fill="${colour}"/>`);
      }
    }
  }

  // Legend, with the methods that take no size as figures.
  let ly = PLOT.top + 8;
  const lx = PLOT.right + 20;
  for (const method of methods) {
    const colour = COLOURS[method] || '#333';
    out.push(`<line x1="${lx}" y1="${ly}" x2="${lx + 24}" y2="${ly}" stroke="${colour}" stroke-width="2.5"/>`);
    out.push(`<text x="${lx + 30}" y="${ly + 4}">${method}</text>`);
    ly += 20;
  }
  ly += 6;
  out.push(`<line x1="${lx}" y1="${ly}" x2="${lx + 24}" y2="${ly}" stroke="#555" stroke-width="2.5"/>`);
  out.push(`<text x="${lx + 30}" y="${ly + 4}">module / peer</text>`);
  ly += 20;
  out.push(`<line x1="${lx}" y1="${ly}" x2="${lx + 24}" y2="${ly}" stroke="#555" stroke-width="1.5" stroke-dasharray="5 4"/>`);
  out.push(`<text x="${lx + 30}" y="${ly + 4}">module / host-call floor</text>`);
  if (withWasm) {
    ly += 20;
    out.push(`<line x1="${lx}" y1="${ly}" x2="${lx + 24}" y2="${ly}" stroke="#555" stroke-width="1.5" stroke-dasharray="1.5 3"/>`);
    out.push(`<text x="${lx + 30}" y="${ly + 4}">wasm build / module</text>`);
  }
  ly += 30;
  if (unsized.length > 0) {
    out.push(`<text x="${lx}" y="${ly}">no size (ratios):</text>`);
    ly += 18;
  }
  for (const c of unsized) {
    const wasm = c.ratioWasmModule === undefined ? '' : `, wasm ${c.ratioWasmModule.toFixed(2)}`;
    out.push(`<text x="${lx}" y="${ly}">${c.method}: ${c.ratioPeer.toFixed(2)} peer, ${c.ratioFloor.toFixed(2)} floor${wasm}</text>`);
    ly += 18;
  }
  out.push('</svg>');
  return out.join('\n') + '\n';
}

module.exports = { ratioChart, sizeLabel };
