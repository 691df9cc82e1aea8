// A fake of the maker's cloud relay for the tests: a WebSocket server on loopback that records
// every text frame a client sends and sends what the test scripts (peer lists, joined peers,
// player descriptions and states, lost connections: any JSON object).
//
//   node relay-fake.js --host 127.0.0.9 [--port 0] [--hold]
//
// --hold keeps every opening handshake waiting until the test says "accept" or "reject".
// Reports on stdout, one JSON object per line: {"event":"ready","port"}, {"event":"upgrade"}
// when a handshake arrives, {"event":"connected"}, {"event":"message","text"} for every text
// frame received, {"event":"closed"}.
// Takes commands on stdin, one JSON object per line, each answered {"event":"done","cmd"}:
//   {"cmd":"accept"} / {"cmd":"reject"}   answers the waiting handshakes (--hold)
//   {"cmd":"send","message":{...}}        sends the object to every client as one text frame
//   {"cmd":"read","bytesPerSecond":n}     reads at most n bytes a second (0: reads freely)
//   {"cmd":"read","paused":true}          stops reading until the next "read"
//   {"cmd":"drop"}                        closes every connection
// Ends when stdin closes.
const http = require('http');
const readline = require('readline');
const { WebSocketServer } = require('ws');

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
};
const host = option('--host', '127.0.0.1');
const hold = args.includes('--hold');
const report = (object) => process.stdout.write(JSON.stringify(object) + '\n');

const server = http.createServer();
const waiting = [];
const wss = new WebSocketServer({
  server,
  verifyClient: (info, done) => {
    report({ event: 'upgrade' });
    if (hold) waiting.push(done); else done(true);
  },
});
const sockets = new Set();
let budget = 0;  // bytes a second; 0 reads freely
let paused = false;

// Slow reading: the socket is paused and let read for a tenth of a second's budget at a time.
setInterval(() => {
  for (const ws of sockets) {
    const raw = ws._socket;
    if (!raw) continue;
    if (paused) { raw.pause(); continue; }
    if (budget === 0) { raw.resume(); continue; }
    const start = raw.bytesRead;
    raw.resume();
    const limit = budget / 10;
    const check = () => {
      if (raw.bytesRead - start >= limit) raw.pause(); else setImmediate(check);
    };
    check();
  }
}, 100);

wss.on('connection', (ws) => {
  sockets.add(ws);
  report({ event: 'connected' });
  ws.on('message', (data, isBinary) => {
    if (!isBinary) report({ event: 'message', text: data.toString('utf8') });
  });
  ws.on('close', () => { sockets.delete(ws); report({ event: 'closed' }); });
  ws.on('error', () => {});
});

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const command = JSON.parse(line);
  if (command.cmd === 'accept' || command.cmd === 'reject') {
    while (waiting.length > 0) {
      const done = waiting.shift();
      if (command.cmd === 'accept') done(true); else done(false, 403, 'Forbidden');
    }
  } else if (command.cmd === 'send') {
    for (const ws of sockets) ws.send(JSON.stringify(command.message));
  } else if (command.cmd === 'read') {
    budget = Number(command.bytesPerSecond) || 0;
    paused = command.paused === true;
    if (budget > 0 || paused) for (const ws of sockets) if (ws._socket) ws._socket.pause();
  } else if (command.cmd === 'drop') {
    for (const ws of sockets) ws.terminate();
  }
  report({ event: 'done', cmd: command.cmd });
}).on('close', () => process.exit(0));

server.listen(Number(option('--port', '0')), host, () => report({ event: 'ready', port: server.address().port }));
