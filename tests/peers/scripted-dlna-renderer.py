#!/usr/bin/python3
"""A DLNA media renderer whose answers a test scripts (runs inside a test namespace).

    scripted-dlna-renderer.py ADDR UUID NAME [RULE...]

It answers M-SEARCHes on 239.255.255.250:1900 via ADDR for media renderers and root devices,
serves its description and service descriptions, and answers SOAP actions from a small
transport state (SetAVTransportURI loads, Play plays, Pause pauses, Stop stops; the position
moves while playing). Its model name is "GMediaRender", so a test home made by
gmediarender_capabilities.py knows it. Each RULE changes one action:

    ACTION=CODE            a SOAP fault with that UPnP error code (and its usual text)
    ACTION=CODE@playing    the same, only while the transport plays
    ACTION=http401         a bare HTTP 401 (no SOAP body), as a television that refuses the
                           control point; also with "@playing"
    ACTION=ignore          answered with success, but the state does not change
    ACTION=silent          never answered (the connection stays open)
    SetAVTransportURI=checkmime
                           before answering, asks the server for the URI as a strict
                           renderer does: a HEAD (curl) and the first bytes of a GET; prints
                           "mime didl=TYPE head=TYPE get=TYPE packet=188|192|?" and refuses with
                           714 "Illegal MIME-type" when the DIDL's protocolInfo names another
                           type than the answers
    MODEL=NAME             the model name instead of "GMediaRender" (the capability list's
                           alias rules read it)

Every action received is printed as one line "ACTION" on standard output.
"""
import http.client
import re
import socket
import struct
import subprocess
import sys
import urllib.parse
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

GROUP = "239.255.255.250"
PORT = 49494
REASONS = {401: "Unauthorized", 701: "Transition not available", 705: "Transport is locked",
           714: "Illegal MIME-type", 716: "Resource not found"}
SERVICES = [("AVTransport", ["SetAVTransportURI", "Play", "Pause", "Stop", "Seek", "GetTransportInfo",
                             "GetPositionInfo", "GetMediaInfo", "GetCurrentTransportActions"]),
            ("ConnectionManager", ["GetProtocolInfo"]),
            ("RenderingControl", ["GetVolume", "SetVolume", "GetMute", "SetMute"])]

addr, uuid, name = sys.argv[1], sys.argv[2], sys.argv[3]
rules = dict(rule.split("=", 1) for rule in sys.argv[4:])
model = rules.pop("MODEL", "GMediaRender")
state = {"transport": "NO_MEDIA_PRESENT", "uri": "", "started": 0.0, "offset": 0.0}
lock = threading.Lock()


def description():
    services = "".join(
        f"<service><serviceType>urn:schemas-upnp-org:service:{s}:1</serviceType>"
        f"<serviceId>urn:upnp-org:serviceId:{s}</serviceId><SCPDURL>/{s}.xml</SCPDURL>"
        f"<controlURL>/control/{s}</controlURL><eventSubURL>/event/{s}</eventSubURL></service>"
        for s, _ in SERVICES)
    return (f'<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><specVersion><major>1'
            f'</major><minor>0</minor></specVersion><device><deviceType>urn:schemas-upnp-org:device:'
            f'MediaRenderer:1</deviceType><friendlyName>{name}</friendlyName><manufacturer>Scripted'
            f'</manufacturer><modelName>{model}</modelName><modelNumber>0.1</modelNumber>'
            f'<UDN>uuid:{uuid}</UDN><serviceList>{services}</serviceList></device></root>')


def scpd(actions):
    listed = "".join(f"<action><name>{a}</name></action>" for a in actions)
    variables = ('<stateVariable sendEvents="no"><name>Volume</name><dataType>ui2</dataType>'
                 '<allowedValueRange><minimum>0</minimum><maximum>100</maximum></allowedValueRange>'
                 '</stateVariable>')
    return (f'<?xml version="1.0"?><scpd xmlns="urn:schemas-upnp-org:service-1-0"><actionList>{listed}'
            f'</actionList><serviceStateTable>{variables}</serviceStateTable></scpd>')


def clock(seconds):
    seconds = int(seconds)
    return f"{seconds // 3600}:{seconds // 60 % 60:02d}:{seconds % 60:02d}"


def position():
    if state["transport"] == "PLAYING":
        return state["offset"] + time.time() - state["started"]
    return state["offset"]


def content_type(headers):
    for line in headers.splitlines():
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-type":
            return value.split(";")[0].strip().lower()
    return ""


def check_mime(body):
    """The type the DIDL names for the URI against the server's answers; True when they agree."""
    uri = body.split("<CurrentURI>", 1)[1].split("<", 1)[0] if "<CurrentURI>" in body else ""
    metadata = body.split("<CurrentURIMetaData>", 1)[1].split("</CurrentURIMetaData>", 1)[0] \
        if "<CurrentURIMetaData>" in body else ""
    # The metadata is XML escaped once inside the SOAP body.
    metadata = metadata.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", '"').replace("&amp;", "&")
    info = re.search(r'protocolInfo="[^:"]*:[^:"]*:([^:"]*):', metadata)
    didl = info.group(1).lower() if info else ""
    head = subprocess.run(["curl", "-s", "-I", "-m", "5", uri], capture_output=True, text=True).stdout
    parts = urllib.parse.urlsplit(uri)
    got, packet = "", "?"
    try:
        connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=5)
        connection.request("GET", parts.path)
        response = connection.getresponse()
        got = (response.getheader("Content-Type") or "").split(";")[0].strip().lower()
        data = response.read(2 * 192)
        connection.close()
        if len(data) >= 2 * 192 and data[0] == 0x47 and data[188] == 0x47:
            packet = "188"
        elif len(data) >= 2 * 192 and data[:4] == bytes(4) and data[4] == 0x47 and data[196] == 0x47:
            packet = "192"
    except OSError:
        pass
    print(f"mime didl={didl} head={content_type(head)} get={got} packet={packet}", flush=True)
    return didl != "" and didl == content_type(head) == got


def perform(action):
    """The output arguments of an action that succeeds, after its effect on the state."""
    ignore = rules.get(action) == "ignore"
    if action == "SetAVTransportURI" and not ignore:
        state.update(transport="STOPPED", offset=0.0)
    elif action == "Play" and not ignore:
        state.update(transport="PLAYING", started=time.time())
    elif action == "Pause" and not ignore:
        state.update(offset=position(), transport="PAUSED_PLAYBACK")
    elif action == "Stop" and not ignore:
        state.update(transport="STOPPED", offset=0.0)
    elif action == "GetTransportInfo":
        return {"CurrentTransportState": state["transport"], "CurrentTransportStatus": "OK",
                "CurrentSpeed": "1"}
    elif action == "GetPositionInfo":
        return {"Track": "1", "TrackDuration": "0:01:00", "TrackMetaData": "", "TrackURI": state["uri"],
                "RelTime": clock(position()), "AbsTime": clock(position()), "RelCount": "0",
                "AbsCount": "0"}
    elif action == "GetMediaInfo":
        return {"NrTracks": "1", "MediaDuration": "0:01:00", "CurrentURI": state["uri"],
                "CurrentURIMetaData": "", "PlayMedium": "NETWORK"}
    elif action == "GetCurrentTransportActions":
        return {"Actions": "Play,Pause,Stop,Seek"}
    elif action == "GetProtocolInfo":
        return {"Source": "", "Sink": "http-get:*:video/mp4:*,http-get:*:video/mpeg:*,http-get:*:audio/mpeg:*"}
    elif action == "GetVolume":
        return {"CurrentVolume": "50"}
    elif action == "GetMute":
        return {"CurrentMute": "0"}
    return {}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, content_type="text/xml; charset=\"utf-8\""):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
        self.close_connection = True

    def do_GET(self):
        if self.path == "/description.xml":
            return self.answer(200, description())
        for service, actions in SERVICES:
            if self.path == f"/{service}.xml":
                return self.answer(200, scpd(actions))
        self.answer(404, "")

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode(errors="replace")
        soap_action = self.headers.get("SOAPACTION", "").strip('"')
        service, action = soap_action.split("#", 1) if "#" in soap_action else ("", "")
        print(action, flush=True)
        rule = rules.get(action, "")
        if rule == "silent":
            time.sleep(3600)
            return
        if rule == "checkmime" and not check_mime(body):
            rule = "714"
        with lock:
            code = None
            if rule[:1].isdigit() or rule.startswith("http"):
                code, _, when = rule.partition("@")
                if when == "playing" and state["transport"] != "PLAYING":
                    code = None
            if code is None:
                if action == "SetAVTransportURI" and "<CurrentURI>" in body:
                    state["uri"] = body.split("<CurrentURI>", 1)[1].split("<", 1)[0]
                outputs = perform(action)
        if code == "http401":
            return self.answer(401, "", "text/plain")
        if code is not None:
            fault = (f'<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/">'
                     f'<s:Body><s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring>'
                     f'<detail><UPnPError xmlns="urn:schemas-upnp-org:control-1-0"><errorCode>{code}'
                     f'</errorCode><errorDescription>{REASONS.get(int(code), "Action Failed")}'
                     f'</errorDescription></UPnPError></detail></s:Fault></s:Body></s:Envelope>')
            return self.answer(500, fault)
        arguments = "".join(f"<{k}>{v}</{k}>" for k, v in outputs.items())
        self.answer(200, f'<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/'
                         f'envelope/" s:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
                         f'<u:{action}Response xmlns:u="{service}">{arguments}</u:{action}Response>'
                         f'</s:Body></s:Envelope>')


def answer_searches():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("", 1900))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                 struct.pack("4s4s", socket.inet_aton(GROUP), socket.inet_aton(addr)))
    reply = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    reply.bind((addr, 0))
    while True:
        data, peer = s.recvfrom(9000)
        text = data.decode(errors="replace")
        if not text.startswith("M-SEARCH"):
            continue
        st = ""
        for line in text.split("\r\n"):
            if line.lower().startswith("st:"):
                st = line.split(":", 1)[1].strip()
        if st not in ("urn:schemas-upnp-org:device:MediaRenderer:1", "upnp:rootdevice", "ssdp:all"):
            continue
        st = "upnp:rootdevice" if st == "ssdp:all" else st
        reply.sendto((f"HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\nLOCATION: http://{addr}:{PORT}"
                      f"/description.xml\r\nSERVER: Linux/1 UPnP/1.0 Scripted/1\r\nST: {st}\r\n"
                      f"USN: uuid:{uuid}::{st}\r\n\r\n").encode(), peer)


if __name__ == "__main__":
    server = ThreadingHTTPServer((addr, PORT), Handler)
    server.daemon_threads = True
    threading.Thread(target=answer_searches, daemon=True).start()
    print("ready", flush=True)
    server.serve_forever()
