#!/usr/bin/python3
"""A scriptable receiver app for the tests: connects to a WebSocket server and runs steps.

    ws-client.py URL [--local-addr ADDRESS] [--origin ORIGIN] STEP...

Steps: "send:TEXT" sends a text message; "recv" waits (5 s) for one message; "sleep:MS";
"recvall:MS" takes every message until none came for MS milliseconds.
Prints one line per event: "open", "refused:<reason>", "recv:<text>", "closed:<code>",
"timeout", and "end" when the steps are done.
"""
import asyncio
import sys

import websockets


def say(line):
    print(line, flush=True)


async def main(argv):
    url, steps, local_addr, origin = argv[0], [], None, None
    i = 1
    while i < len(argv):
        if argv[i] == "--local-addr":
            local_addr, i = (argv[i + 1], 0), i + 2
        elif argv[i] == "--origin":
            origin, i = argv[i + 1], i + 2
        else:
            steps.append(argv[i])
            i += 1
    kwargs = {"open_timeout": 5, "ping_interval": None}
    if local_addr:
        kwargs["local_addr"] = local_addr
    if origin:
        kwargs["origin"] = origin
    try:
        socket = await websockets.connect(url, **kwargs)
    except Exception as error:  # refused handshake, refused connection
        say(f"refused:{type(error).__name__}")
        say("end")
        return
    say("open")
    for step in steps:
        if step.startswith("send:"):
            try:
                await socket.send(step[5:])
            except websockets.ConnectionClosed as closed:
                say(f"closed:{closed.code}")
                break
        elif step == "recv":
            try:
                say("recv:" + await asyncio.wait_for(socket.recv(), 5))
            except websockets.ConnectionClosed as closed:
                say(f"closed:{closed.code}")
            except asyncio.TimeoutError:
                say("timeout")
        elif step.startswith("recvall:"):
            try:
                while True:
                    say("recv:" + await asyncio.wait_for(socket.recv(), int(step[8:]) / 1000))
            except websockets.ConnectionClosed as closed:
                say(f"closed:{closed.code}")
            except asyncio.TimeoutError:
                pass
        elif step.startswith("sleep:"):
            await asyncio.sleep(int(step[6:]) / 1000)
    await socket.close()
    say("end")


asyncio.run(main(sys.argv[1:]))
