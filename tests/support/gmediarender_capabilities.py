#!/usr/bin/python3
# Writes the built-in capability list, plus an alias for gmediarender, as the capability
# cache of a test home, so that the SDK started there knows gmediarender as a renderer that
# takes SetAVTransportURI and then Play (as it would know a television).
#   gmediarender_capabilities.py SOURCE_TREE HOME
import os
import plistlib
import sys

source, home = sys.argv[1], sys.argv[2]
with open(os.path.join(source, "resources/capabilities/standard-capability-list.plist"), "rb") as f:
    caps = plistlib.load(f)
caps["Aliases"]["(?i)gmediarender"] = "GMediaRender"
caps["RendererSequences"]["GMediaRender"] = {"Default": "Standard", "Reset": "Reset"}
caps["RendererCapabilities"]["GMediaRender"] = {"Video": "VOLUME,MUTE,PAUSE,SHOW_POSITION",
                                                "Audio": "VOLUME,MUTE,PAUSE,SHOW_POSITION",
                                                "AudioStream": "VOLUME,MUTE", "Photo": ""}
folder = os.path.join(home, ".local/share/Orvantide/Application Support/Orvantide/ORNXDLNA")
os.makedirs(folder, exist_ok=True)
with open(os.path.join(folder, "capabilities.plist"), "wb") as f:
    plistlib.dump(caps, f)
