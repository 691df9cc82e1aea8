// A fake Samsung Tizen television for the tests: its REST interface for applications and the
// maker's receiver app, which connects back to the sender's WebSocket server once launched.
//
//   node samsung-tv-fake.js --host 127.0.0.8 --app Qh7WkP2xLd.Orvantide --store 3209404655129
//
// REST on <host>:8001, "/api/v2/applications/<id>":
//   GET <app>   200 with the app's record when installed, else 404 "Not found error."
//   POST <app>  200 "true" and the app starts (when installed), else 404 "Not found error."
//   PUT <store> 200 "true": the store page opens
// Reports on stdout, one JSON object per line: {"event":"ready"}, {"event":"http","method",
// "url","contentType","charset"} per request, {"event":"open"} when the app connected,
// {"event":"recv","message":{...}} per message the app got.
// Commands on stdin, one JSON object per line (each answered with {"event":"done"}):
//   {"cmd":"set","installed":bool}       whether the app is installed
//   {"cmd":"set","installAfter":n}       the app counts as installed from the n-th GET on
//   {"cmd":"set","status":401}           every request is refused with this status
//   {"cmd":"set","down":bool}            requests are cut off without an answer
//   {"cmd":"set","server":"ws://..."}    where the app connects (what the rendezvous tells it)
//   {"cmd":"set","cmaf":bool}            whether the app reports "isCMAF"
//   {"cmd":"reconnect"}                  the app drops its connection and connects again
// Ends when stdin closes.
const http = require('http');
const readline = require('readline');
const WebSocket = require('ws');

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
};
const host = option('--host', '127.0.0.1');
const app = option('--app', 'Qh7WkP2xLd.Orvantide');
const store = option('--store', '3209404655129');
const settings = { installed: false, installAfter: 0, status: 0, down: false, server: null, cmaf: false };
let gets = 0;
let socket = null;
const report = (object) => process.stdout.write(JSON.stringify(object) + '\n');
const installed = () => settings.installed || (settings.installAfter > 0 && gets >= settings.installAfter);

const reply = (res, status, body) => {
  res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8' });
  res.end(body);
};

// The receiver app: announces itself with "none", loads on LOAD, plays on PLAY.
const sendStatus = (message) => {
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify({ uuid: host, message }));
};
const connectApp = () => {
  if (!settings.server) return;
  const ws = new WebSocket(settings.server, { localAddress: host });
  socket = ws;
  ws.on('open', () => {
    report({ event: 'open' });
    sendStatus({ status: 'none', isCMAF: settings.cmaf, rotation: false });
  });
  ws.on('message', (data) => {
    let message;
    try {
      message = JSON.parse(data.toString());
    } catch (e) {
      report({ event: 'text', text: data.toString() });
      return;
    }
    report({ event: 'recv', message });
    const next = { LOAD: 'ready', PLAY: 'playing', PAUSE: 'paused', STOP: 'stopped' }[message.instruction];
    if (next) sendStatus({ status: next });
  });
  ws.on('error', (e) => report({ event: 'error', error: String(e) }));
};

const server = http.createServer((req, res) => {
  report({ event: 'http', method: req.method, url: req.url, contentType: req.headers['content-type'] || null,
    charset: req.headers['charset'] || null });
  if (settings.down) {
    req.socket.destroy();
    return;
  }
  if (settings.status) {
    reply(res, settings.status, JSON.stringify({ message: 'Unauthorized' }));
    return;
  }
  const match = /^\/api\/v2\/applications\/([^/?]+)$/.exec(req.url);
  const id = match ? decodeURIComponent(match[1]) : null;
  const notFound = () => reply(res, 404, JSON.stringify({ code: 404, message: 'Not found error.', status: 404 }));
  if (req.method === 'GET' && id === app) {
    ++gets;
    if (!installed()) return notFound();
    reply(res, 200, JSON.stringify({ id: app, name: 'Orvantide', running: false, version: '1.0.0', visible: true }));
  } else if (req.method === 'POST' && id === app) {
    if (!installed()) return notFound();
    reply(res, 200, 'true');
    connectApp();
  } else if (req.method === 'PUT' && id === store) {
    reply(res, 200, 'true');
  } else {
    notFound();
  }
});

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const command = JSON.parse(line);
  if (command.cmd === 'set') {
    for (const key of Object.keys(settings))
      if (key in command) settings[key] = command[key];
  } else if (command.cmd === 'reconnect') {
    if (socket) socket.terminate();
    connectApp();
  }
  report({ event: 'done', cmd: command.cmd });
}).on('close', () => {
  if (socket) socket.terminate();
  server.close();
  process.exit(0);
});

server.listen(8001, host, () => report({ event: 'ready' }));
