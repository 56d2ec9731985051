# What the applet must save as shown.png: bg.png as Pillow decodes it.
# Run: /usr/bin/python3 make-expected.py (writes expected-shown.png).
from PIL import Image

Image.open("bg.png").convert("RGB").save("expected-shown.png")
