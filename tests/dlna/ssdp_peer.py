#!/usr/bin/python3
"""A scriptable SSDP peer for the UPnP tests (runs inside a test namespace).

    ssdp_peer.py listen ADDR SECONDS [HTTPPORT]
                                         prints "ready", then every M-SEARCH received on
                                         239.255.255.250:1900 via ADDR as one repr() line;
                                         with HTTPPORT also "GET <path>" for each HTTP request
                                         to ADDR:HTTPPORT (answered 404), in arrival order
    ssdp_peer.py byebye ADDR USN         sends one ssdp:byebye NOTIFY for USN from ADDR
    ssdp_peer.py flood ADDR HTTPPORT COUNT SECONDS MAXAGE
                                         a broken device: announces COUNT new media renderers
                                         from ADDR, evenly over SECONDS, each once with that
                                         max-age; the description of renderer i, served on
                                         ADDR:HTTPPORT, is not found (i even) or describes a
                                         renderer (i odd). Prints "ready" once it serves,
                                         "done" when the last is announced, and ends 2 s later
    ssdp_peer.py storm ADDR HTTPPORT RATE SECONDS OTHER
                                         a hostile host: RATE datagrams a second for SECONDS,
                                         each announcing a new device, in turn: an ssdp:alive
                                         NOTIFY whose location is on host OTHER, one with an
                                         unusable location, one whose location at ADDR:HTTPPORT
                                         answers 404, one whose description there names a
                                         service description that answers 404, and a search
                                         answer without EXT (dropped). Prints "ready" once it
                                         serves, "GET <path>" for each HTTP request, and
                                         "sent N" at the end
    ssdp_peer.py forged ADDR SECONDS TEXT
                                         announces from ADDR, once a second for SECONDS, a
                                         device with an unusable location whose USN holds
                                         ESC [31m, BEL, NUL, DEL and CR followed by TEXT
                                         ("uuid:forged\x1b[31m\x07\x00\x7f\rTEXT::upnp:rootdevice");
                                         prints "ready" first
"""
import re
import select
import socket
import struct
import sys
import threading
import time
import uuid as uuids
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

GROUP = "239.255.255.250"


def listen(addr, seconds, http_port=None):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("", 1900))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                 struct.pack("4s4s", socket.inet_aton(GROUP), socket.inet_aton(addr)))
    sockets = [s]
    web = None
    if http_port:
        web = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        web.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        web.bind((addr, http_port))
        web.listen(8)
        sockets.append(web)
    print("ready", flush=True)
    end = time.time() + seconds
    while time.time() < end:
        readable, _, _ = select.select(sockets, [], [], 0.2)
        for r in readable:
            if r is s:
                data, _ = s.recvfrom(9000)
                if data.startswith(b"M-SEARCH"):
                    print(repr(data), flush=True)
            else:
                conn, _ = web.accept()
                conn.settimeout(2)
                try:
                    head = conn.recv(4096).split(b"\r\n")[0].split(b" ")
                    print("GET %s" % head[1].decode(errors="replace") if len(head) > 1 else "GET ?",
                          flush=True)
                    conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                except OSError:
                    pass
                conn.close()
    print("done", flush=True)


def byebye(addr, usn):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(addr))
    message = ("NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nNT: upnp:rootdevice\r\n"
               "NTS: ssdp:byebye\r\nUSN: %s\r\n\r\n" % usn).encode()
    for _ in range(3):
        s.sendto(message, (GROUP, 1900))
        time.sleep(0.1)


SERVICES = ("AVTransport", "ConnectionManager", "RenderingControl")


class FloodServer(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 256


def serve_and_announce(addr, http_port, handler):
    """Serves `handler` at addr:http_port in the background; returns the server and a socket
    that sends to the discovery group from addr."""
    web = FloodServer((addr, http_port), handler)
    threading.Thread(target=web.serve_forever, daemon=True).start()
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((addr, 0))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(addr))
    return web, s


def flood(addr, http_port, count, seconds, max_age):
    prefix = uuids.uuid4().hex[:8]

    def description(i):
        services = "".join(
            f"<service><serviceType>urn:schemas-upnp-org:service:{s}:1</serviceType>"
            f"<serviceId>urn:upnp-org:serviceId:{s}</serviceId><SCPDURL>/scpd/{s}.xml</SCPDURL>"
            f"<controlURL>/control/{s}</controlURL><eventSubURL>/event/{s}</eventSubURL></service>"
            for s in SERVICES)
        return (f'<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>'
                f'<deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>'
                f'<friendlyName>Flood {i}</friendlyName><manufacturer>Flood</manufacturer>'
                f'<modelName>Flood</modelName><UDN>uuid:flood-{prefix}-{i}</UDN>'
                f'<serviceList>{services}</serviceList></device></root>')

    scpd = ('<?xml version="1.0"?><scpd xmlns="urn:schemas-upnp-org:service-1-0"><actionList/>'
            '<serviceStateTable><stateVariable sendEvents="no"><name>Volume</name><dataType>ui2'
            '</dataType><allowedValueRange><minimum>0</minimum><maximum>100</maximum>'
            '</allowedValueRange></stateVariable></serviceStateTable></scpd>')

    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def answer(self, status, body=b""):
            self.send_response(status)
            self.send_header("Content-Type", "text/xml")
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            match = re.fullmatch(r"/d/(\d+)\.xml", self.path)
            if self.path.startswith("/scpd/"):
                self.answer(200, scpd.encode())
            elif match and int(match.group(1)) % 2 == 1:
                self.answer(200, description(int(match.group(1))).encode())
            else:
                self.answer(404)

        def do_POST(self):
            self.answer(404)

    web, s = serve_and_announce(addr, http_port, Handler)
    print("ready", flush=True)
    start = time.time()
    for i in range(count):
        time.sleep(max(0.0, start + i * seconds / count - time.time()))
        message = ("NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=%d\r\n"
                   "LOCATION: http://%s:%d/d/%d.xml\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\n"
                   "USN: uuid:flood-%s-%d::upnp:rootdevice\r\n\r\n"
                   % (max_age, addr, http_port, i, prefix, i)).encode()
        s.sendto(message, (GROUP, 1900))
    print("done", flush=True)
    time.sleep(2)
    web.shutdown()


def storm(addr, http_port, rate, seconds, other):
    prefix = uuids.uuid4().hex[:8]
    lock = threading.Lock()

    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            with lock:
                print("GET %s" % self.path, flush=True)
            body = b""
            match = re.fullmatch(r"/d/(\d+)\.xml", self.path)
            if match:
                i = match.group(1)
                body = (f'<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>'
                        f'<deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>'
                        f'<friendlyName>Storm {i}</friendlyName><UDN>uuid:storm-{prefix}-{i}</UDN>'
                        f'<serviceList><service><serviceType>urn:schemas-upnp-org:service:AVTransport:1'
                        f'</serviceType><serviceId>urn:upnp-org:serviceId:AVTransport</serviceId>'
                        f'<SCPDURL>/gone/{i}.xml</SCPDURL><controlURL>/c</controlURL>'
                        f'<eventSubURL>/e</eventSubURL></service></serviceList></device></root>').encode()
            self.send_response(200 if body else 404)
            self.send_header("Content-Type", "text/xml")
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)

    web, s = serve_and_announce(addr, http_port, Handler)

    def notify(i, location):
        return ("NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=1800\r\n"
                "LOCATION: %s\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\n"
                "USN: uuid:storm-%s-%d::upnp:rootdevice\r\n\r\n" % (location, prefix, i)).encode()

    forms = (
        lambda i: notify(i, "http://%s:%d/d/%d.xml" % (other, http_port, i)),
        lambda i: notify(i, "storm-nowhere-%d" % i),
        lambda i: notify(i, "http://%s:%d/missing/%d.xml" % (addr, http_port, i)),
        lambda i: notify(i, "http://%s:%d/d/%d.xml" % (addr, http_port, i)),
        lambda i: ("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nLOCATION: http://%s:%d/d/%d.xml\r\n"
                   "ST: upnp:rootdevice\r\nUSN: uuid:storm-%s-%d::upnp:rootdevice\r\n\r\n"
                   % (addr, http_port, i, prefix, i)).encode(),
    )
    print("ready", flush=True)
    start = time.time()
    sent = 0
    total = int(rate * seconds)
    while sent < total:
        # In bursts every 10 ms: a steady rate without a system call per sleep.
        due = min(total, int((time.time() - start) * rate) + 1)
        while sent < due:
            try:
                s.sendto(forms[sent % len(forms)](sent), (GROUP, 1900))
            except OSError:
                pass
            sent += 1
        time.sleep(0.01)
    with lock:
        print("sent %d" % sent, flush=True)
    time.sleep(1)
    web.shutdown()


def forged(addr, seconds, text):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((addr, 0))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(addr))
    usn = b"uuid:forged\x1b[31m\x07\x00\x7f\r" + text.encode() + b"::upnp:rootdevice"
    message = (b"NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=1800\r\n"
               b"LOCATION: forged-nowhere\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\nUSN: " + usn +
               b"\r\n\r\n")
    print("ready", flush=True)
    end = time.time() + seconds
    while time.time() < end:
        s.sendto(message, (GROUP, 1900))
        time.sleep(1)


if __name__ == "__main__":
    if sys.argv[1] == "listen":
        listen(sys.argv[2], float(sys.argv[3]), int(sys.argv[4]) if len(sys.argv) > 4 else None)
    elif sys.argv[1] == "storm":
        storm(sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5]), sys.argv[6])
    elif sys.argv[1] == "forged":
        forged(sys.argv[2], float(sys.argv[3]), sys.argv[4])
    elif sys.argv[1] == "flood":
        flood(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]), int(sys.argv[6]))
    else:
        byebye(sys.argv[2], sys.argv[3])
