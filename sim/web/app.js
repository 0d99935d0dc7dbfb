// The live view's script. Paints the state the page was served with at once (the element
// "initial-state", with the joint history of the last minute), then follows the server-sent
// events "state" of /events (the JSON of /state without what this page already has) and draws
// them. Lines of a job beyond the window the server sends come from /job when they are shown;
// a click on a line shows its JSON.
"use strict";

const HISTORY_SECONDS = 60;
const MAX_FRAME_ROWS = 200;
const JOB_FETCH_LINES = 200;
const MODES = ["teach", "remote", "run"];
const COORDS = ["joint", "base", "tool", "user", "world"];
const COLORS = ["#e03131", "#2f9e44", "#1971c2", "#f08c00", "#9c36b5", "#0c8599", "#5c5f66"];

const robots = new Map();  // number -> what the page holds of that robot
let updates = 0;
let lastFrame = 0;

function el(tag, attrs, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs || {})) node.setAttribute(key, value);
  for (const child of children) node.append(child);
  return node;
}

function fact(label, id) {
  return el("div", { class: "fact" }, el("b", {}, label), el("span", { id }, "-"));
}

function robotCard(number) {
  const p = "r" + number;
  const head = el("tr", {});
  const values = el("tr", {});
  for (let j = 1; j <= 7; j++) {
    head.append(el("th", { style: "color:" + COLORS[j - 1] }, "J" + j));
    values.append(el("td", { id: p + "-j" + j }, "-"));
  }
  const card = el("section", { id: p, class: "robot" },
    el("h2", {}, "Robot " + number),
    el("div", { class: "facts" },
      fact("servo", p + "-servo"), fact("mode", p + "-mode"), fact("speed", p + "-speed"),
      fact("coordinates", p + "-coord"), fact("running", p + "-running"), fact("queue", p + "-queue")),
    el("h3", {}, "Joints"),
    el("table", { class: "joints" }, head, values),
    el("canvas", { id: p + "-plot", width: 640, height: 180 }),
    el("h3", {}, "Program ", el("span", { id: p + "-job" }, "-"), " \u2014 line ",
       el("span", { id: p + "-line" }, "0"), " of ", el("span", { id: p + "-lines" }, "0"),
       " (", el("span", { id: p + "-state" }, "idle"), ")"),
    el("ol", { class: "program", id: p + "-program" }));
  document.getElementById("robots").append(card);
  // lines: line number -> text as a person reads it, for the lines this page holds.
  return { number, history: [], version: -1, count: 0, line: 0, lines: new Map(), fetching: new Set() };
}

function setText(id, text) {
  const node = document.getElementById(id);
  if (node && node.textContent !== String(text)) node.textContent = text;
}

function drawPlot(number, robot, now) {
  const canvas = document.getElementById("r" + number + "-plot");
  const ctx = canvas.getContext("2d");
  const w = canvas.width, h = canvas.height, pad = 28;
  ctx.clearRect(0, 0, w, h);
  let lo = Infinity, hi = -Infinity;
  for (const sample of robot.history) {
    for (const v of sample.joints) if (v !== null) { lo = Math.min(lo, v); hi = Math.max(hi, v); }
  }
  if (!isFinite(lo)) return;
  if (hi - lo < 1) { lo -= 0.5; hi += 0.5; }
  const x = t => pad + (w - pad - 4) * (1 - (now - t) / HISTORY_SECONDS);
  const y = v => 4 + (h - 20) * (1 - (v - lo) / (hi - lo));
  ctx.strokeStyle = "#e9ecef"; ctx.fillStyle = "#868e96"; ctx.font = "10px sans-serif"; ctx.lineWidth = 1;
  for (let i = 0; i <= 4; i++) {
    const v = lo + (hi - lo) * i / 4;
    ctx.beginPath(); ctx.moveTo(pad, y(v)); ctx.lineTo(w, y(v)); ctx.stroke();
    ctx.fillText(v.toFixed(0), 2, y(v) + 3);
  }
  ctx.fillText("-" + HISTORY_SECONDS + " s", pad, h - 3);
  ctx.fillText("now", w - 22, h - 3);
  ctx.lineWidth = 1.5;
  for (let j = 0; j < 7; j++) {
    ctx.strokeStyle = COLORS[j];
    ctx.beginPath();
    let drawing = false;
    for (const sample of robot.history) {
      const v = sample.joints[j];
      if (v === null || v === undefined) { drawing = false; continue; }
      if (drawing) ctx.lineTo(x(sample.time), y(v)); else ctx.moveTo(x(sample.time), y(v));
      drawing = true;
    }
    ctx.stroke();
  }
}

// The job list: the lines this page holds, and for each run of lines it does not hold one
// entry that fetches them when it comes into view (or is clicked).
const gapWatcher = "IntersectionObserver" in window
  ? new IntersectionObserver(entries => {
      for (const entry of entries) if (entry.isIntersecting) entry.target.click();
    }, { root: null })
  : null;

function gapItem(robot, first, last) {
  const item = el("li", { class: "gap" }, el("span", { class: "n" }, "\u2026"),
    (last - first + 1) + (last > first ? " lines" : " line") + " (" + first + "\u2013" + last + ")");
  item.addEventListener("click", () => fetchLines(robot, first, Math.min(JOB_FETCH_LINES, last - first + 1)));
  if (gapWatcher) gapWatcher.observe(item);
  return item;
}

function lineItem(robot, number, text) {
  const item = el("li", { "data-line": String(number) }, el("span", { class: "n" }, String(number)), text);
  if (number === robot.line) item.classList.add("current");
  item.addEventListener("click", event => {
    if (event.target.tagName === "PRE") return;
    const shown = item.querySelector("pre");
    if (shown) { shown.remove(); return; }
    fetchRaw(robot, number, item);
  });
  return item;
}

function renderProgram(robot) {
  const list = document.getElementById("r" + robot.number + "-program");
  if (gapWatcher) for (const gap of list.querySelectorAll("li.gap")) gapWatcher.unobserve(gap);
  const items = [];
  const numbers = [...robot.lines.keys()].sort((a, b) => a - b);
  let next = 1;
  for (const number of numbers) {
    if (number > next) items.push(gapItem(robot, next, number - 1));
    items.push(lineItem(robot, number, robot.lines.get(number)));
    next = number + 1;
  }
  if (next <= robot.count) items.push(gapItem(robot, next, robot.count));
  const scroll = list.scrollTop;
  list.replaceChildren(...items);
  list.scrollTop = scroll;
}

function takeLines(robot, version, first, text) {
  if (version !== robot.version) return false;
  let added = false;
  text.forEach((line, i) => {
    if (robot.lines.get(first + i) !== line) { robot.lines.set(first + i, line); added = true; }
  });
  return added;
}

function fetchLines(robot, first, count) {
  const key = robot.version + ":" + first;
  if (robot.fetching.has(key)) return;
  robot.fetching.add(key);
  fetch("/job?robot=" + robot.number + "&first=" + first + "&count=" + count)
    .then(response => response.json())
    .then(answer => { if (takeLines(robot, answer.version, answer.first, answer.text)) renderProgram(robot); })
    .catch(() => {})
    .finally(() => robot.fetching.delete(key));
}

function fetchRaw(robot, number, item) {
  fetch("/job?robot=" + robot.number + "&first=" + number + "&count=1&raw=1")
    .then(response => response.json())
    .then(answer => {
      if (answer.version !== robot.version || !answer.text.length || item.querySelector("pre")) return;
      let text = answer.text[0];
      try { text = JSON.stringify(JSON.parse(text), null, 1); } catch (e) { /* shown as it came */ }
      item.append(el("pre", { class: "raw" }, text));
    })
    .catch(() => {});
}

function showProgram(number, robot, program) {
  const p = "r" + number;
  let changed = false;
  if (program.version !== robot.version) {
    robot.version = program.version;
    robot.lines = new Map();
    robot.fetching = new Set();
    changed = true;
  }
  if (robot.count !== program.lines) { robot.count = program.lines; changed = true; }
  if (program.text !== undefined && takeLines(robot, program.version, program.first, program.text)) changed = true;
  setText(p + "-job", program.job || "none");
  setText(p + "-line", program.line);
  setText(p + "-lines", program.lines);
  setText(p + "-state", program.state);
  const moved = robot.line !== program.line;
  robot.line = program.line;
  const list = document.getElementById(p + "-program");
  if (changed) renderProgram(robot);
  else if (moved) {
    const old = list.querySelector("li.current");
    if (old) old.classList.remove("current");
    const current = list.querySelector('li[data-line="' + program.line + '"]');
    if (current) current.classList.add("current");
  }
  if (changed || moved) {
    const current = list.querySelector("li.current");
    if (current) list.scrollTop = current.offsetTop - list.offsetTop - list.clientHeight / 2;
  }
}

function showRobot(state, r) {
  if (!robots.has(r.robot)) robots.set(r.robot, robotCard(r.robot));
  const robot = robots.get(r.robot);
  const p = "r" + r.robot;
  setText(p + "-servo", r.servo + " " + r.servoName);
  setText(p + "-mode", MODES[r.mode] || r.mode);
  setText(p + "-speed", r.speed + " %");
  setText(p + "-coord", COORDS[r.coord] || r.coord);
  setText(p + "-running", r.running ? "moving" : "idle");
  setText(p + "-queue", (r.queue.open ? "" : "off, ") + r.queue.length + (r.queue.suspended ? " held" : ""));
  r.joints.forEach((v, j) => setText(p + "-j" + (j + 1), v === null ? "-" : v.toFixed(3)));
  const last = robot.history[robot.history.length - 1];
  if (!last || state.time > last.time) robot.history.push({ time: state.time, joints: r.joints });
  while (robot.history.length && robot.history[0].time < state.time - HISTORY_SECONDS) robot.history.shift();
  drawPlot(r.robot, robot, state.time);
  showProgram(r.robot, robot, r.program);
}

function showLamps(id, values) {
  const box = document.getElementById(id);
  if (box.children.length !== values.length) {
    box.replaceChildren(...values.map((_, i) => el("div", { class: "lamp" }, el("i", {}), String(i + 1))));
  }
  values.forEach((v, i) => box.children[i].classList.toggle("on", v === 1));
}

function showAnalog(id, values) {
  const box = document.getElementById(id);
  if (box.children.length !== values.length) {
    box.replaceChildren(...values.map((_, i) => el("div", {}, el("b", {}, String(i + 1)), el("span", {}, "-"))));
  }
  values.forEach((v, i) => {
    const text = v === null ? "-" : v.toFixed(2);
    const span = box.children[i].lastChild;
    if (span.textContent !== text) span.textContent = text;
  });
}

function showFrames(frames) {
  const box = document.getElementById("frames-box");
  const body = document.querySelector("#frames tbody");
  const atEnd = box.scrollTop + box.clientHeight >= box.scrollHeight - 4;
  // The first paint and a new event stream may both carry a frame: each is shown once.
  const fresh = frames.filter(f => f.seq > lastFrame);
  for (const f of fresh) {
    body.append(el("tr", { class: f.level },
      el("td", {}, f.time.toFixed(2)),
      el("td", {}, f.service + "#" + f.connection),
      el("td", { class: f.dir }, f.dir === "send" ? "\u2190 send" : "\u2192 recv"),
      el("td", { class: "code", title: f.name || "a code the library does not know" },
         f.code, " ", el("small", {}, f.name || "")),
      el("td", { class: "json", title: f.json }, f.json + (f.cut ? " \u2026" : ""))));
  }
  while (body.children.length > MAX_FRAME_ROWS) body.firstChild.remove();
  if (fresh.length) {
    lastFrame = fresh[fresh.length - 1].seq;
    setText("frame-count", "last " + body.children.length + ", #" + lastFrame);
  }
  if (atEnd) box.scrollTop = box.scrollHeight;
}

// The joint history the server kept: {"time": [...], "joints": {"1": [[...], ...]}}.
function takeHistory(history) {
  for (const [number, samples] of Object.entries(history.joints)) {
    const robot = robots.get(Number(number));
    if (!robot) continue;
    robot.history = samples.map((joints, i) => ({ time: history.time[i], joints }));
  }
}

function show(state) {
  updates++;
  document.body.dataset.updates = updates;
  const title = state.source + " live view";
  setText("title", title);
  if (document.title !== title) document.title = title;
  setText("clock", "t = " + state.time.toFixed(1) + " s");
  for (const r of state.robots) if (!robots.has(r.robot)) robots.set(r.robot, robotCard(r.robot));
  if (state.history) takeHistory(state.history);
  for (const r of state.robots) showRobot(state, r);
  showLamps("do", state.io.digitalOutputs);
  showLamps("di", state.io.digitalInputs);
  showAnalog("ao", state.io.analogOutputs);
  showAnalog("ai", state.io.analogInputs);
  showFrames(state.frames);
}

// The first paint, before any event: the page's own copy of the state.
const initial = JSON.parse(document.getElementById("initial-state").textContent);
if (initial && initial.robots) {
  show(initial);
  document.body.dataset.initial = "shown";
}

const source = new EventSource("/events");
source.addEventListener("state", event => show(JSON.parse(event.data)));
source.onopen = () => { setText("link", "live"); document.getElementById("link").classList.add("up"); };
source.onerror = () => { setText("link", "disconnected"); document.getElementById("link").classList.remove("up"); };
