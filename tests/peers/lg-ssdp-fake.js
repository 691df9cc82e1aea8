// A fake LG webOS television's SSDP side for the tests: announces and answers searches for
// its second-screen service and serves its device description over http.
//
//   node lg-ssdp-fake.js --address 10.77.0.1 --uuid 1234 [--port 56790] [--location URL]
//        [--name "Living Room"]
//
// The description is served at http://<address>:<port>/desc.xml; --location announces another
// URL instead (a responder that points elsewhere). Reports on stdout, one JSON object per
// line: {"event":"ready"} and {"event":"http","url"} for every description request.
// Takes commands on stdin, one JSON object per line:
//   {"cmd":"bye"}   says goodbye (ssdp:byebye) and stops announcing
// Ends when stdin closes.
const http = require('http');
const readline = require('readline');
const { Server } = require('node-ssdp');

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
};
const address = option('--address', '127.0.0.1');
const port = Number(option('--port', '56790'));
const uuid = option('--uuid', '1234');
const name = option('--name', 'Living Room');
const location = option('--location', `http://${address}:${port}/desc.xml`);
const serviceType = 'urn:lge-com:service:webos-second-screen:1';
const report = (object) => process.stdout.write(JSON.stringify(object) + '\n');

const description = ['<?xml version="1.0" encoding="utf-8"?>',
  '<root xmlns="urn:schemas-upnp-org:device-1-0">',
  '  <specVersion><major>1</major><minor>0</minor></specVersion>',
  '  <device>',
  '    <deviceType>urn:schemas-upnp-org:device:Basic:1</deviceType>',
  `    <friendlyName>\n      ${name}\n    </friendlyName>`,
  '    <manufacturer>LG Electronics</manufacturer>',
  '    <modelDescription>LG WebOSTV</modelDescription>',
  '    <modelName>OLED55C9</modelName>',
  '    <modelNumber>1.0</modelNumber>',
  `    <UDN>uuid:${uuid}</UDN>`,
  '    <serviceList>',
  `      <service><serviceType>${serviceType}</serviceType><serviceId>urn:lge-com:serviceId:webos-second-screen-3000-3001</serviceId></service>`,
  '      <service><serviceType>urn:schemas-upnp-org:service:Other:1</serviceType><serviceId>other</serviceId></service>',
  '    </serviceList>',
  '  </device>',
  '</root>', ''].join('\n');

const web = http.createServer((req, res) => {
  report({ event: 'http', url: req.url });
  res.writeHead(200, { 'Content-Type': 'text/xml; charset="utf-8"' });
  res.end(description);
});

const ssdp = new Server({ location, udn: `uuid:${uuid}`, adInterval: 2000, ssdpSig: 'WebOS/1.5 UPnP/1.0 webOSTV/1.0' });
ssdp.addUSN(serviceType);

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const command = JSON.parse(line);
  if (command.cmd === 'bye') {
    // The goodbye goes out before the sockets close.
    ssdp._stopAdLoop();
    ssdp.advertise(false);
    setTimeout(() => { ssdp._stop(); report({ event: 'done', cmd: command.cmd }); }, 300);
    return;
  }
  report({ event: 'done', cmd: command.cmd });
}).on('close', () => process.exit(0));

web.listen(port, address, () => ssdp.start().then(() => report({ event: 'ready' }), (e) => {
  process.stderr.write(`ssdp: ${e}\n`);
  process.exit(1);
}));
