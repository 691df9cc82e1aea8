#!/usr/bin/env node
// A fake Cast device for tests: a Cast V2 server (TLS, the npm castv2 Server) that answers the
// receiver and media messages like a device running a receiver application, and the device
// description on an HTTP port of its own. Listens on the given loopback address only and ends
// when its standard input closes.
//
//   node cast-receiver.js --host 127.0.0.1 --cert c.pem --key k.pem [--http-port 8008]
//
// Standard output, one JSON object per line:
//   {"event":"ready","castPort":N,"httpPort":M}
//   {"event":"message","ns":...,"source":...,"destination":...,"data":<parsed JSON or text>}
//   {"event":"fetched","url":...,"status":N,"bytes":"<hex of the first bytes>"}
//   {"event":"connected"} / {"event":"closed"}  a sender connection opened / ended
//   {"event":"sent","data":...}               each answer, when CAST_RECEIVER_TRACE is set
// Commands, one JSON object per line on standard input or as the body of POST /control on
// the HTTP port (answered "ok" once applied):
//   {"cmd":"drop"}                           closes every sender connection
//   {"cmd":"set","key":K,"value":V}          loadState (player state after LOAD, "PLAYING"),
//                                            launch ("ok" or "error"), description ("ok",
//                                            "fail": the connection is cut, "garbage": not XML),
//                                            accept (false: new sender connections are cut)
//   {"cmd":"send","ns":NS,"source":S,"destination":D,"data":OBJ}   to every sender
//   {"cmd":"status","data":OBJ}              a MEDIA_STATUS element sent unasked to every sender
'use strict';
const fs = require('fs');
const http = require('http');
const readline = require('readline');
const Server = require('castv2').Server;

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const host = args.host || '127.0.0.1';
const httpPort = Number(args['http-port'] || 8008);
// How much of a loaded stream is read before it is reported: a few framed records' headers.
const kFetchBytes = Number(args['fetch-bytes'] || 256);

const NS = {
  connection: 'urn:x-cast:com.google.cast.tp.connection',
  heartbeat: 'urn:x-cast:com.google.cast.tp.heartbeat',
  receiver: 'urn:x-cast:com.google.cast.receiver',
  media: 'urn:x-cast:com.google.cast.media',
};
const kTransportId = 'transport-1';
const settings = { loadState: 'PLAYING', launch: 'ok', description: 'ok', accept: true };
let runningApp = null;  // the launched application id
let media = null;       // {contentId, contentType, playerState, currentTime, sessionId}
let nextSessionId = 1;

function out(object) { process.stdout.write(JSON.stringify(object) + '\n'); }

const server = new Server({ key: fs.readFileSync(args.key), cert: fs.readFileSync(args.cert) });

function receiverStatus(requestId) {
  const applications = runningApp ? [{
    appId: runningApp, displayName: 'Receiver', namespaces: [{ name: NS.media }],
    sessionId: 'session-1', statusText: 'Running', transportId: kTransportId,
  }] : [];
  return { type: 'RECEIVER_STATUS', requestId: requestId || 0,
           status: { applications, isActiveInput: true, isStandBy: false, volume: { level: 0.5, muted: false } } };
}

function mediaStatus(requestId, extra) {
  const status = media ? [Object.assign({
    mediaSessionId: media.sessionId, playbackRate: 1, playerState: media.playerState,
    currentTime: media.currentTime, volume: { level: 1, muted: false },
    media: { contentId: media.contentId, contentType: media.contentType, streamType: 'LIVE', duration: 120 },
  }, extra || {})] : [];
  return { type: 'MEDIA_STATUS', requestId: requestId || 0, status };
}

function fetchStream(url) {
  const request = http.get(url, (response) => {
    let bytes = Buffer.alloc(0);
    let reported = false;
    const report = () => {
      if (reported) return;
      reported = true;
      out({ event: 'fetched', url, status: response.statusCode, bytes: bytes.toString('hex') });
      request.destroy();
    };
    response.on('data', (chunk) => {
      bytes = Buffer.concat([bytes, chunk]);
      if (bytes.length >= kFetchBytes) report();
    });
    response.on('end', report);
    response.on('error', report);
  });
  request.on('error', (error) => out({ event: 'fetched', url, status: 0, error: String(error) }));
}

server.on('message', (client, source, destination, ns, data) => {
  let message = data;
  try { message = JSON.parse(data); } catch (e) { /* reported as text */ }
  out({ event: 'message', ns, source, destination, data: message });
  const reply = (object) => {
    if (process.env.CAST_RECEIVER_TRACE) out({ event: 'sent', data: object });
    server.send(client, destination, source, ns, JSON.stringify(object));
  };
  if (ns === NS.heartbeat && message.type === 'PING') reply({ type: 'PONG' });
  if (ns === NS.receiver) {
    if (message.type === 'LAUNCH') {
      if (settings.launch === 'error') { reply({ type: 'LAUNCH_ERROR', reason: 'NOT_FOUND', requestId: message.requestId }); return; }
      runningApp = message.appId;
      reply(receiverStatus(message.requestId));
    } else if (message.type === 'STOP') {
      runningApp = null;
      media = null;
      reply(receiverStatus(message.requestId));
    } else if (message.type === 'GET_STATUS') {
      reply(receiverStatus(message.requestId));
    }
  }
  if (ns === NS.media && destination === kTransportId) {
    if (message.type === 'LOAD') {
      media = { contentId: message.media.contentId, contentType: message.media.contentType,
                playerState: settings.loadState, currentTime: 0, sessionId: nextSessionId++ };
      fetchStream(message.media.contentId);
    } else if (media && message.type === 'PLAY') {
      media.playerState = 'PLAYING';
    } else if (media && message.type === 'PAUSE') {
      media.playerState = 'PAUSED';
    } else if (media && message.type === 'SEEK') {
      media.currentTime = message.currentTime;
    } else if (media && message.type === 'STOP') {
      media.playerState = 'IDLE';
      reply(mediaStatus(message.requestId, { idleReason: 'CANCELLED' }));
      return;
    }
    reply(mediaStatus(message.requestId));
  }
});

const descriptionServer = http.createServer((request, response) => {
  if (request.url === '/control' && request.method === 'POST') {
    let body = '';
    request.on('data', (chunk) => { body += chunk; });
    request.on('end', () => { handleCommand(body); response.end('ok'); });
    return;
  }
  if (request.url !== '/ssdp/device-desc.xml' || settings.description === 'fail') {
    request.socket.destroy();
    return;
  }
  if (settings.description === 'garbage') { response.end('not xml at all'); return; }
  response.setHeader('Content-Type', 'application/xml');
  response.end('<?xml version="1.0"?>\n<root xmlns="urn:schemas-upnp-org:device-1-0"><device>' +
               '<friendlyName> Living Room TV </friendlyName><modelName>Chromecast</modelName>' +
               '<manufacturer>Google Inc.</manufacturer><UDN>uuid:cafe-0001</UDN></device></root>\n');
});

function handleCommand(line) {
  let command;
  try { command = JSON.parse(line); } catch (e) { return; }
  if (command.cmd === 'set') settings[command.key] = command.value;
  if (command.cmd === 'drop') for (const id in server.clients) server.clients[id].socket.destroy();
  if (command.cmd === 'send') {
    for (const id in server.clients) server.send(id, command.source, command.destination, command.ns, JSON.stringify(command.data));
  }
  if (command.cmd === 'status' && media) {
    Object.assign(media, command.data);
    for (const id in server.clients) server.send(id, kTransportId, '*', NS.media, JSON.stringify(mediaStatus(0)));
  }
  out({ event: 'done', cmd: command.cmd });
}

const input = readline.createInterface({ input: process.stdin });
input.on('line', handleCommand);
input.on('close', () => process.exit(0));

server.server.on('secureConnection', (socket) => {
  out({ event: 'connected' });
  socket.on('close', () => out({ event: 'closed' }));
  if (!settings.accept) socket.destroy();
});
// castv2 reads its protocol description asynchronously and throws on records that arrive
// before that: listen only once it can encode one.
const proto = require('castv2/lib/proto');
function whenProtocolLoaded(then) {
  try {
    proto.CastMessage.serialize({ protocolVersion: 0, sourceId: 's', destinationId: 'd', namespace: 'n', payloadType: 0 });
    then();
  } catch (e) {
    setTimeout(() => whenProtocolLoaded(then), 10);
  }
}

whenProtocolLoaded(() => server.listen(0, host, () => {
  descriptionServer.listen(httpPort, host, () => {
    out({ event: 'ready', castPort: server.server.address().port, httpPort: descriptionServer.address().port });
  });
}));
