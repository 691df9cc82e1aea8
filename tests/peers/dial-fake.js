// A fake DIAL server for the tests: GET /apps/<name> answers the application's state as a
// DIAL service document (<state>stopped|running</state>), or 404 for an unknown application;
// POST /apps/<name> launches it (201).
//
//   node dial-fake.js --host 127.0.0.8 --port 56789 --app net.orvant.mirror=stopped
//
// Reports on stdout, one JSON object per line: {"event":"ready"} and {"event":"http","method",
// "url"} for every request. Takes commands on stdin, one JSON object per line:
//   {"cmd":"set","app":"<name>","state":"running"|"stopped"|null}   (null: unknown, 404)
//   {"cmd":"set","runOnLaunch":bool}   whether a POST makes the application run
//   {"cmd":"set","down":bool}          whether requests are cut off without an answer
// Ends when stdin closes.
const http = require('http');
const readline = require('readline');

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
};
const apps = {};
for (let i = 0; i < args.length; ++i)
  if (args[i] === '--app') {
    const [name, state] = args[i + 1].split('=');
    apps[name] = state === 'null' ? null : state;  // null: an application the television does not know
  }
const settings = { runOnLaunch: false, down: false };
const report = (object) => process.stdout.write(JSON.stringify(object) + '\n');
const escape = (text) => text.replace(/[<>&"]/g, (c) => ({ '<': '&lt;', '>': '&gt;', '&': '&amp;', '"': '&quot;' })[c]);

const server = http.createServer((req, res) => {
  report({ event: 'http', method: req.method, url: req.url });
  if (settings.down) {
    req.socket.destroy();
    return;
  }
  const match = /^\/apps\/([^/?]+)$/.exec(req.url);
  const name = match ? decodeURIComponent(match[1]) : null;
  if (!name || !(name in apps) || apps[name] === null) {
    res.writeHead(404);
    res.end();
    return;
  }
  if (req.method === 'GET') {
    res.writeHead(200, { 'Content-Type': 'application/xml' });
    res.end(['<?xml version="1.0" encoding="UTF-8"?>',
      '<service xmlns="urn:dial-multiscreen-org:schemas:dial" dialVer="1.7">',
      `  <name>${escape(name)}</name>`, '  <options allowStop="true"/>', `  <state>${apps[name]}</state>`,
      '</service>', ''].join('\n'));
  } else if (req.method === 'POST') {
    if (settings.runOnLaunch) apps[name] = 'running';
    res.writeHead(201, { 'Location': `http://${req.headers.host}/apps/${name}/run` });
    res.end();
  } else {
    res.writeHead(405);
    res.end();
  }
});

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const command = JSON.parse(line);
  if (command.cmd === 'set') {
    if ('app' in command) apps[command.app] = command.state;
    if ('runOnLaunch' in command) settings.runOnLaunch = command.runOnLaunch;
    if ('down' in command) settings.down = command.down;
  }
  report({ event: 'done', cmd: command.cmd });
}).on('close', () => process.exit(0));

server.listen(Number(option('--port', '56789')), option('--host', '127.0.0.1'), () => report({ event: 'ready' }));
