// A fake Roku player for the tests: the External Control Protocol on <host>:8060 and the
// receiver channel's command link on <host>:54321, both on one loopback address.
//
//   node roku-fake.js --host 127.0.0.7 [--channel 4321] [--installed] [--uuid roku-uuid]
//
// GET / answers the player's UPnP device description (device type urn:roku-com:device:player).
//
// Reports on stdout, one JSON object per line: {"event":"ready"}, {"event":"http","method",
// "url"} for every ECP request, {"event":"connected"} when the command link opens and
// {"event":"command","text"} for every chunk of commands it receives.
// Takes commands on stdin, one JSON object per line:
//   {"cmd":"set","installed":bool,"down":bool,"launchStatus":int,"installStatus":int}
//   {"cmd":"emit","text":"..."}   writes the text on every open command link
//   {"cmd":"drop"}                closes every open command link
// Ends when stdin closes.
const http = require('http');
const net = require('net');
const readline = require('readline');

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
};
const host = option('--host', '127.0.0.1');
const channel = option('--channel', '4321');
const uuid = option('--uuid', 'roku-uuid');
const state = { installed: args.includes('--installed'), down: false, launchStatus: 200, installStatus: 200 };
const links = new Set();
const report = (object) => process.stdout.write(JSON.stringify(object) + '\n');

const ecp = http.createServer((req, res) => {
  report({ event: 'http', method: req.method, url: req.url });
  if (state.down) {  // a player that stopped answering
    req.socket.destroy();
    return;
  }
  if (req.method === 'GET' && req.url === '/') {
    res.writeHead(200, { 'Content-Type': 'text/xml; charset="utf-8"' });
    res.end(['<?xml version="1.0" encoding="UTF-8" ?>',
      '<root xmlns="urn:schemas-upnp-org:device-1-0">',
      '<specVersion><major>1</major><minor>0</minor></specVersion>',
      '<device><deviceType>urn:roku-com:device:player:1-0</deviceType>',
      '<friendlyName>Living Room</friendlyName><manufacturer>Roku</manufacturer>',
      '<modelName>Roku Express</modelName>', `<UDN>uuid:${uuid}</UDN>`,
      '<serviceList><service><serviceType>urn:roku-com:service:ecp:1</serviceType>',
      '<serviceId>urn:roku-com:serviceId:ecp1-0</serviceId><controlURL/><eventSubURL/>',
      '<SCPDURL>ecp_SCPD.xml</SCPDURL></service></serviceList></device></root>', ''].join('\n'));
  } else if (req.method === 'GET' && req.url === '/ecp_SCPD.xml') {
    res.writeHead(200, { 'Content-Type': 'text/xml; charset="utf-8"' });
    res.end('<?xml version="1.0" encoding="UTF-8" ?>\n<scpd xmlns="urn:schemas-upnp-org:service-1-0">' +
      '<specVersion><major>1</major><minor>0</minor></specVersion><actionList/><serviceStateTable/></scpd>\n');
  } else if (req.method === 'GET' && req.url === '/query/apps') {
    const apps = ['<?xml version="1.0" encoding="UTF-8" ?>', '<apps>',
      '\t<app id="31012" type="menu" version="1.9.0">Home</app>'];
    if (state.installed) apps.push(`\t<app id="${channel}" type="appl" version="2.1.0">Mirror</app>`);
    apps.push('</apps>', '');
    res.writeHead(200, { 'Content-Type': 'text/xml; charset="utf-8"' });
    res.end(apps.join('\n'));
  } else if (req.method === 'POST' && req.url.startsWith('/install/')) {
    res.writeHead(state.installStatus);
    res.end();
  } else if (req.method === 'POST' && req.url.startsWith('/launch/')) {
    res.writeHead(state.launchStatus);
    res.end();
  } else {
    res.writeHead(404);
    res.end();
  }
});

const link = net.createServer((socket) => {
  links.add(socket);
  report({ event: 'connected' });
  socket.on('data', (data) => report({ event: 'command', text: data.toString('utf8') }));
  socket.on('close', () => links.delete(socket));
  socket.on('error', () => {});
});

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const command = JSON.parse(line);
  if (command.cmd === 'set') Object.assign(state, command, { cmd: undefined });
  if (command.cmd === 'emit') for (const socket of links) socket.write(command.text);
  if (command.cmd === 'drop') for (const socket of links) socket.destroy();
  report({ event: 'done', cmd: command.cmd });
}).on('close', () => process.exit(0));

let listening = 0;
const ready = () => { if (++listening === 2) report({ event: 'ready' }); };
ecp.listen(8060, host, ready);
link.listen(54321, host, ready);
