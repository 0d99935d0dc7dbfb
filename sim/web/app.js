// The live view's script: follows the server-sent events "state" of /events (the JSON of
// /state, without what this page has already had) and draws them.
"use strict";

const HISTORY_SECONDS = 30;
const MAX_FRAME_ROWS = 200;
const MODES = ["teach", "remote", "run"];
const COORDS = ["joint", "base", "tool", "user", "world"];
const COLORS = ["#e03131", "#2f9e44", "#1971c2", "#f08c00", "#9c36b5", "#0c8599", "#5c5f66"];

const robots = new Map();  // number -> {elements, history, text}
let updates = 0;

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
       el("span", { id: p + "-line" }, "0"), " (", el("span", { id: p + "-state" }, "idle"), ")"),
    el("ol", { class: "program", id: p + "-program" }));
  document.getElementById("robots").append(card);
  return { history: [], version: -1, line: 0 };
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
    robot.history.forEach((sample, i) => {
      const v = sample.joints[j];
      if (v === null) return;
      if (i === 0) ctx.moveTo(x(sample.time), y(v)); else ctx.lineTo(x(sample.time), y(v));
    });
    ctx.stroke();
  }
}

function showProgram(number, robot, program) {
  const p = "r" + number;
  const list = document.getElementById(p + "-program");
  if (program.text !== undefined && program.version !== robot.version) {
    robot.version = program.version;
    list.replaceChildren(...program.text.map((text, i) => el("li", {}, el("span", {}, String(i + 1)), text)));
    if (program.lines > program.text.length) {
      list.append(el("li", {}, el("span", {}, "\u2026"), (program.lines - program.text.length) + " more lines"));
    }
    robot.line = -1;
  }
  setText(p + "-job", program.job || "none");
  setText(p + "-line", program.line);
  setText(p + "-state", program.state);
  if (robot.line !== program.line) {
    const old = list.querySelector("li.current");
    if (old) old.classList.remove("current");
    const current = list.children[program.line - 1];
    if (current && program.line > 0) {
      current.classList.add("current");
      current.scrollIntoView({ block: "nearest" });
    }
    robot.line = program.line;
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
  robot.history.push({ time: state.time, joints: r.joints });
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
  for (const f of frames) {
    body.append(el("tr", { class: f.level },
      el("td", {}, f.time.toFixed(2)),
      el("td", {}, f.service + "#" + f.connection),
      el("td", { class: f.dir }, f.dir === "send" ? "\u2190 send" : "\u2192 recv"),
      el("td", {}, f.code),
      el("td", { class: "json", title: f.json }, f.json + (f.cut ? " \u2026" : ""))));
  }
  while (body.children.length > MAX_FRAME_ROWS) body.firstChild.remove();
  if (frames.length) setText("frame-count", "last " + body.children.length + ", #" + frames[frames.length - 1].seq);
  if (atEnd) box.scrollTop = box.scrollHeight;
}

function show(state) {
  updates++;
  document.body.dataset.updates = updates;
  setText("clock", "t = " + state.time.toFixed(1) + " s");
  for (const r of state.robots) showRobot(state, r);
  showLamps("do", state.io.digitalOutputs);
  showLamps("di", state.io.digitalInputs);
  showAnalog("ao", state.io.analogOutputs);
  showAnalog("ai", state.io.analogInputs);
  showFrames(state.frames);
}

const source = new EventSource("/events");
source.addEventListener("state", event => show(JSON.parse(event.data)));
source.onopen = () => { setText("link", "live"); document.getElementById("link").classList.add("up"); };
source.onerror = () => { setText("link", "disconnected"); document.getElementById("link").classList.remove("up"); };
