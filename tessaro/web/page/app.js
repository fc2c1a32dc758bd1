// The page: opens a score on the server, renders it with Verovio, picks the
// source and destination on the rendered measures, runs the plug-in's
// operations and shows the result with the changed notes marked.
'use strict';

const $ = (id) => document.getElementById(id);

const page = {
  score: null,           // the server's summary: id, name, slots, measures, steps
  view: 'current',       // 'current' or 'previous' (before the last step)
  changedNotes: [],      // display ids of the notes of the entries the last step changed
  picking: 'source',
  anchors: { source: null, dest: null },  // where the last plain click was: {slot, measure}
  rendering: Promise.resolve(),
};
window.tonecrossPage = page;  // for the browser test and the curious

// ---- Verovio ---------------------------------------------------------------

const toolkitReady = new Promise((resolve, reject) => {
  if (!window.verovio) {
    reject(new Error('Verovio is not installed here (scripts/install-deps installs it)'));
    return;
  }
  const start = () => resolve(new verovio.toolkit());
  if (verovio.module.calledRun) start();
  else verovio.module.onRuntimeInitialized = start;
});

// ---- Messages --------------------------------------------------------------

function status(text, isError = false) {
  $('status').textContent = text;
  $('status').classList.toggle('error', isError);
}

// The command's warnings: what the reader left out, pitches left out of full chords.
function showNotes(lines) {
  $('notes').innerHTML = '';
  for (const line of lines || []) {
    const li = document.createElement('li');
    li.textContent = line;
    $('notes').appendChild(li);
  }
}

function showAlert(alert) {
  $('alert').hidden = !alert;
  $('alert-title').textContent = alert ? alert.title : '';
  $('alert-text').textContent = alert ? alert.text : '';
}

async function api(method, path, body) {
  const options = { method };
  if (body !== undefined) {
    const file = body instanceof Blob;
    options.body = file ? body : JSON.stringify(body);
    options.headers = { 'Content-Type': file ? 'application/octet-stream' : 'application/json' };
  }
  const res = await fetch(path, options);
  const type = res.headers.get('Content-Type') || '';
  const answer = type.startsWith('application/json') ? await res.json() : await res.text();
  if (!res.ok) throw new Error(answer && answer.error ? answer.error : `${res.status} ${res.statusText}`);
  return answer;
}

// ---- Selections: SLOTS:MEASURES text and ranges ----------------------------

// A range as the command writes it: "3", "1-4"; "*" for everything.
function rangeText(a, b) {
  return a === b ? `${a}` : `${Math.min(a, b)}-${Math.max(a, b)}`;
}

// {slots: [first, last], measures: [first, last]} of a selection's text, or
// null when the page cannot show it (the server still checks it on Run).
function parseSelection(text) {
  const m = /^\s*(\*|\d+(?:-\d+)?)\s*:\s*(\*|\d+(?:@\d+)?(?:-\d+(?:@\d+)?)?)\s*$/.exec(text);
  if (!m || !page.score) return null;
  const range = (part, whole) => {
    if (part === '*') return [1, whole];
    const numbers = part.split('-').map((s) => parseInt(s, 10));  // "2@1024" reads as 2
    return [Math.min(...numbers), Math.max(...numbers)];
  };
  return { slots: range(m[1], page.score.slots.length), measures: range(m[2], page.score.measures) };
}

function pick(slot, measure, extend) {
  const role = page.picking;
  const anchor = page.anchors[role];
  if (!extend || !anchor) {
    page.anchors[role] = { slot, measure };
    $(role).value = `${slot}:${measure}`;
  } else if (role === 'source') {
    // The source is one staff: extending keeps the first click's staff.
    $(role).value = `${anchor.slot}:${rangeText(anchor.measure, measure)}`;
  } else {
    $(role).value = `${rangeText(anchor.slot, slot)}:${rangeText(anchor.measure, measure)}`;
  }
  markSelections();
}

function markSelections() {
  const chosen = { source: parseSelection($('source').value), dest: parseSelection($('dest').value) };
  const inside = (r, v) => r && v >= r[0] && v <= r[1];
  for (const rect of document.querySelectorAll('#score rect.hit')) {
    const slot = +rect.dataset.slot, measure = +rect.dataset.measure;
    for (const role of ['source', 'dest']) {
      const sel = chosen[role];
      rect.classList.toggle(role, !!sel && inside(sel.slots, slot) && inside(sel.measures, measure));
    }
  }
}

// ---- Rendering ---------------------------------------------------------------

// Lays a click target over every staff of every measure: the staff lines'
// extent, padded, carrying the slot (Verovio's staff number: every staff of
// every part in order, as slots are) and the measure (its place in the score).
function addTargets(container) {
  const measures = container.querySelectorAll('g.measure');
  measures.forEach((measure, index) => {
    for (const staff of measure.querySelectorAll(':scope > g.staff')) {
      const lines = [...staff.children].filter((c) => c.tagName === 'path');
      if (!lines.length) continue;
      const boxes = lines.map((l) => l.getBBox());
      const x = Math.min(...boxes.map((b) => b.x)), right = Math.max(...boxes.map((b) => b.x + b.width));
      const y = Math.min(...boxes.map((b) => b.y)), bottom = Math.max(...boxes.map((b) => b.y + b.height));
      const pad = (bottom - y) * 0.6;
      const rect = document.createElementNS('http://www.w3.org/2000/svg', 'rect');
      rect.setAttribute('x', x);
      rect.setAttribute('y', y - pad);
      rect.setAttribute('width', right - x);
      rect.setAttribute('height', bottom - y + 2 * pad);
      rect.classList.add('hit');
      rect.dataset.slot = staff.getAttribute('data-n');
      rect.dataset.measure = index + 1;
      staff.insertBefore(rect, staff.firstChild);
    }
  });
}

async function render() {
  const toolkit = await toolkitReady;
  const xml = await api('GET', `/api/scores/${page.score.id}/display?version=${page.view}`);
  const container = $('score');
  const width = Math.max(800, container.clientWidth);
  const scale = 40;
  toolkit.setOptions({
    inputFrom: 'musicxml', scale, pageWidth: Math.round(width * 100 / scale), adjustPageHeight: true,
    breaks: 'auto', svgViewBox: true, svgAdditionalAttribute: ['staff@n'], footer: 'none',
  });
  if (!toolkit.loadData(xml)) throw new Error('Verovio cannot draw this score');
  container.innerHTML = '';
  for (let p = 1; p <= toolkit.getPageCount(); ++p) {
    const div = document.createElement('div');
    div.className = 'page';
    div.innerHTML = toolkit.renderToSVG(p);
    container.appendChild(div);
  }
  addTargets(container);
  markSelections();
  if (page.view === 'current') {
    for (const id of page.changedNotes) {
      const note = document.getElementById(id);
      if (note) note.classList.add('changed');
    }
  }
  container.dataset.rendered = page.view;
}

function rerender() {
  page.rendering = page.rendering.then(render).catch((e) => status(e.message, true));
  return page.rendering;
}

// ---- Actions -------------------------------------------------------------------

async function openFile(file) {
  status(`Opening ${file.name}…`);
  showAlert(null);
  showNotes([]);
  try {
    const score = await api('POST', `/api/scores?name=${encodeURIComponent(file.name)}`, file);
    Object.assign(page, { score, view: 'current', changedNotes: [], anchors: { source: null, dest: null } });
    $('score-name').textContent = `${score.name}: ${score.slots.length} slots, ${score.measures} measures`;
    $('slots').innerHTML = '';
    for (const s of score.slots) {
      const li = document.createElement('li');
      li.value = s.slot;
      li.textContent = s.staves > 1 ? `${s.part} (staff ${s.staff} of ${s.staves})` : s.part;
      $('slots').appendChild(li);
    }
    showNotes(score.warnings);
    $('controls').hidden = false;
    $('download').href = `/api/scores/${score.id}/result`;
    updateButtons();
    status(`${score.name} is open. Pick the source, then the destination.`);
    await rerender();
  } catch (e) {
    status(e.message, true);
  }
}

function updateButtons() {
  const steps = page.score ? page.score.steps : 0;
  $('undo').disabled = steps === 0;
  $('toggle').disabled = steps === 0;
  $('toggle').textContent = page.view === 'current' ? 'Show before' : 'Show after';
}

async function loadChanges() {
  page.changedNotes = [];
  if (!page.score.steps) return;
  try {
    const changes = await api('GET', `/api/scores/${page.score.id}/changes`);
    page.changedNotes = changes.entries.flatMap((e) => e.notes);
  } catch (e) {
    status(`${$('status').textContent} (the changed notes cannot be marked: ${e.message})`, true);
  }
}

async function run() {
  showAlert(null);
  const request = {
    op: $('op').value, source: $('source').value.trim(), dest: $('dest').value.trim(),
    byMeasure: $('by-measure').checked,
  };
  status(`Running ${request.op.toUpperCase()}…`);
  try {
    const answer = await api('POST', `/api/scores/${page.score.id}/run`, request);
    showNotes(answer.warnings);
    if (answer.alert) {
      showAlert({ title: answer.alert.title,
                  text: [answer.alert.text, ...answer.rhythmDifferences.map((d) => `The rhythms differ at ${d}`)].join('\n') });
      status('The plug-in refused; nothing changed.', true);
      return;
    }
    page.score.steps = answer.steps;
    page.view = 'current';
    const m = answer.measures;
    status(`${request.op.toUpperCase()}: ${answer.changed} ${answer.changed === 1 ? 'entry' : 'entries'} changed` +
           (m ? ` (measure by measure: ${m.matched} of ${m.run} measures matched, ${m.changed} changed)` : ''));
    $('status').dataset.changed = answer.changed;
    await loadChanges();
    updateButtons();
    await rerender();
  } catch (e) {
    status(e.message, true);
  }
}

async function undo() {
  try {
    const answer = await api('POST', `/api/scores/${page.score.id}/undo`);
    page.score.steps = answer.steps;
    page.view = 'current';
    status(`Undone; ${answer.steps} ${answer.steps === 1 ? 'step' : 'steps'} remain.`);
    await loadChanges();
    updateButtons();
    await rerender();
  } catch (e) {
    status(e.message, true);
  }
}

function toggle() {
  page.view = page.view === 'current' ? 'previous' : 'current';
  updateButtons();
  rerender();
}

// ---- Wiring ------------------------------------------------------------------------

$('file').addEventListener('change', (e) => { if (e.target.files[0]) openFile(e.target.files[0]); });
document.addEventListener('dragover', (e) => { e.preventDefault(); document.body.classList.add('dragging'); });
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', (e) => {
  e.preventDefault();
  document.body.classList.remove('dragging');
  if (e.dataTransfer.files[0]) openFile(e.dataTransfer.files[0]);
});
for (const radio of document.querySelectorAll('input[name=picking]'))
  radio.addEventListener('change', () => { page.picking = radio.value; });
for (const role of ['source', 'dest']) {
  $(role).addEventListener('input', markSelections);
  $(role).addEventListener('focus', () => {
    page.picking = role;
    document.querySelector(`input[name=picking][value=${role}]`).checked = true;
  });
}
$('score').addEventListener('click', (e) => {
  const rect = e.target.closest('g.staff') && e.target.closest('g.staff').querySelector(':scope > rect.hit');
  if (rect) pick(+rect.dataset.slot, +rect.dataset.measure, e.shiftKey);
});
$('run').addEventListener('click', run);
$('undo').addEventListener('click', undo);
$('toggle').addEventListener('click', toggle);
toolkitReady.catch((e) => status(e.message, true));
