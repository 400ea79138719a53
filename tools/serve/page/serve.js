// SPDX-License-Identifier: MIT
// The live page of zentor-host serve: snapshots come by server-sent events;
// the trend keeps the last ten minutes in the browser, begun from the
// server's history.
'use strict';

const KeepMs = 600 * 1000;
const colours = ['#1f77b4', '#d62728', '#2ca02c', '#9467bd', '#ff7f0e', '#17becf', '#8c564b', '#e377c2'];
const $ = (id) => document.getElementById(id);

let rows = [];           // the last snapshot's rows
let points = [];         // [time, number-or-null per row], oldest first
let shown = new Set();   // rows in the trend
let paused = false;
let chart = null;
let writesAllowed = false;
const refusals = [];     // writes the server refused, newest last

function text(el, value) { el.textContent = value === undefined || value === null ? '' : String(value); }

function timeText(ms) {
  const d = new Date(ms);
  return d.toLocaleTimeString([], { hour12: false });
}

function rowLabel(r) { return r.name ? r.name + ' (' + r.address + ')' : r.address; }
function unitLabel(r) { return rowLabel(r) + (r.unit ? ' [' + r.unit + ']' : ''); }

let gaps = [];  // the line's losses: {from, to (null while lost), reason}

// The line's losses shaded on the trend: no values were read there.
const gapShading = {
  id: 'zentorGaps',
  beforeDatasetsDraw(c) {
    const x = c.scales.x;
    const area = c.chartArea;
    c.ctx.save();
    c.ctx.fillStyle = 'rgba(198, 40, 40, 0.12)';
    gaps.forEach((g) => {
      const from = Math.max(x.getPixelForValue(g.from), area.left);
      const to = Math.min(x.getPixelForValue(g.to === null ? x.max : g.to), area.right);
      if (to > from) c.ctx.fillRect(from, area.top, to - from, area.bottom - area.top);
    });
    c.ctx.restore();
  },
};

function makeChart() {
  if (typeof Chart === 'undefined') {
    const p = $('chart-missing');
    p.hidden = false;
    text(p, 'The chart library is missing: /chart.js did not load. Install Debian\'s libjs-chart.js '
      + '(/usr/share/javascript/chart.js/chart.min.js) and reload.');
    return;
  }
  chart = new Chart($('chart'), {
    type: 'line',
    data: { datasets: [] },
    options: {
      animation: false, parsing: false, normalized: true, maintainAspectRatio: false,
      spanGaps: false, elements: { point: { radius: 0 }, line: { borderWidth: 2 } },
      scales: {
        x: { type: 'linear', ticks: { callback: (v) => timeText(v), maxRotation: 0 } },
        y: { type: 'linear', title: { display: false, text: '' } },
      },
      plugins: { tooltip: { callbacks: { title: (items) => items.length ? timeText(items[0].parsed.x) : '' } } },
    },
    plugins: [gapShading],
  });
  window.zentorChart = chart;
}

function spanMs() { return Number($('span').value) * 1000; }

function drawChart() {
  if (!chart || paused) return;
  const now = points.length ? points[points.length - 1][0] : Date.now();
  // Less than the span gathered yet: what there is fills the chart.
  const from = Math.max(now - spanMs(), points.length ? points[0][0] : now);
  const picked = [...shown].sort((a, b) => a - b);
  chart.data.datasets = picked.map((i, k) => ({
    label: rows[i] ? unitLabel(rows[i]) : String(i),
    borderColor: colours[k % colours.length], backgroundColor: colours[k % colours.length],
    data: points.filter((p) => p[0] >= from).map((p) => ({ x: p[0], y: p[i + 1] })),
    rowIndex: i,
  }));
  // The axis names the unit when every variable shown has the same one.
  const units = [...new Set(picked.map((i) => (rows[i] ? rows[i].unit : '')))];
  chart.options.scales.y.title.display = units.length === 1 && units[0] !== '';
  chart.options.scales.y.title.text = units.length === 1 ? units[0] : '';
  chart.options.scales.x.min = from;
  chart.options.scales.x.max = now;
  chart.update('none');
}

function addPoint(p) {
  points.push(p);
  const keepFrom = p[0] - KeepMs;
  let drop = 0;
  while (drop < points.length && points[drop][0] < keepFrom) drop++;
  if (drop) points.splice(0, drop);
}

function buildTable(snapshot) {
  const body = $('table').tBodies[0];
  body.textContent = '';
  snapshot.rows.forEach((r, i) => {
    const tr = document.createElement('tr');
    tr.id = 'row-' + r.address;
    tr.dataset.row = i;
    const pick = document.createElement('input');
    pick.type = 'checkbox';
    pick.checked = shown.has(i);
    pick.addEventListener('change', () => { if (pick.checked) shown.add(i); else shown.delete(i); drawChart(); });
    const cells = ['trend', 'name', 'address', 'type', 'value', 'state', 'age'].map((c) => {
      const td = document.createElement('td');
      td.className = c;
      tr.appendChild(td);
      return td;
    });
    cells[0].appendChild(pick);
    text(cells[1], r.name);
    text(cells[2], r.address);
    text(cells[3], r.type);
    if (writesAllowed) {
      const td = document.createElement('td');
      td.className = 'write';
      const input = document.createElement('input');
      input.className = 'write';
      input.placeholder = 'value';
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = 'Write';
      button.addEventListener('click', () => sendWrite(r.name || r.address, input.value));
      td.append(input, ' ', button);
      tr.appendChild(td);
    }
    body.appendChild(tr);
  });
}

function showRows(snapshot) {
  const same = rows.length === snapshot.rows.length
    && rows.every((r, i) => r.address === snapshot.rows[i].address);
  if (!same) {
    if (!rows.length) snapshot.rows.slice(0, 4).forEach((r, i) => shown.add(i));
    rows = snapshot.rows;
    buildTable(snapshot);
  }
  rows = snapshot.rows;
  const body = $('table').tBodies[0];
  snapshot.rows.forEach((r, i) => {
    const tr = body.rows[i];
    const value = tr.querySelector('td.value');
    const state = tr.querySelector('td.state');
    text(value, r.value === undefined ? '?' : r.value + (r.unit ? ' ' + r.unit : ''));
    text(state, r.fresh ? 'fresh' : 'stale: ' + r.reason);
    state.className = 'state ' + (r.fresh ? 'fresh' : 'stale');
    text(tr.querySelector('td.age'), r.age === undefined ? '' : r.age.toFixed(1) + ' s');
  });
}

function showLine(snapshot) {
  const l = snapshot.line;
  text($('frames'), l.frames);
  text($('good'), l.good);
  text($('retries'), l.retries);
  text($('abandoned'), l.abandoned);
  text($('lineUse'), l.lineUse.toFixed(1) + ' %');
  text($('fps'), l.framesPerSecond.toFixed(1));
  text($('passes'), snapshot.passes);
  text($('diagnosis'), l.diagnosis);
  text($('line-note'), l.note);
  $('line-note').className = l.lost ? 'bad' : '';
  gaps = l.gaps || [];
  const list = $('gaps');
  list.textContent = '';
  gaps.forEach((g) => {
    const li = document.createElement('li');
    li.className = g.to === null ? 'bad' : '';
    text(li, 'line lost ' + timeText(g.from) + (g.to === null ? ', not back yet'
      : ' to ' + timeText(g.to) + ' (' + ((g.to - g.from) / 1000).toFixed(1) + ' s)') + ': ' + g.reason);
    list.appendChild(li);
  });
  text($('where'), l.device + ', ' + l.baud + ' baud, station ' + l.station);
}

function showWrites(snapshot) {
  const list = $('writes');
  list.textContent = '';
  const items = snapshot.writes.map((w) => ({ cls: w.state, id: 'write-' + w.id,
    words: w.text + (w.readBack ? '; ' + w.readBack : '') }));
  refusals.forEach((r) => items.push({ cls: 'refused', id: r.id, words: r.words }));
  items.forEach((it) => {
    const li = document.createElement('li');
    li.className = it.cls;
    li.id = it.id;
    text(li, it.words);
    list.appendChild(li);
  });
}

let lastSnapshot = null;

function onSnapshot(snapshot) {
  lastSnapshot = snapshot;
  if (snapshot.writesAllowed !== writesAllowed) {
    writesAllowed = snapshot.writesAllowed;
    $('token-box').hidden = !writesAllowed;
    document.querySelectorAll('.write-col').forEach((th) => { th.hidden = !writesAllowed; });
    rows = [];
  }
  showRows(snapshot);
  showLine(snapshot);
  showWrites(snapshot);
  addPoint([snapshot.time, ...snapshot.rows.map((r) => (r.number === undefined ? null : r.number))]);
  drawChart();
}

let refusalCount = 0;

async function sendWrite(variable, value) {
  const headers = { 'Content-Type': 'application/json' };
  const token = $('token').value.trim();
  if (token) headers['X-Zentor-Token'] = token;
  let words;
  try {
    const res = await fetch('/api/write', { method: 'POST', headers, body: JSON.stringify({ variable, value }) });
    const body = await res.json().catch(() => ({}));
    if (res.ok) return;
    words = 'write ' + variable + ' = ' + value + ': refused (' + res.status + '): ' + (body.error || res.statusText);
  } catch (e) {
    words = 'write ' + variable + ' = ' + value + ': not sent (' + e + ')';
  }
  refusals.push({ id: 'refusal-' + (++refusalCount), words });
  if (refusals.length > 5) refusals.shift();
  if (lastSnapshot) showWrites(lastSnapshot);
}

function exportCsv() {
  const now = points.length ? points[points.length - 1][0] : Date.now();
  const from = chart && paused ? chart.options.scales.x.min : now - spanMs();
  const to = chart && paused ? chart.options.scales.x.max : now;
  const cols = [...shown].sort((a, b) => a - b);
  const quote = (s) => '"' + String(s).replace(/"/g, '""') + '"';
  const lines = [['time', ...cols.map((i) => quote(rows[i] ? unitLabel(rows[i]) : i))].join(',')];
  points.filter((p) => p[0] >= from && p[0] <= to).forEach((p) => {
    lines.push([new Date(p[0]).toISOString(), ...cols.map((i) => (p[i + 1] === null ? '' : p[i + 1]))].join(','));
  });
  const blob = new Blob([lines.join('\n') + '\n'], { type: 'text/csv' });
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = 'trend-' + new Date(from).toISOString().replace(/[:.]/g, '-') + '.csv';
  document.body.appendChild(a);
  a.click();
  a.remove();
  window.zentorLastCsv = lines.join('\n') + '\n';
}

function connect() {
  const events = new EventSource('/events');
  events.onopen = () => { text($('connection'), 'live'); $('connection').className = 'good'; };
  events.onerror = () => { text($('connection'), 'connection lost, retrying…'); $('connection').className = 'bad'; };
  events.onmessage = (e) => onSnapshot(JSON.parse(e.data));
}

async function start() {
  const fromHash = /(?:^#|&)token=([0-9a-fA-F]+)/.exec(location.hash);
  if (fromHash) {
    $('token').value = fromHash[1];
    history.replaceState(null, '', location.pathname);  // not left in the address bar
  }
  makeChart();
  $('pause').addEventListener('click', () => {
    paused = !paused;
    text($('pause'), paused ? 'Resume' : 'Pause');
    drawChart();
  });
  $('span').addEventListener('change', drawChart);
  $('export').addEventListener('click', exportCsv);
  try {
    const res = await fetch('/api/history');
    if (res.ok) (await res.json()).forEach(addPoint);
  } catch (e) { /* the live points still come */ }
  connect();
}

start();
