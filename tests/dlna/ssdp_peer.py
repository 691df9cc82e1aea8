#!/usr/bin/python3
"""A scriptable SSDP peer for the UPnP tests (runs inside a test namespace).

    ssdp_peer.py listen ADDR SECONDS     prints "ready", then every M-SEARCH received on
                                         239.255.255.250:1900 via ADDR as one repr() line
    ssdp_peer.py byebye ADDR USN         sends one ssdp:byebye NOTIFY for USN from ADDR
"""
import socket
import struct
import sys
import time

GROUP = "239.255.255.250"


def listen(addr, seconds):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("", 1900))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                 struct.pack("4s4s", socket.inet_aton(GROUP), socket.inet_aton(addr)))
    s.settimeout(0.2)
    print("ready", flush=True)
    end = time.time() + seconds
    while time.time() < end:
        try:
            data, _ = s.recvfrom(9000)
        except socket.timeout:
            continue
        if data.startswith(b"M-SEARCH"):
            print(repr(data), flush=True)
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
        listen(sys.argv[2], float(sys.argv[3]))
    else:
        byebye(sys.argv[2], sys.argv[3])
