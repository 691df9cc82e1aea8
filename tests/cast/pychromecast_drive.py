#!/usr/bin/python3
# Drives a Cast device with pychromecast: connect, play a URL with the default media receiver,
# pause. Prints the player state after each step ("player PLAYING", "player PAUSED").
#   pychromecast_drive.py HOST PORT URL
import sys
import time

import pychromecast

host, port, url = sys.argv[1], int(sys.argv[2]), sys.argv[3]
cast = pychromecast.get_chromecast_from_host((host, port, None, "Chromecast", "Fake"), tries=1, timeout=5)
cast.wait(timeout=10)
print("receiver", "up" if cast.status is not None else "down", flush=True)
media = cast.media_controller
media.play_media(url, "video/mp4")
media.block_until_active(timeout=10)


def wait_for(state):
    deadline = time.time() + 10
    while time.time() < deadline and media.status.player_state != state:
        time.sleep(0.05)
    print("player", media.status.player_state, flush=True)


wait_for("PLAYING")
media.pause()
wait_for("PAUSED")
cast.disconnect(timeout=5)
