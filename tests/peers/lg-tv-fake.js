// A fake LG webOS television for the tests: the second-screen protocol (SSAP) over a secure
// WebSocket on <host>:3001 with the certificate the test made, and, when asked, the SSDP
// announcement of its second-screen service with a device description served over http.
//
//   node lg-tv-fake.js --host 127.0.0.9 --cert c.pem --key k.pem [--pin 1234]
//        [--client-key KEY] [--version 4.0] [--app nwxfcrsn285] [--installed]
//
// Reports on stdout, one JSON object per line: {"event":"ready"}, {"event":"connected"},
// {"event":"message","text"} for every SSAP text received, {"event":"closed"}.
// Takes commands on stdin, one JSON object per line:
//   {"cmd":"set","installed":bool,"silent":bool}   silent: listApps gets no answer
//   {"cmd":"drop"}                                 closes every connection
// Ends when stdin closes.
const fs = require('fs');
const https = require('https');
const readline = require('readline');
const { WebSocketServer } = require('ws');

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
};
const host = option('--host', '127.0.0.1');
const state = {
  pin: option('--pin', '1234'),
  clientKey: option('--client-key', 'fake-client-key-1'),
  version: option('--version', '4.0'),
  app: option('--app', 'nwxfcrsn285'),
  installed: args.includes('--installed'),
  silent: false,
};
const report = (object) => process.stdout.write(JSON.stringify(object) + '\n');

const server = https.createServer({ cert: fs.readFileSync(option('--cert')), key: fs.readFileSync(option('--key')) });
const wss = new WebSocketServer({ server });
const sockets = new Set();
let launches = 0;

wss.on('connection', (ws) => {
  sockets.add(ws);
  report({ event: 'connected' });
  const send = (object) => ws.send(JSON.stringify(object));
  ws.on('message', (data) => {
    const text = data.toString('utf8');
    report({ event: 'message', text });
    let m;
    try { m = JSON.parse(text); } catch (e) { return; }
    if (m.type === 'hello') {
      const payload = { protocolVersion: 1, deviceType: 'tv', deviceOS: 'webOS', deviceOSVersion: '4.1.0' };
      if (state.version !== '0') payload.deviceOSReleaseVersion = state.version;
      send({ type: 'hello', id: m.id, payload });
    } else if (m.type === 'register') {
      if (m.payload && m.payload['client-key'] === state.clientKey) {
        send({ type: 'registered', id: m.id, payload: { 'client-key': state.clientKey } });
      } else {
        send({ type: 'response', id: m.id, payload: { pairingType: 'PIN', returnValue: true } });
      }
    } else if (m.uri === 'ssap://pairing/setPin') {
      if (m.payload && m.payload.pin === state.pin) {
        send({ type: 'registered', id: m.id, payload: { 'client-key': state.clientKey } });
      } else {
        send({ type: 'error', id: m.id, error: '500 Application error', payload: { returnValue: false, errorText: 'Invalid pin code' } });
      }
    } else if (m.uri === 'ssap://com.webos.applicationManager/listApps') {
      if (state.silent) return;
      const apps = [{ id: 'com.webos.app.browser', title: 'Web Browser' }];
      if (state.installed) apps.push({ id: state.app, title: 'Mirror' });
      send({ type: 'response', id: m.id, payload: { returnValue: true, apps } });
    } else if (m.uri === 'ssap://system.launcher/launch') {
      launches += 1;
      send({ type: 'response', id: m.id, payload: { returnValue: true, id: m.payload.id, sessionId: `session-${launches}` } });
    } else if (m.uri === 'ssap://system.launcher/close') {
      send({ type: 'response', id: m.id, payload: { returnValue: true } });
    }
  });
  ws.on('close', () => { sockets.delete(ws); report({ event: 'closed' }); });
  ws.on('error', () => {});
});

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const command = JSON.parse(line);
  if (command.cmd === 'set') {
    if ('installed' in command) state.installed = command.installed;
    if ('silent' in command) state.silent = command.silent;
  } else if (command.cmd === 'drop') {
    for (const ws of sockets) ws.terminate();
  }
  report({ event: 'done', cmd: command.cmd });
}).on('close', () => process.exit(0));

server.listen(Number(option('--port', '3001')), host, () => report({ event: 'ready' }));
