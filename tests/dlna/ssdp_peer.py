#!/usr/bin/python3
"""A scriptable SSDP peer for the UPnP tests (runs inside a test namespace).

    ssdp_peer.py listen ADDR SECONDS [HTTPPORT]
                                         prints "ready", then every M-SEARCH received on
                                         239.255.255.250:1900 via ADDR as one repr() line;
                                         with HTTPPORT also "GET <path>" for each HTTP request
                                         to ADDR:HTTPPORT (answered 404), in arrival order
    ssdp_peer.py byebye ADDR USN         sends one ssdp:byebye NOTIFY for USN from ADDR
"""
import select
import socket
import struct
import sys
import time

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


if __name__ == "__main__":
    if sys.argv[1] == "listen":
        listen(sys.argv[2], float(sys.argv[3]), int(sys.argv[4]) if len(sys.argv) > 4 else None)
    else:
        byebye(sys.argv[2], sys.argv[3])
